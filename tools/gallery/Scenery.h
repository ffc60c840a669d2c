#pragma once

// What every picture of the gallery stands on: the desktop behind the windows, and turns of the
// event loop for a window's posted work (layouts, polish, queued signals) to land before it is drawn.

#include <QCoreApplication>
#include <QLinearGradient>
#include <QSizeF>

namespace korvane::gallery {

inline void settle(int turns = 5)
{
    for (int i = 0; i < turns; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The desktop's colours across an area of `size`.
inline QLinearGradient desktopGradient(const QSizeF& size)
{
    QLinearGradient desktop(0, 0, size.width(), size.height());
    desktop.setColorAt(0, QColor(64, 84, 120));
    desktop.setColorAt(1, QColor(120, 80, 110));
    return desktop;
}

} // namespace korvane::gallery
