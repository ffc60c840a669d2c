#include "capture/CoveredParts.h"

#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace korvane::CoveredParts {

QList<QRect> imageRects(const SelectionResult& selection, QSize imageSize, const QList<Rect>& covered)
{
    QList<QRect> rects;
    const Rect& region = selection.rectInScreenPoints;
    if (imageSize.isEmpty() || !(region.width() > 0) || !(region.height() > 0))
        return rects;
    // Image pixels per point, as the image came out (a crop of the still or a live capture).
    const double sx = imageSize.width() / region.width();
    const double sy = imageSize.height() / region.height();
    const QRect image(QPoint(0, 0), imageSize);
    for (const Rect& part : covered) {
        const Rect hidden = part.intersected(region);
        if (hidden.isEmpty())
            continue;
        // Global points run upwards; the image's rows run down from the region's top edge.
        const double left = std::floor((hidden.minX() - region.minX()) * sx);
        const double right = std::ceil((hidden.maxX() - region.minX()) * sx);
        const double top = std::floor((region.maxY() - hidden.maxY()) * sy);
        const double bottom = std::ceil((region.maxY() - hidden.minY()) * sy);
        if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom))
            continue;
        const auto clampedX = [&](double v) { return int(std::clamp(v, 0.0, double(imageSize.width()))); };
        const auto clampedY = [&](double v) { return int(std::clamp(v, 0.0, double(imageSize.height()))); };
        const QRect pixels = QRect(QPoint(clampedX(left), clampedY(top)), QPoint(clampedX(right), clampedY(bottom)))
                                 .adjusted(0, 0, -1, -1)
                                 .intersected(image);
        if (!pixels.isEmpty())
            rects.append(pixels);
    }
    return rects;
}

QList<Rect> localRects(const SelectionResult& selection, const QList<Rect>& covered)
{
    QList<Rect> rects;
    for (const Rect& part : covered) {
        const Rect hidden = part.intersected(selection.rectInScreenPoints);
        if (!hidden.isEmpty())
            rects.append(Geometry::displayLocalRect(hidden, selection.screen.frame));
    }
    return rects;
}

QImage paintedOver(QImage image, const QList<QRect>& rects)
{
    if (rects.isEmpty() || image.isNull())
        return image;
    // Paletted and one-bit images take no painter.
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB
        || image.format() == QImage::Format_Indexed8)
        image = image.convertToFormat(QImage::Format_RGB32);
    // The commonest colour on a grid of at most 64 × 64 points outside the parts.
    const int stepX = std::max(1, image.width() / 64);
    const int stepY = std::max(1, image.height() / 64);
    QHash<QRgb, int> counts;
    for (int y = stepY / 2; y < image.height(); y += stepY) {
        for (int x = stepX / 2; x < image.width(); x += stepX) {
            const QPoint point(x, y);
            if (std::ranges::any_of(rects, [&](const QRect& r) { return r.contains(point); }))
                continue;
            ++counts[image.pixel(point) | 0xff000000u];
        }
    }
    QRgb fill = 0xffffffffu;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Ties go to the lighter value, so the choice does not depend on the hash's order.
        if (it.value() > most || (it.value() == most && it.key() > fill)) {
            most = it.value();
            fill = it.key();
        }
    }
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& rect : rects)
        painter.fillRect(rect, QColor::fromRgb(fill));
    return image;
}

} // namespace korvane::CoveredParts
