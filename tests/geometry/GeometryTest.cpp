/*
 * Pins down the exact numbers that Rect and the Geometry functions return. The Rect tests fix what
 * flipped, empty, null and NaN rectangles mean; the Geometry tests build on that to snap, clip,
 * clamp and convert between global points, whose y grows upwards, and display or image
 * coordinates, whose y grows downwards from the top-left corner. Larger tests run a table of cases
 * through one loop, where a trace or message identifies the failing row. Comparisons are exact,
 * without tolerance, and the PrintTo overloads make a mismatch readable. The tests share only the
 * constant display rectangle and can run in any order.
 */
#include "support/QtPrinting.h"
#include "geometry/Geometry.h"
#include "geometry/SelectionResult.h"

#include <QRectF>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>

using korvane::Rect;

TEST(Rect, ReadingsAreThoseOfTheStandardisedRectangle)
{
    // A negative size extends towards smaller coordinates: x runs from 100 - 40 = 60 to 100 and y
    // from 50 - 20 = 30 to 50.
    const Rect flipped(100, 50, -40, -20);
    EXPECT_EQ(flipped.minX(), 60);
    EXPECT_EQ(flipped.maxX(), 100);
    EXPECT_EQ(flipped.minY(), 30);
    EXPECT_EQ(flipped.maxY(), 50);
    EXPECT_EQ(flipped.midX(), 80);
    EXPECT_EQ(flipped.midY(), 40);
    EXPECT_EQ(flipped.width(), 40);
    EXPECT_EQ(flipped.height(), 20);
    EXPECT_EQ(flipped, Rect(60, 30, 40, 20));
    EXPECT_EQ(flipped.standardized().size.width, 40);
}

TEST(Rect, EqualityIsExact)
{
    EXPECT_NE(Rect(0, 0, 10, 10), Rect(1e-13, 0, 10, 10));
    EXPECT_TRUE(QRectF(0, 0, 10, 10) == QRectF(1e-13, 0, 10, 10)) << "the reason Rect exists";
    const double nan = std::nan("");
    // NaN never equals itself, so a rectangle holding one differs even from an identical copy.
    EXPECT_NE(Rect(nan, 0, 1, 1), Rect(nan, 0, 1, 1));
    EXPECT_EQ(Rect::null(), Rect::null());
    // Null is a value of its own, distinct from a zero-sized rectangle at the origin; the union
    // test below depends on that difference.
    EXPECT_NE(Rect::null(), Rect(0, 0, 0, 0));
}

TEST(Rect, UnionTreatsOnlyNullAsNothing)
{
    const Rect a(10, 10, 20, 20);
    EXPECT_EQ(Rect::null().united(a), a);
    EXPECT_EQ(a.united(Rect::null()), a);
    EXPECT_TRUE(Rect::null().united(Rect::null()).isNull());
    // A zero-sized rectangle still counts (QRectF::united would ignore it).
    EXPECT_EQ(a.united(Rect(0, 0, 0, 0)), Rect(0, 0, 30, 30));
    // The flipped operand spans x 40 to 50 and y 5 to 15. Joined with 10 to 30 on both axes, that
    // gives x 10 to 50 and y 5 to 30.
    EXPECT_EQ(a.united(Rect(50, 5, -10, 10)), Rect(10, 5, 40, 25));
    EXPECT_TRUE(Rect(0, 0, 0, 5).isEmpty());
    EXPECT_TRUE(Rect::null().isEmpty());
    EXPECT_FALSE(a.isEmpty());
}

namespace korvane {

// Readable failures for the geometry values.
static void PrintTo(const Rect& rect, std::ostream* out)
{
    // Prints the stored origin and size without standardising them, so a flipped rectangle shows
    // its negative sizes in a failure message.
    if (rect.isNull())
        *out << "null";
    else
        *out << '(' << rect.origin.x << ", " << rect.origin.y << ", " << rect.size.width << ", " << rect.size.height
             << ')';
}

// GoogleTest finds PrintTo by argument-dependent lookup, so each overload has to live in the
// namespace of the type it prints.
static void PrintTo(const Point& point, std::ostream* out)
{
    *out << '(' << point.x << ", " << point.y << ')';
}

namespace Geometry {
static void PrintTo(const PixelSize& size, std::ostream* out)
{
    *out << size.width << "×" << size.height;
}
} // namespace Geometry

} // namespace korvane

namespace {

using korvane::Point;
using korvane::ScreenDescriptor;
using korvane::SelectionResult;
using korvane::Geometry::PixelSize;
namespace Geometry = korvane::Geometry;

// A display with its lower-left corner at the global origin: x from 0 to 1440, and y from 0 at the
// bottom to 900 at the top.
const Rect laptop(0, 0, 1440, 900);

} // namespace

TEST(Rect, IntersectionNeedsASharedArea)
{
    // In the first row x 50 to 100 and y 60 to 100 are shared, which leaves 50 by 40. Where the
    // shared part has no width or no height the result is null, not an empty rectangle at the
    // place of contact.
    const struct
    {
        const char* name;
        Rect a;
        Rect b;
        Rect expected;
    } cases[] = {
        {"overlapping", Rect(0, 0, 100, 100), Rect(50, 60, 100, 100), Rect(50, 60, 50, 40)},
        {"one inside the other", laptop, Rect(10, 20, 30, 40), Rect(10, 20, 30, 40)},
        {"flipped input is standardised", Rect(100, 100, -100, -100), Rect(50, 60, 100, 100), Rect(50, 60, 50, 40)},
        {"touching along an edge", Rect(0, 0, 100, 100), Rect(100, 0, 100, 100), Rect::null()},
        {"touching at a corner", Rect(0, 0, 100, 100), Rect(100, 100, 10, 10), Rect::null()},
        {"apart", Rect(0, 0, 100, 100), Rect(300, 0, 10, 10), Rect::null()},
        {"a zero-width line inside", laptop, Rect(10, 10, 0, 50), Rect::null()},
        {"null", Rect::null(), laptop, Rect::null()},
        {"NaN", Rect(std::nan(""), 0, 10, 10), laptop, Rect::null()},
    };
    // Each row is checked in both orders, and intersects() has to agree with whether intersected()
    // gives something other than null.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.intersected(c.b), c.expected);
        EXPECT_EQ(c.b.intersected(c.a), c.expected);
        EXPECT_EQ(c.a.intersects(c.b), !c.expected.isNull());
    }
}

TEST(Rect, ContainmentIsHalfOpen)
{
    // Spans x 10 to 40 and y 20 to 60. The minimum edges belong to the rectangle and the maximum
    // edges do not, so adjoining displays never both claim a point.
    const Rect r(10, 20, 30, 40);
    EXPECT_TRUE(r.contains({10, 20})) << "min corner";
    EXPECT_TRUE(r.contains({39.999, 59.999}));
    EXPECT_FALSE(r.contains({40, 30})) << "max x edge";
    EXPECT_FALSE(r.contains({20, 60})) << "max y edge";
    EXPECT_FALSE(r.contains({9.999, 30}));
    EXPECT_TRUE(Rect(40, 60, -30, -40).contains({10, 20})) << "flipped";
    EXPECT_FALSE(Rect::null().contains({0, 0}));
    EXPECT_FALSE(r.contains({std::nan(""), 30}));
    // Two displays side by side: their shared border belongs to the right one only.
    EXPECT_FALSE(laptop.contains({1440, 100}));
    EXPECT_TRUE(Rect(1440, 0, 1920, 1080).contains({1440, 100}));
}

TEST(Rect, IntegralCoversWithWholeNumbers)
{
    // The minimum edges round down and the maximum edges round up, instead of rounding the size: x
    // from 200.5 to 600.5 becomes 200 to 601, so a width of 400 grows to 401.
    const struct
    {
        Rect input;
        Rect expected;
    } cases[] = {
        {Rect(200.5, 199, 400, 200), Rect(200, 199, 401, 200)},
        {Rect(0.1, 0.9, 0.2, 0.05), Rect(0, 0, 1, 1)},
        {Rect(-0.5, -1.2, 1, 1), Rect(-1, -2, 2, 2)},
        {Rect(10.5, 10.5, -0.5, -0.5), Rect(10, 10, 1, 1)},
        {Rect(3, 4, 5, 6), Rect(3, 4, 5, 6)},
        {Rect::null(), Rect::null()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.input.integral(), c.expected) << ::testing::PrintToString(c.input);
}

TEST(Geometry, SnappingRoundsHalvesAwayFromZero)
{
    // Rounding happens in pixels counted from the origin. 100.25 at scale 2 is pixel 200.5, which
    // goes to 201 and back to 100.5. From -1440, the value -0.25 is pixel 2879.5, which goes to
    // 2880 and so back to 0.
    const struct
    {
        double value, origin, scale, expected;
    } cases[] = {
        {100.25, 0, 2, 100.5}, {100.24, 0, 2, 100.0},
        {-0.25, 0, 2, -0.5},  // to-even or +0.5-then-floor rounding gives 0
        {-0.25, -1440, 2, 0}, // the grid starts at the display's own edge
        {0.1, -200, 1.5, 0},   {10.3, 0, 1, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Geometry::snapped(c.value, c.origin, c.scale), c.expected)
            << c.value << " at scale " << c.scale << " from " << c.origin;
}

TEST(Geometry, DisplayLocalSpaceIsTopDownFromTheDisplaysCorner)
{
    const Rect above(-200, 900, 1920, 1080); // a display stacked above the primary, left of its edge
    // The display's top is at 900 + 1080 = 1980 and the rectangle's top at 1800, so the local y is
    // 180; x is 100 + 200 = 300.
    EXPECT_EQ(Geometry::displayLocalRect(Rect(100, 1700, 200, 100), above), Rect(300, 180, 200, 100));
    // The same corner as a point gives y = 1980 - 1700 = 280. A rectangle is placed by its upper
    // edge, while a point has no height to take off.
    EXPECT_EQ(Geometry::displayLocalPoint({100, 1700}, above), (Point{300, 280}));
    EXPECT_EQ(Geometry::displayLocalRect(Rect(0, 800, 10, 100), laptop), Rect(0, 0, 10, 100)) << "top edge";

    // Converts there and back on displays at, left of and right of the origin. The numbers used
    // are exact in binary, so the round trip can be compared without tolerance.
    for (const Rect& frame : {laptop, above, Rect(1440, -180, 1920, 1080)}) {
        SCOPED_TRACE(::testing::PrintToString(frame));
        const Rect global(frame.minX() + 12.5, frame.minY() + 40, 300, 200);
        EXPECT_EQ(Geometry::globalRect(Geometry::displayLocalRect(global, frame), frame), global);
        const Point point{frame.minX() + 7, frame.maxY() - 3};
        EXPECT_EQ(Geometry::displayLocalPoint(point, frame), (Point{7, 3}));
        EXPECT_EQ(Geometry::globalPoint(Geometry::displayLocalPoint(point, frame), frame), point);
    }
}

TEST(Geometry, ClippedWindowRect)
{
    const Rect secondary(1440, -200, 1920, 1080);
    // A window counts only if at least 8 points of it are visible on both axes: 1440 - 1432.01 =
    // 7.99 is refused and 1440 - 1432 = 8 is kept. At 150 % the visible right edge is 60.3 points
    // from the secondary display's left edge, or pixel 90.45, which snaps to 90 and gives a width
    // of 60.
    const struct
    {
        const char* name;
        Rect window;
        Rect screen;
        double scale;
        std::optional<Rect> expected;
    } cases[] = {
        {"wholly on another display", Rect(1500, 100, 400, 300), laptop, 2, std::nullopt},
        {"touching the display's edge", Rect(1440, 100, 400, 300), laptop, 2, std::nullopt},
        {"7.99 points on screen", Rect(1432.01, 100, 400, 300), laptop, 2, std::nullopt},
        {"8 points on screen", Rect(1432, 100, 400, 300), laptop, 2, Rect(1432, 100, 8, 300)},
        {"7.5 points high on screen", Rect(100, -292.5, 400, 300), laptop, 2, std::nullopt},
        {"edges snapped to half points at 2x", Rect(100.25, 100.24, 300, 200), laptop, 2, Rect(100.5, 100, 300, 200)},
        {"cut to a display right of the primary at 150 %", Rect(1400.3, 0.1, 100, 100), secondary, 1.5,
         Rect(1440, 0, 60, 100)},
        {"larger than the display", Rect(-50, -50, 4000, 4000), laptop, 1, laptop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Geometry::clippedWindowRect(c.window, c.screen, c.scale), c.expected);
    }
}

TEST(Geometry, FittedPixelSize)
{
    constexpr std::int64_t budget = std::int64_t{3840} * 2160;
    // Each side fits in 64 bits, but the product of two does not.
    constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max() / 2;
    // No value comes back both when the size already fits and when a side is not positive.
    // Otherwise both sides shrink by the same factor and round down: 4000 by 3000 has the factor
    // √(8294400 / 12000000) ≈ 0.8314, which gives 3325 by 2494. A side never falls below 1, even
    // with no budget.
    const struct
    {
        const char* name;
        std::int64_t width, height, maxPixels;
        std::optional<PixelSize> expected;
    } cases[] = {
        {"exactly the budget", 3840, 2160, budget, std::nullopt},
        {"one column over", 3841, 2160, budget, PixelSize{3840, 2159}},
        {"4:3 photo", 4000, 3000, budget, PixelSize{3325, 2494}},
        {"5K display", 5120, 2880, budget, PixelSize{3840, 2160}},
        {"zero width", 0, 2160, budget, std::nullopt},
        {"negative height", 3840, -1, budget, std::nullopt},
        // Sides whose product overflows 64 bits still shrink to the budget.
        {"overflowing area", huge, huge, budget, PixelSize{2880, 2880}},
        {"no budget at all", 10, 10, 0, PixelSize{1, 1}},
        {"negative budget", 10, 10, -5, PixelSize{1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Geometry::fittedPixelSize(c.width, c.height, c.maxPixels), c.expected);
    }
}

TEST(Geometry, ClampMovesTheLeastIntoTheBounds)
{
    // The rectangle keeps its size if it fits: a right edge at 1430 + 30 = 1460 moves it 20 to the
    // left, to 1410. An axis longer than the bounds takes their full length there, without
    // changing the other axis.
    const struct
    {
        const char* name;
        Rect rect;
        Rect bounds;
        Rect expected;
    } cases[] = {
        {"inside stays", Rect(100, 100, 30, 30), laptop, Rect(100, 100, 30, 30)},
        {"over the left edge", Rect(-10, 100, 30, 30), laptop, Rect(0, 100, 30, 30)},
        {"over the right edge", Rect(1430, 100, 30, 30), laptop, Rect(1410, 100, 30, 30)},
        {"over the max y edge", Rect(100, 880, 30, 30), laptop, Rect(100, 870, 30, 30)},
        {"larger than the bounds", Rect(500, -300, 2000, 1200), laptop, laptop},
        {"wider only", Rect(500, 100, 2000, 30), laptop, Rect(0, 100, 1440, 30)},
        {"bounds away from the origin", Rect(0, -300, 30, 30), Rect(1440, -180, 1920, 1080), Rect(1440, -180, 30, 30)},
        {"flipped input", Rect(1460, 130, -30, -30), laptop, Rect(1410, 100, 30, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Geometry::clamp(c.rect, c.bounds), c.expected);
    }
}

TEST(Geometry, PixelRectOfASelection)
{
    const ScreenDescriptor retina{1, laptop, 2};
    // In the first row the local x runs from 100.25 to 300.25 and y from 99.5 to 199.5. Doubled,
    // that is 200.5 to 600.5 and 199 to 399, widened to whole pixels and then limited to the
    // image. In the zero-width row only x uses the scale factor 3; y keeps the ratio 1800 / 900 =
    // 2.
    const struct
    {
        const char* name;
        ScreenDescriptor screen;
        Rect region;
        double imageWidth, imageHeight;
        Rect expected;
    } cases[] = {
        {"covers partly selected pixels", retina, Rect(100.25, 700.5, 200, 100), 2880, 1800, Rect(200, 199, 401, 200)},
        {"top-left corner", retina, Rect(0, 800, 10, 100), 2880, 1800, Rect(0, 0, 20, 200)},
        // The image's ratio to the display decides, not the scale factor.
        {"secondary display, image at twice its points", ScreenDescriptor{2, Rect(1440, -180, 1920, 1080), 1},
         Rect(1540, 800, 100, 50), 3840, 2160, Rect(200, 100, 200, 100)},
        {"cut at the image's far corner", retina, Rect(1400, -50, 100, 100), 2880, 1800, Rect(2800, 1700, 80, 100)},
        {"wholly outside", retina, Rect(2000, 100, 100, 100), 2880, 1800, Rect::null()},
        {"touching the image's edge", retina, Rect(1440, 100, 100, 100), 2880, 1800, Rect::null()},
        {"zero-width display falls back to the scale factor", ScreenDescriptor{3, Rect(0, 0, 0, 900), 3},
         Rect(10, 800, 20, 50), 2880, 1800, Rect(30, 100, 60, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Geometry::pixelRect(SelectionResult{c.screen, c.region}, c.imageWidth, c.imageHeight), c.expected);
    }
}

TEST(Geometry, PixelSizeRoundsHalvesUpAndNeverReachesZero)
{
    // 0.2 × 2 = 0.4 would round to 0 and is raised to 1, so even a sliver has a pixel size.
    EXPECT_EQ(Geometry::pixelSize(Rect(0, 0, 0.2, 50), 2), (PixelSize{1, 100}));
    EXPECT_EQ(Geometry::pixelSize(Rect(0, 0, 100.25, 0), 2), (PixelSize{201, 1}));
    // Negative sizes count by their magnitude: 200.48 rounds to 200, and 3 × 2 gives 6.
    EXPECT_EQ(Geometry::pixelSize(Rect(5, 5, -100.24, -3), 2), (PixelSize{200, 6}));
    EXPECT_EQ(Geometry::pixelSize(Rect(0, 0, 1440, 900), 1.5), (PixelSize{2160, 1350}));
}

TEST(Geometry, DragRectIsTheSameEitherWayAndStaysInBounds)
{
    // Both points are brought into the bounds before the rectangle is spanned: (-20, 950) becomes
    // (0, 900), which with (100, 100) gives 100 by 800.
    const struct
    {
        const char* name;
        Point a, b;
        Rect expected;
    } cases[] = {
        {"down and right", {100, 200}, {300, 50}, Rect(100, 50, 200, 150)},
        {"past the top-left corner", {-20, 950}, {100, 100}, Rect(0, 100, 100, 800)},
        {"past the far corner", {1500, -5}, {1400, 10}, Rect(1400, 0, 40, 10)},
        {"a vertical line", {5, 5}, {5, 20}, Rect(5, 5, 0, 15)},
        {"both outside on one side", {-10, 10}, {-30, 40}, Rect(0, 10, 0, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Geometry::rect(c.a, c.b, laptop), c.expected);
        EXPECT_EQ(Geometry::rect(c.b, c.a, laptop), c.expected);
        // A drag without width or height still gives a rectangle with a position, unlike an
        // intersection without area, which is null.
        EXPECT_FALSE(Geometry::rect(c.a, c.b, laptop).isNull());
    }
}
