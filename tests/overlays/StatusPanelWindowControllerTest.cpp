#include "overlays/StatusPanelWindowController.h"

#include "theme/FrameClock.h"
#include "fakes/EventRecorder.h"
#include "fakes/FakeAnalyticsService.h"
#include "fakes/FakeLanguagePackService.h"
#include "fakes/FakeStatusPanel.h"
#include "fakes/FakeScreens.h"
#include "fakes/FakeSettingsStore.h"
#include "overlays/OverlayPanel.h"
#include "platform/WindowLevels.h"
#include "support/AsyncTesting.h"

#include <QPointer>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Content = StatusPanelLayout::Content;
using Form = StatusPanelLayout::Form;
using Placement = StatusPanelLayout::Placement;

namespace {

// The controller with a recording panel on made-up displays: 1 (1512 × 982, with a cut-out when
// the test gives it one) and 2 (2560 × 1440, right of it).
class StatusPanelWindowControllerTest : public ::testing::Test
{
protected:
    EventRecorder recorder;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::shared_ptr<FakeScreens> screens = [] {
        auto s = std::make_shared<FakeScreens>();
        s->setDisplays({makeDisplay(1, {0, 0, 1512, 982}), makeDisplay(2, {1512, 0, 2560, 1440})});
        return s;
    }();
    std::shared_ptr<StatusPanelViewModel> model = std::make_shared<StatusPanelViewModel>(
        std::make_shared<InMemoryTranslationHistoryService>(), std::make_shared<FakeSettingsStore>(recorder),
        std::make_shared<FakeLanguagePackService>(clock), std::make_shared<FakeAnalyticsService>(), clock);
    FakeStatusPanel* panel = nullptr;
    std::unique_ptr<StatusPanelWindowController> controller;

    void make(const QSet<std::uint32_t>& cutouts)
    {
        controller = std::make_unique<StatusPanelWindowController>(
            model, screens, clock, nullptr,
            ViewEnvironment{std::make_shared<ManualFrameClock>(), platform::fixedMotionPreference(false)},
            [this, cutouts](StatusPanelViews views) {
                auto fake = std::make_unique<FakeStatusPanel>(std::move(views));
                fake->cutouts = cutouts;
                panel = fake.get();
                return fake;
            });
    }

    void TearDown() override
    {
        controller.reset();
        // Tasks stopped with the controller end on the next turns.
        processEvents();
    }

    // Runs the loop (and anything else posted) to its end.
    QStringList settle()
    {
        for (int turn = 0; turn < 50; ++turn)
            processEvents();
        return std::exchange(panel->calls, {});
    }

    void advance(platform::Duration by)
    {
        processEvents();
        clock->advance(by);
        processEvents();
    }
};

TEST_F(StatusPanelWindowControllerTest, OnX11NothingShowsWhileIdleAndEveryStatusFloatsExpanded)
{
    make({});
    controller->start();
    EXPECT_EQ(settle(), QStringList());
    EXPECT_FALSE(panel->hasWindow);

    controller->showStatus(StatusPanelStatus::selecting(), 2);
    EXPECT_EQ(settle(), QStringList{u"expand 2"_s});
    // The same placement: the views follow the model, the panel does not move.
    controller->showStatus(StatusPanelStatus::working(u"Capturing…"_s), 2);
    EXPECT_EQ(settle(), QStringList());
    controller->showStatus(StatusPanelStatus::done(), 1);
    EXPECT_EQ(settle(), (QStringList{u"hide"_s, u"closeWindow"_s, u"expand 1"_s}));
    EXPECT_EQ(controller->applied(), (Placement{Form::expanded, 1}));

    // "Translated" clears itself, and the panel goes with it.
    advance(StatusPanelViewModel::doneDuration);
    EXPECT_EQ(settle(), (QStringList{u"hide"_s, u"closeWindow"_s}));
    EXPECT_EQ(controller->applied(), Placement::hidden());
}

TEST_F(StatusPanelWindowControllerTest, WithAHousingTheLoopTakesTheShortestSteps)
{
    make({1});
    controller->start();
    EXPECT_EQ(settle(), QStringList{u"compact 1"_s});

    // Compact at the statusPanel, expanded elsewhere directly, and back to compact directly.
    controller->showStatus(StatusPanelStatus::selecting(), 1);
    EXPECT_EQ(settle(), QStringList());
    controller->showStatus(StatusPanelStatus::working(u"Translating…"_s), 2);
    EXPECT_EQ(settle(), QStringList{u"expand 2"_s});
    controller->clearStatus();
    EXPECT_EQ(settle(), QStringList{u"compact 1"_s});

    // The history opened at the statusPanel, then a status: with the pointer elsewhere it shrinks
    // directly; with the pointer over it, it hides first.
    for (const bool hovering : {false, true}) {
        controller->viewModel()->showHistory(1);
        EXPECT_EQ(settle(), QStringList{u"expand 1"_s});
        panel->setHovering(hovering);
        controller->showStatus(StatusPanelStatus::selecting(), 1);
        EXPECT_EQ(settle(),
                  hovering ? (QStringList{u"hide"_s, u"closeWindow"_s, u"compact 1"_s}) : QStringList{u"compact 1"_s})
            << hovering;
        controller->clearStatus();
        panel->setHovering(false);
        settle();
    }
}

TEST_F(StatusPanelWindowControllerTest, ManyRequestsStartOneLoop)
{
    make({});
    for (int i = 0; i < 10; ++i)
        controller->showStatus(StatusPanelStatus::selecting(), 2);
    EXPECT_TRUE(controller->isApplying());
    EXPECT_EQ(settle(), QStringList{u"expand 2"_s});
    EXPECT_FALSE(controller->isApplying());
}

TEST_F(StatusPanelWindowControllerTest, AChangeDuringTheLastPassIsNotLost)
{
    make({});
    controller->showStatus(StatusPanelStatus::selecting(), 1);
    // Every transition moves the status to the other display, so the loop never agrees; the eighth
    // pass's change comes while the loop is still running.
    int calls = 0;
    panel->duringCall = [&](const QString&) {
        if (++calls > StatusPanelWindowController::maxPasses)
            return;
        const std::uint32_t other = *controller->viewModel()->statusDisplay() == 1 ? 2 : 1;
        controller->showStatus(StatusPanelStatus::selecting(), other);
    };
    const QStringList steps = settle();
    EXPECT_EQ(steps.count(u"expand 1"_s) + steps.count(u"expand 2"_s) + steps.count(u"hide"_s),
              StatusPanelWindowController::maxPasses + 1);
    // Another loop took the last change up: the panel is where the model wants it.
    const auto wanted = Placement{Form::expanded, controller->viewModel()->statusDisplay()};
    EXPECT_EQ(controller->applied(), wanted);
    EXPECT_FALSE(controller->isApplying());
}

TEST_F(StatusPanelWindowControllerTest, ADisplayChangeRebuildsThePanel)
{
    make({});
    controller->showStatus(StatusPanelStatus::selecting(), 2);
    settle();

    // Display 2 goes away: 0.3 s later the panel is rebuilt on what remains.
    screens->setDisplays({makeDisplay(1, {0, 0, 1512, 982})});
    screens->changeConfiguration();
    advance(299ms);
    EXPECT_EQ(settle(), QStringList());
    advance(1ms);
    EXPECT_EQ(settle(), (QStringList{u"hide"_s, u"closeWindow"_s, u"expand 1"_s}));

    // Two changes 0.1 s apart rebuild it twice.
    screens->changeConfiguration();
    advance(100ms);
    screens->changeConfiguration();
    advance(200ms);
    EXPECT_EQ(settle(), (QStringList{u"hide"_s, u"closeWindow"_s, u"expand 1"_s}));
    advance(100ms);
    EXPECT_EQ(settle(), (QStringList{u"hide"_s, u"closeWindow"_s, u"expand 1"_s}));
}

TEST_F(StatusPanelWindowControllerTest, HoverClosesTheHistoryHalfASecondAfterThePointerLeft)
{
    make({});
    settle();
    controller->viewModel()->showHistory(1);
    settle();
    panel->setHovering(true);
    panel->setHovering(false);
    advance(400ms);
    // Back within the half second: the timer is dropped.
    panel->setHovering(true);
    advance(400ms);
    EXPECT_EQ(controller->viewModel()->content(), Content::history);

    panel->setHovering(false);
    advance(499ms);
    EXPECT_EQ(controller->viewModel()->content(), Content::history);
    advance(1ms);
    EXPECT_EQ(controller->viewModel()->content(), Content::idle);
    EXPECT_EQ(settle(), (QStringList{u"hide"_s, u"closeWindow"_s}));
}

TEST_F(StatusPanelWindowControllerTest, HoverZone)
{
    // A 400 × 120-pt panel 8 pt below the top of a 1512 × 982 display.
    const std::array<Rect, 1> displays{Rect(0, 0, 1512, 982)};
    const Rect panel(556, 854, 400, 120);
    struct Case
    {
        const char* name;
        Point pointer;
        bool inside;
    };
    for (const Case c : {
             Case{"over the panel", {700, 900}, true},
             Case{"5 pt below it", {700, 849}, true},
             Case{"on the zone's bottom edge", {700, 844}, false},
             Case{"20 pt to the side", {536, 900}, false},
             Case{"15 pt to the side", {541, 900}, true},
             Case{"in the gap above it", {700, 978}, true},
             Case{"at the top edge of the screen", {700, 982}, true},
             Case{"pushed above the top edge", {700, 990}, true},
             Case{"above the top, beside the zone", {1000, 990}, false},
         })
        EXPECT_EQ(StatusPanelWindowController::hoverZoneContains(panel, displays, c.pointer), c.inside) << c.name;
}

TEST_F(StatusPanelWindowControllerTest, WithoutAPanelOnScreenThePointerTestHasNoAnswer)
{
    make({});
    EXPECT_EQ(controller->probe().view, nullptr);
    EXPECT_EQ(controller->pointerInsidePanel(), std::nullopt);
}

} // namespace

// Where windows cannot be placed (Wayland), with the application's own panel: a run's status shows
// on the run's surface once there is one, also when it was asked for before; the recent
// translations, asked for with no run on screen, open as an ordinary window, and closing that
// window closes them.
TEST_F(StatusPanelWindowControllerTest, OnWaylandStatusesShowOnTheRunsSurfaceAndTheHistoryInAWindow)
{
    platform::setPlacesWindowsForTesting(false);
    const auto placesAgain = qScopeGuard([] { platform::setPlacesWindowsForTesting(std::nullopt); });
    const auto environment =
        ViewEnvironment{std::make_shared<ManualFrameClock>(), platform::fixedMotionPreference(false)};
    controller = std::make_unique<StatusPanelWindowController>(model, screens, clock, nullptr, environment);
    controller->start();
    const auto shown = [this] { return controller->panel().window() && controller->panel().window()->isVisible(); };

    ASSERT_TRUE(controller->viewModel()->showHistory(1));
    ASSERT_TRUE(runUntil(shown));
    QPointer<QWidget> history = controller->panel().window();
    EXPECT_TRUE(history->isWindow());
    EXPECT_FALSE(history->windowFlags().testFlag(Qt::BypassWindowManagerHint));
    history->close();
    EXPECT_NE(model->content(), Content::history);
    ASSERT_TRUE(runUntil([&] { return controller->applied() == Placement::hidden(); }));

    // The status comes while the screen is read, before the run's surface is there.
    controller->showStatus(StatusPanelStatus::selecting(), 1);
    ASSERT_TRUE(runUntil([&] { return controller->applied() == Placement{Form::expanded, 1}; }));
    EXPECT_FALSE(shown());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto surface =
            std::make_unique<OverlayPanel>(QRectF(0, 0, 1512, 982), OverlayPanel::selectionLevel, environment);
        surface->orderFront();
        ASSERT_TRUE(runUntil(shown));
        EXPECT_EQ(controller->panel().window()->parentWidget(), surface.get());
        // The run's surface goes, and what is drawn on it with it; the next run's shows it again.
    }
}
