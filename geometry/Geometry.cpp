/*
 * Implements the rectangle arithmetic and, built on it, the conversions between global points,
 * display-local points and image pixels. The methods read edges through minX(), maxX() and their
 * like, so a stored negative size needs no special handling. A null rectangle means "no area" and
 * is dealt with before any arithmetic, because its infinite origin would spread into the result.
 * pixelRect() shows the whole path: to display-local points, scaled to pixels, rounded outwards,
 * cut to the image.
 */
#include "geometry/Geometry.h"

#include "geometry/SelectionResult.h"

#include <algorithm>

namespace korvane {

namespace {

// std::min and std::max keep or drop a NaN depending on argument order, so it is caught up front.
bool hasNaN(const Rect& r)
{
    return std::isnan(r.origin.x) || std::isnan(r.origin.y) || std::isnan(r.size.width) || std::isnan(r.size.height);
}

} // namespace

Rect Rect::standardized() const
{
    // One infinite coordinate is enough to count as null; such a rectangle comes back in the form
    // null() gives.
    if (isNull())
        return null();
    return Rect(minX(), minY(), width(), height());
}

Rect Rect::united(const Rect& other) const
{
    // Without these two exits the infinite far edge of a null operand would win std::max below and
    // make the union infinite.
    if (isNull())
        return other.standardized();
    if (other.isNull())
        return standardized();
    const double x0 = std::min(minX(), other.minX());
    const double y0 = std::min(minY(), other.minY());
    const double x1 = std::max(maxX(), other.maxX());
    const double y1 = std::max(maxY(), other.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::intersected(const Rect& other) const
{
    if (isNull() || other.isNull() || hasNaN(*this) || hasNaN(other))
        return null();
    const double x0 = std::max(minX(), other.minX());
    const double y0 = std::max(minY(), other.minY());
    const double x1 = std::min(maxX(), other.maxX());
    const double y1 = std::min(maxY(), other.maxY());
    // Spans 0 to 10 and 10 to 20 give x0 = x1 = 10, hence null.
    if (x1 <= x0 || y1 <= y0)
        return null();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::intersects(const Rect& other) const
{
    return !intersected(other).isNull();
}

bool Rect::contains(Point point) const
{
    // A rectangle of zero width or height contains no point, as its min and max edges coincide.
    return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
}

Rect Rect::integral() const
{
    if (isNull())
        return null();
    const double x0 = std::floor(minX());
    const double y0 = std::floor(minY());
    // The size comes from the rounded edges, not from the rounded size: x 1.2 with width 2 ends at
    // 3.2 and becomes 1 to 4, while a width of 2 from 1 would stop short at 3.
    return Rect(x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0);
}

bool operator==(const Rect& a, const Rect& b)
{
    // All null rectangles are equal, whatever their size or whichever coordinate is infinite.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a.minX() == b.minX() && a.minY() == b.minY() && a.width() == b.width() && a.height() == b.height();
}

namespace Geometry {

double snapped(double value, double origin, double scale)
{
    // At scale 2 and origin 0, 10.3 becomes 20.6 pixels, rounds to 21 and returns as 10.5. The
    // scale must not be zero.
    return std::round((value - origin) * scale) / scale + origin;
}

Rect displayLocalRect(const Rect& global, const Rect& screenFrame)
{
    // The y axis flips, so the global top edge, maxY, becomes the local origin: on a display from
    // 0 to 1080, a rectangle from y 100 to 300 starts at 780.
    return Rect(global.minX() - screenFrame.minX(), screenFrame.maxY() - global.maxY(), global.width(),
                global.height());
}

Rect globalRect(const Rect& displayLocal, const Rect& screenFrame)
{
    // The same flip undoes itself: local 780 with height 200 gives 1080 - 980 = 100 again.
    return Rect(displayLocal.minX() + screenFrame.minX(), screenFrame.maxY() - displayLocal.maxY(),
                displayLocal.width(), displayLocal.height());
}

Point displayLocalPoint(Point global, const Rect& screenFrame)
{
    return {global.x - screenFrame.minX(), screenFrame.maxY() - global.y};
}

Point globalPoint(Point displayLocal, const Rect& screenFrame)
{
    return {displayLocal.x + screenFrame.minX(), screenFrame.maxY() - displayLocal.y};
}

std::optional<Rect> clippedWindowRect(const Rect& window, const Rect& screen, double scale)
{
    const Rect visible = window.intersected(screen);
    if (visible.isNull())
        return std::nullopt;
    // Judged before snapping: exactly 8 points passes.
    if (visible.width() < 8 || visible.height() < 8)
        return std::nullopt;
    // Edges are snapped rather than origin and size, so two windows sharing an edge still share it
    // afterwards.
    const double x0 = snapped(visible.minX(), screen.minX(), scale);
    const double x1 = snapped(visible.maxX(), screen.minX(), scale);
    const double y0 = snapped(visible.minY(), screen.minY(), scale);
    const double y1 = snapped(visible.maxY(), screen.minY(), scale);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

std::optional<PixelSize> fittedPixelSize(std::int64_t width, std::int64_t height, std::int64_t maxPixels)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    // A product beyond 64 bits is certainly over any budget.
    std::int64_t pixels = 0;
    if (!__builtin_mul_overflow(width, height, &pixels) && pixels <= maxPixels)
        return std::nullopt;
    // A budget below zero shrinks to the smallest image rather than taking the root of a negative.
    const double budget = static_cast<double>(std::max<std::int64_t>(maxPixels, 0));
    // The root spreads the reduction over both sides: 4000 by 3000 with a budget of 3,000,000
    // gives 0.5, so 2000 by 1500. The product is taken in doubles because it may not fit 64 bits.
    const double factor = std::sqrt(budget / (static_cast<double>(width) * static_cast<double>(height)));
    const auto side = [factor](std::int64_t length) {
        return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(static_cast<double>(length) * factor)));
    };
    return PixelSize{side(width), side(height)};
}

Rect clamp(const Rect& rect, const Rect& bounds)
{
    const double width = std::min(rect.width(), bounds.width());
    const double height = std::min(rect.height(), bounds.height());
    // The size was limited first, so maxX - width never falls below minX. With bounds 0 to 100, a
    // width of 30 at x 90 moves to 70.
    const double x = std::min(bounds.maxX() - width, std::max(rect.minX(), bounds.minX()));
    const double y = std::min(bounds.maxY() - height, std::max(rect.minY(), bounds.minY()));
    return Rect(x, y, width, height);
}

Rect pixelRect(const SelectionResult& selection, double imageWidth, double imageHeight)
{
    const ScreenDescriptor& screen = selection.screen;
    // A display without extent has no ratio to measure; its scale factor is the best stand-in.
    const double sx = screen.frame.width() > 0 ? imageWidth / screen.frame.width() : screen.devicePixelRatio;
    const double sy = screen.frame.height() > 0 ? imageHeight / screen.frame.height() : screen.devicePixelRatio;
    const Rect local = displayLocalRect(selection.rectInScreenPoints, screen.frame);
    // Each axis has its own ratio, as the image need not have exactly the display's proportions.
    const Rect scaled(local.minX() * sx, local.minY() * sy, local.width() * sx, local.height() * sy);
    // Rounding outwards precedes the cut: pixels 10.4 to 20.1 become 10 to 21, and then whatever
    // passes the image's border is dropped.
    return scaled.integral().intersected(Rect(0, 0, imageWidth, imageHeight));
}

PixelSize pixelSize(const Rect& rect, double scale)
{
    const auto side = [scale](double length) {
        // A length of 0.2 at scale 2 rounds to 0 and is raised to 1.
        return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::round(length * scale)));
    };
    return {side(rect.width()), side(rect.height())};
}

Rect rect(Point from, Point to, const Rect& clampedTo)
{
    const auto pulledIn = [&clampedTo](Point p) {
        return Point{std::min(std::max(p.x, clampedTo.minX()), clampedTo.maxX()),
                     std::min(std::max(p.y, clampedTo.minY()), clampedTo.maxY())};
    };
    const Point a = pulledIn(from);
    const Point b = pulledIn(to);
    // Minimum and absolute difference make the order irrelevant: (50, 80) and (20, 10) give origin
    // (20, 10) and size 30 by 70 either way.
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y));
}

} // namespace Geometry

} // namespace korvane
