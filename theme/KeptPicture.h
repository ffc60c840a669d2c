#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>

class QPainter;

namespace korvane {

// A picture of `size` points at `scale` device pixels per point, drawn by `draw` (on a transparent
// image, antialiased) the first time `key` is asked for at that size and scale, and copied from
// then on: what stands still behind or inside a picture that moves, so that a frame only copies
// it. Main thread only; a few megabytes of pictures are kept, the least used go first.
QImage keptPicture(const QString& key, QSizeF size, double scale, const std::function<void(QPainter&)>& draw);

// The device pixels per point of what `painter` draws on.
double devicePixelRatioOf(const QPainter& painter);

} // namespace korvane
