/*
 * Computes standardised copies, unions and equality for rectangles whose stored size may be
 * negative. Each operation settles null before it reads any edge.
 */
#include "capture/Geometry.h"

#include <algorithm>

namespace korvane {

Rect Rect::standardized() const
{
    if (isNull())
        return null();
    return Rect(minX(), minY(), width(), height());
}

Rect Rect::united(const Rect& other) const
{
    if (isNull())
        return other.standardized();
    if (other.isNull())
        return standardized();
    // For (10, 0, -4, 2) and (8, 1, 1, 5) the edges are x 6 to 10 and y 0 to 6, so the union is
    // (6, 0, 4, 6).
    const double x0 = std::min(minX(), other.minX());
    const double y0 = std::min(minY(), other.minY());
    const double x1 = std::max(maxX(), other.maxX());
    const double y1 = std::max(maxY(), other.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool operator==(const Rect& a, const Rect& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a.minX() == b.minX() && a.minY() == b.minY() && a.width() == b.width() && a.height() == b.height();
}

} // namespace korvane
