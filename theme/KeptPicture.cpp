/*
 * Keeps finished pictures in one process-wide cache keyed by name, size and scale, so a repeated
 * request skips the drawing callback.
 */
#include "theme/KeptPicture.h"

#include <QCache>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace korvane {

QImage keptPicture(const QString& key, QSizeF size, double scale, const std::function<void(QPainter&)>& draw)
{
    static QCache<QString, QImage> pictures(qsizetype{24} * 1024 * 1024);
    const QString fullKey = key + u"|%1x%2@%3"_s.arg(size.width()).arg(size.height()).arg(scale);
    if (const QImage* found = pictures.object(fullKey))
        return *found;
    QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
    }
    // The cache takes over the heap copy and may delete it at once if it exceeds the 24 MiB
    // budget, so the local image is what is returned.
    pictures.insert(fullKey, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
    return image;
}

double devicePixelRatioOf(const QPainter& painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

} // namespace korvane
