#pragma once

// Soft shadows and glows for drawn shapes. A shadow's radius is its blur radius in points; the
// blur is a Gaussian of standard deviation radius / 2, approximated by three box passes.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace korvane {

// Blurs an image in place (converted to premultiplied ARGB32 first). `radius` in the image's pixels.
void blurImage(QImage& image, double radius);
// The half-width of the boxes blurImage() uses for `radius`, 0 when it leaves the image as it is.
// Radii of one level blur alike, so a picture blurred once serves every radius of its level.
int blurLevel(double radius);
// How many images blurImage() has blurred since the program started: what drawing has cost.
qint64 blurredImages();

// Paints the shadow that `shape` (filled) casts: its outline blurred by `radius`, in `color`,
// moved by `offset`. Nothing of the shape itself is drawn. Small shapes are cached.
void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius, QPointF offset = {});

// The glow of a rectangle's border stroked inside its edge with `lineWidth` (a rounded rectangle
// when `cornerRadius` > 0), in `color` blurred by `radius`. Costs the same for any size, so it can
// follow a drag on a whole display.
void paintBorderGlow(QPainter& painter, const QRectF& rect, double lineWidth, double cornerRadius, const QColor& color,
                     double radius);

} // namespace korvane
