#pragma once

// Colour checks for pictures that the tests render or grab.

#include <QColor>

#include <algorithm>
#include <cmath>

namespace korvane::testing {

// How far `color` lies from every blend of `from` and `to` (the segment between them in RGB, 0 … 255
// per component): 0 for either colour and for any mix of the two, as antialiasing makes at a
// glyph's edge; a colour of neither, such as a blend with black, lies off it.
inline double distanceFromBlends(QColor color, QColor from, QColor to)
{
    const double d[3] = {double(to.red() - from.red()), double(to.green() - from.green()),
                         double(to.blue() - from.blue())};
    const double p[3] = {double(color.red() - from.red()), double(color.green() - from.green()),
                         double(color.blue() - from.blue())};
    const double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double s = length > 0 ? std::clamp((p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / length, 0.0, 1.0) : 0.0;
    return std::hypot(p[0] - s * d[0], p[1] - s * d[1], p[2] - s * d[2]);
}

} // namespace korvane::testing
