/*
 * Checks the conversions between native pixels, whose y runs downwards, and global points, whose y
 * runs upwards from the bottom left of the primary display. The layout tests feed tables of
 * displays to arrangeDisplays, which takes the primary first, and then convert rectangles and
 * points through the frames it gives. A compositor's layout goes the other way, from points to
 * pixels, and is arranged again to show that nothing moved. The last tests drive a fake set of
 * screens to see which display owns the pointer and when a change is announced.
 */
#include "support/QtPrinting.h"
#include "platform/Screens.h"
#include "platform/wayland/WaylandBackend.h"

#include "fakes/FakeScreens.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::platform;
using namespace Qt::StringLiterals;

namespace {

// Leaves frame alone, because that is what arrangeDisplays works out. The native rectangle is in
// pixels and scale is pixels per point.
Display display(std::uint32_t id, QRect native, double scale)
{
    Display d;
    d.id = id;
    d.nativeGeometry = native;
    d.scale = scale;
    return d;
}

} // namespace

// The expected frames follow from matching top edges. With a 600-point primary and a 1000-point
// display whose native tops are both at 0, the second one's bottom is 600 - 1000 = -400. Its x is
// 0 - 800 = -800, measured from the primary's left edge.
TEST(ArrangeDisplays, PlacesDisplaysInGlobalPointsFromThePrimarysBottomLeft)
{
    struct Case
    {
        const char* name;
        std::vector<Display> displays; // primary first
        std::vector<Rect> frames;
    };
    const Case cases[] = {
        {"one display at scale 1", {display(1, QRect(0, 0, 1440, 900), 1)}, {Rect(0, 0, 1440, 900)}},
        {"a 2880 × 1800 panel at scale 2", {display(1, QRect(0, 0, 2880, 1800), 2)}, {Rect(0, 0, 1440, 900)}},
        {"second display above the primary",
         {display(1, QRect(0, 1080, 1440, 900), 1), display(2, QRect(0, 0, 1920, 1080), 1)},
         {Rect(0, 0, 1440, 900), Rect(0, 900, 1920, 1080)}},
        {"primary right of the root origin, a taller display on its left",
         {display(1, QRect(800, 0, 800, 600), 1), display(2, QRect(0, 0, 800, 1000), 1)},
         {Rect(0, 0, 800, 600), Rect(-800, -400, 800, 1000)}},
        {"the same at scale 2",
         {display(1, QRect(800, 0, 800, 600), 2), display(2, QRect(0, 0, 800, 1000), 2)},
         {Rect(0, 0, 400, 300), Rect(-400, -200, 400, 500)}},
        // Root pixels divided by each display's own scale would leave a 1440-point gap here.
        {"a scale-2 primary with a scale-1 display on its right",
         {display(1, QRect(0, 0, 2880, 1800), 2), display(2, QRect(2880, 0, 1920, 1080), 1)},
         {Rect(0, 0, 1440, 900), Rect(1440, -180, 1920, 1080)}},
        {"a scale-1 primary with a scale-2 display below it",
         {display(1, QRect(0, 0, 1920, 1080), 1), display(2, QRect(0, 1080, 2880, 1800), 2)},
         {Rect(0, 0, 1920, 1080), Rect(0, -900, 1440, 900)}},
        {"a display apart from the primary keeps its offset",
         {display(1, QRect(0, 0, 1000, 1000), 1), display(2, QRect(3000, 0, 500, 500), 1)},
         {Rect(0, 0, 1000, 1000), Rect(3000, 500, 500, 500)}},
    };
    // Results are matched to inputs by index, so arrangeDisplays has to keep the order it was
    // given.
    for (const Case& c : cases) {
        const auto arranged = arrangeDisplays(c.displays);
        // A wrong count must end the test here, since the loop below indexes both lists.
        ASSERT_EQ(arranged.size(), c.frames.size()) << c.name;
        for (std::size_t i = 0; i < arranged.size(); ++i)
            EXPECT_EQ(arranged[i].frame, c.frames[i]) << c.name << ", display " << i;
    }
}

TEST(ArrangeDisplays, ConvertsRootPixelsThroughTheDisplayUnderThem)
{
    // Primary 1440 × 900 at scale 1 on the right of the root origin; a scale-2 display on its left.
    const auto displays =
        arrangeDisplays({display(1, QRect(2880, 0, 1440, 900), 1), display(2, QRect(0, 0, 2880, 1800), 2)});
    // The scale-2 display is 2880 / 2 = 1440 points wide, so it ends exactly where the primary
    // begins. Both are 900 points high with level tops, which puts its bottom at 0.
    EXPECT_EQ(displays[1].frame, Rect(-1440, 0, 1440, 900));
    // A window at window-server y = 100, 300 high, on the 900-point primary lies at global y = 500.
    EXPECT_EQ(globalRectFromNative(displays, QRectF(2880 + 10, 100, 200, 300)), Rect(10, 500, 200, 300));
    // On the scale-2 display it is half the size in points.
    EXPECT_EQ(globalRectFromNative(displays, QRectF(200, 200, 400, 600)), Rect(-1340, 500, 200, 300));
    // Native (2880, 0) is the corner where the two displays meet. Through either one it comes out
    // the same: 0 points across, and 900 up because native y = 0 is the top.
    EXPECT_EQ(globalPointFromNative(displays, QPointF(2880, 0)), (Point{0, 900}));
    // A half point is a whole pixel at scale 2, so 12.5 points become 25 pixels and must come back
    // without losing the fraction.
    EXPECT_EQ(localPointFromNative(displays[1], nativePointFromLocal(displays[1], {12.5, 7})), (Point{12.5, 7}));
}

// A Wayland compositor's layout is in points: displays are laid out again in pixels, edge to edge
// where they touch, and in points again they are the layout they came from.
TEST(NativeLayout, LaysTheCompositorsDisplaysOutInPixelsWithoutOverlaps)
{
    // The input rectangles are in points with y downwards; the expected ones are in pixels.
    struct Case
    {
        const char* name;
        std::vector<LayoutOutput> outputs;
        std::vector<QRect> native;
    };
    // A neighbour's offset grows with the scale of the display it touches. The 1280 × 720 display
    // at scale 1.5 takes 1920 × 1080 pixels, so the one below it moves from y = 720 to 1080. To
    // the right of a scale-1 display, x = 1920 and y = 200 stay as they are and only the size
    // doubles.
    const Case cases[] = {
        {"two displays side by side at scale 2",
         {{QRect(0, 0, 640, 400), 2}, {QRect(640, 0, 640, 400), 2}},
         {QRect(0, 0, 1280, 800), QRect(1280, 0, 1280, 800)}},
        {"the same, listed right to left",
         {{QRect(640, 0, 640, 400), 2}, {QRect(0, 0, 640, 400), 2}},
         {QRect(1280, 0, 1280, 800), QRect(0, 0, 1280, 800)}},
        {"scale 1 on the left, scale 2 on its right, lower down",
         {{QRect(0, 0, 1920, 1080), 1}, {QRect(1920, 200, 1280, 720), 2}},
         {QRect(0, 0, 1920, 1080), QRect(1920, 200, 2560, 1440)}},
        {"scale 1.5 above a display at scale 1",
         {{QRect(0, 720, 1920, 1080), 1}, {QRect(0, 0, 1280, 720), 1.5}},
         {QRect(0, 1080, 1920, 1080), QRect(0, 0, 1920, 1080)}},
        {"a layout that starts left of the origin, at scale 1",
         {{QRect(-1280, 0, 1280, 800), 1}, {QRect(0, 0, 1920, 1080), 1}},
         {QRect(-1280, 0, 1280, 800), QRect(0, 0, 1920, 1080)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pixel rectangles come back in the order of the outputs, even when those are listed
        // right to left.
        const std::vector<QRect> native = nativeLayout(c.outputs);
        EXPECT_EQ(native, c.native);
        std::vector<Display> displays;
        displays.reserve(native.size());
        for (std::size_t i = 0; i < native.size(); ++i)
            displays.push_back(display(std::uint32_t(i + 1), native[i], c.outputs[i].scale));
        // The way back: the pixels just worked out are arranged in points, with the first output
        // standing as the primary.
        displays = arrangeDisplays(std::move(displays));
        // Offsets are compared with display 0 and not as absolute positions, because arranging
        // puts that display at the origin wherever the compositor had it.
        for (std::size_t i = 1; i < native.size(); ++i) {
            EXPECT_EQ(displays[i].frame.minX() - displays[0].frame.minX(),
                      c.outputs[i].layout.x() - c.outputs[0].layout.x());
            // Global points have y upwards.
            EXPECT_EQ(displays[i].frame.maxY() - displays[0].frame.maxY(),
                      c.outputs[0].layout.y() - c.outputs[i].layout.y());
        }
    }
}

TEST(Screens, PointerDisplayTakesTheDisplayRightOfOrBelowASharedEdge)
{
    korvane::testing::FakeScreens screens;
    // Left (primary) and right side by side; a third below the primary.
    screens.setDisplays({display(10, QRect(0, 0, 1000, 800), 1), display(20, QRect(1000, 0, 1000, 800), 1),
                         display(30, QRect(0, 800, 1000, 600), 1)});
    // A display holds its left and top edges but not its right and bottom ones. In points the
    // primary spans y from 0 to 800, so y = 800 is its own while y = 0 is the top of the display
    // below. The point (1500, -100) lies under the right display, where there is none.
    const struct
    {
        Point pointer;
        std::optional<std::uint32_t> display;
    } cases[] = {
        {{999.5, 400}, 10},
        {{1000, 400}, 20}, // on the shared vertical edge: the right display
        {{500, 0}, 30},    // on the shared horizontal edge: the display below
        {{500, 800}, 10},  // the primary's top edge is its own
        {{1500, -100}, std::nullopt},
        {{-1, 400}, std::nullopt},
    };
    for (const auto& c : cases) {
        screens.pointer = c.pointer;
        EXPECT_EQ(screens.pointerDisplayID(), c.display) << c.pointer.x << "," << c.pointer.y;
    }
    // With no screen to look up, the answer is no display rather than the primary.
    EXPECT_EQ(screens.displayID(nullptr), std::nullopt);
}

TEST(Screens, ABurstOfChangesMakesOneSignalFromTheEventLoop)
{
    korvane::testing::FakeScreens screens;
    int signals = 0;
    // The lambda counts deliveries, so the checks below can tell one signal for the burst from one
    // per change.
    QObject::connect(&screens, &Screens::displayConfigurationChanged, [&] { ++signals; });
    screens.changeConfiguration();
    screens.changeConfiguration();
    screens.changeConfiguration();
    // Nothing may be sent from inside changeConfiguration itself; the signal waits for the event
    // loop.
    EXPECT_EQ(signals, 0);
    korvane::testing::processEvents();
    EXPECT_EQ(signals, 1);
    // Once the signal has gone out, a later change has to schedule a new one, which fails if the
    // pending state is not reset.
    screens.changeConfiguration();
    korvane::testing::processEvents();
    EXPECT_EQ(signals, 2);
}
