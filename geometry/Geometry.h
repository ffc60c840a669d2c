#pragma once

// Rectangle arithmetic with exact comparisons and a distinct null rectangle. Model code uses these
// instead of QRectF, whose == is fuzzy, whose union skips zero-sized rectangles, whose containment
// includes the far edges and whose intersection has no null result.
//
// Three coordinate spaces meet here:
// - global points: the whole desktop, origin at the primary display's bottom-left corner, y upwards
//   (display frames, window frames, drag points, selections);
// - display-local points: one display, origin at its top-left corner, y downwards (capture source
//   rectangles, overlay rectangles, paragraph rectangles);
// - image pixels: a captured image, origin at its top-left corner, y downwards.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace korvane {

struct SelectionResult;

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

    // The area both share; null unless that area has a positive width and height, so rectangles
    // that only touch along an edge do not overlap.
    Rect intersected(const Rect& other) const;
    // Whether the two share an area (touching edges do not count).
    bool intersects(const Rect& other) const;

    // Half-open: the min edges are inside and the max edges outside, so a point on the border of
    // two adjacent rectangles belongs to exactly one of them.
    bool contains(Point point) const;

    // The smallest rectangle with whole-number edges that covers this one: origin rounded down, far
    // edges rounded up. Null stays null.
    Rect integral() const;

    // Equal when the standardised rectangles are exactly equal; NaN never equals anything.
    friend bool operator==(const Rect& a, const Rect& b);
};

// Pure rectangle functions for windows, selections and captured images. Every rounding here is to
// the nearest integer with halves away from zero (std::round), never to even.
namespace Geometry {

// The edge of the side panel that carries its callout arrow.
enum class ArrowEdge : std::uint8_t { left, right, top, bottom };

// A size in whole pixels.
struct PixelSize
{
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// A coordinate snapped to a display's pixel grid at `scale` pixels per point, the grid starting at
// `origin`.
double snapped(double value, double origin, double scale);

// A rectangle in global points as seen from the display with global frame `screenFrame`, in
// display-local points; and back.
Rect displayLocalRect(const Rect& global, const Rect& screenFrame);
Rect globalRect(const Rect& displayLocal, const Rect& screenFrame);
Point displayLocalPoint(Point global, const Rect& screenFrame);
Point globalPoint(Point displayLocal, const Rect& screenFrame);

// The part of a window (global points) on a screen (global points), its edges snapped to the
// screen's pixel grid; none when that part is narrower or lower than 8 points, too small to pick.
std::optional<Rect> clippedWindowRect(const Rect& window, const Rect& screen, double scale);

// A smaller size of the same shape holding at most `maxPixels` pixels, each side rounded down and
// at least 1; none when the size already fits or a side is not positive.
std::optional<PixelSize> fittedPixelSize(std::int64_t width, std::int64_t height, std::int64_t maxPixels);

// The rectangle moved the least distance to lie inside `bounds`, and shrunk to them when larger.
// Works in any space both share.
Rect clamp(const Rect& rect, const Rect& bounds);

// The selection in pixels of an image of its whole display, covering every partly selected pixel
// and cut to the image; null when the selection lies wholly outside the image.
Rect pixelRect(const SelectionResult& selection, double imageWidth, double imageHeight);

// The pixel size of a capture of `rect` at `scale`; a side never rounds below 1.
PixelSize pixelSize(const Rect& rect, double scale);

// The rectangle a drag spans between two points, each first pulled into `bounds`; the same whichever
// point comes first, possibly of zero width or height.
Rect rect(Point from, Point to, const Rect& clampedTo);

} // namespace Geometry

} // namespace korvane
