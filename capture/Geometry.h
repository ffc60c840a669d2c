#pragma once

// Rectangle arithmetic with exact comparisons and a distinct null rectangle. Model code uses these
// instead of QRectF, whose == is fuzzy and whose union skips zero-sized rectangles.

#include <cmath>
#include <limits>

namespace korvane {

struct Point
{
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size
{
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle as stored: the size may be negative. Every reading (min, max, mid, width, height)
// is that of the standardised rectangle, whose size is never negative.
struct Rect
{
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}

    // The rectangle that stands for "nothing": its origin is infinite and it is the identity of united().
    static constexpr Rect null()
    {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return Rect(inf, inf, 0, 0);
    }
    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
    // Null, or without area.
    bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

    Rect standardized() const;

    double minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
    double maxX() const { return size.width < 0 ? origin.x : origin.x + size.width; }
    double minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
    double maxY() const { return size.height < 0 ? origin.y : origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return std::abs(size.width); }
    double height() const { return std::abs(size.height); }

    // The smallest rectangle holding both; a null rectangle adds nothing.
    Rect united(const Rect& other) const;

    // Equal when the standardised rectangles are exactly equal; NaN never equals anything.
    friend bool operator==(const Rect& a, const Rect& b);
};

} // namespace korvane
