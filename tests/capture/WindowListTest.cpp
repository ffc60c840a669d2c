#include "support/QtPrinting.h"
#include "capture/LiveWindowListService.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

platform::ServerWindow window(QRect bounds)
{
    platform::ServerWindow w;
    w.layer = 0;
    w.bounds = bounds;
    return w;
}

} // namespace

TEST(LiveWindowListService, ListsOnlyOrdinaryVisibleWindowsOfOthersBigEnoughToPick)
{
    platform::Display primary;
    primary.nativeGeometry = QRect(0, 0, 1440, 900);
    const auto displays = platform::arrangeDisplays({primary});

    const struct
    {
        const char* name;
        platform::ServerWindow window;
        bool listed;
    } cases[] = {
        {"80 × 60 points", window(QRect(0, 0, 80, 60)), true},
        {"79 wide", window(QRect(0, 0, 79, 600)), false},
        {"59 high", window(QRect(0, 0, 600, 59)), false},
        {"alpha 0",
         [] {
             auto w = window(QRect(0, 0, 200, 200));
             w.alpha = 0.0;
             return w;
         }(),
         false},
        {"alpha 0.5",
         [] {
             auto w = window(QRect(0, 0, 200, 200));
             w.alpha = 0.5;
             return w;
         }(),
         true},
        {"our own",
         [] {
             auto w = window(QRect(0, 0, 200, 200));
             w.isOwn = true;
             return w;
         }(),
         false},
        {"another layer",
         [] {
             auto w = window(QRect(0, 0, 200, 200));
             w.layer = 1;
             return w;
         }(),
         false},
        {"malformed type",
         [] {
             auto w = window(QRect(0, 0, 200, 200));
             w.layer.reset();
             return w;
         }(),
         false},
        {"no bounds",
         [] {
             auto w = window(QRect(0, 0, 200, 200));
             w.bounds.reset();
             return w;
         }(),
         false},
    };
    for (const auto& c : cases) {
        const auto listed = LiveWindowListService::windows(std::span(&c.window, 1), displays);
        EXPECT_EQ(listed.size(), c.listed ? 1 : 0) << c.name;
    }

    // Window-server y = 100, 300 high, on a 900-point primary: global y = 500; order and flags kept.
    platform::ServerWindow front = window(QRect(10, 100, 200, 300));
    front.belongsToActiveApplication = true;
    const platform::ServerWindow list[] = {front, window(QRect(0, 0, 100, 100))};
    EXPECT_EQ(LiveWindowListService::windows(list, displays),
              (QList<WindowInfo>{{Rect(10, 500, 200, 300), true}, {Rect(0, 800, 100, 100), false}}));
    EXPECT_TRUE(LiveWindowListService::windows(list, {}).isEmpty());
}

// What hides part of a window is whatever lies in front of it on screen, listed or not: a dock, a
// window kept above and a window too small to pick cover it as another picked window does; our own
// panels (never captured) and fully transparent windows do not.
TEST(LiveWindowListService, EachWindowKnowsWhatTheWindowsInFrontOfItHide)
{
    platform::Display primary;
    primary.nativeGeometry = QRect(0, 0, 1000, 800);
    const auto displays = platform::arrangeDisplays({primary});
    const auto with = [](QRect bounds, auto change) {
        platform::ServerWindow w = window(bounds);
        change(w);
        return w;
    };
    const auto none = [](platform::ServerWindow&) {};

    // Front to back. The back window spans root pixels (100, 100)–(700, 500): global y 300–700.
    const platform::ServerWindow list[] = {
        with(QRect(0, 0, 1000, 30), [](auto& w) { w.layer = 1; }), // a dock along the top
        with(QRect(600, 400, 300, 300), none),                     // a window over the bottom right
        with(QRect(50, 450, 70, 40), none),                        // too small to list, still in front
        with(QRect(200, 200, 100, 100), [](auto& w) { w.isOwn = true; }),
        with(QRect(300, 200, 100, 100), [](auto& w) { w.alpha = 0.0; }),
        with(QRect(100, 100, 600, 400), none),
    };
    const QList<WindowInfo> listed = LiveWindowListService::windows(list, displays);
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].frame, Rect(600, 100, 300, 300));
    EXPECT_EQ(listed[0].covered, QList<Rect>{}) << "the dock is above the window's top";
    EXPECT_EQ(listed[1].frame, Rect(100, 300, 600, 400));
    EXPECT_EQ(listed[1].covered, (QList<Rect>{Rect(600, 300, 100, 100), Rect(100, 310, 20, 40)}));
}

TEST(WindowInfo, FrontWindowIsTheFrontmostApplicationsLargestFrontFirst)
{
    const WindowInfo small{Rect(0, 0, 100, 100), true};
    const WindowInfo wide{Rect(0, 0, 400, 100), true};
    const WindowInfo tall{Rect(50, 50, 100, 400), true};
    const WindowInfo otherHuge{Rect(0, 0, 2000, 2000), false};
    const struct
    {
        const char* name;
        std::vector<WindowInfo> windows;
        std::optional<WindowInfo> front;
    } cases[] = {
        {"equal areas: the first listed", {otherHuge, wide, tall}, wide},
        {"the larger wins wherever it is", {small, otherHuge, tall}, tall},
        {"no frontmost application", {otherHuge}, std::nullopt},
        {"nothing listed", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowInfo::frontWindow(c.windows), c.front) << c.name;
}
