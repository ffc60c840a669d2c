#pragma once

// A word processor's ruler holds a few numbers among its ticks and dots, which the engine reads as
// words ("6 en"), at the size of the whole ruler. A ruler's row is told by its marks: many of one
// or two pixels wide, some dots and some taller ticks, one step apart or a multiple of it, where a
// line of text has letters of many widths at no steady step.

#include <QImage>
#include <QRect>

namespace korvane::platform {

// Whether the line whose ink is `ink` (image pixels) in `image` (RGB888) lies on such a ruler,
// judged on the line's rows across the whole image.
bool liesOnRuler(const QImage& image, const QRect& ink);

} // namespace korvane::platform
