/*
 * Drives a selection model with presses, drags, releases and pointer moves, then checks the
 * reported outcomes, the hole, the hover state and the corner controls. The Selection helper
 * builds a model for one display and records its callbacks in order. Pointer input has y pointing
 * up, while the hole, the controls and the stored pointer location are display-local with y
 * pointing down, so many expectations contain a flip such as 900 - y. Tests of the corner controls
 * mostly start from showResult instead of a drag.
 */
#include "support/QtPrinting.h"
#include "capture/SelectionViewModel.h"
#include "support/CapturePrinting.h"
#include "support/SignalCounting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using korvane::Point;
using korvane::Rect;
using korvane::ScreenDescriptor;
using korvane::SelectionOutcome;
using korvane::SelectionViewModel;
using korvane::testing::countEmissions;
using Status = SelectionViewModel::Status;

namespace {

// Scale 1 makes the pixel grid whole points, so integer coordinates on this display pass through
// snapping unchanged.
const ScreenDescriptor laptop{1, Rect(0, 0, 1440, 900), 1};

// A model of one display whose callbacks write to `log`, in order.
struct Selection
{
    // The callbacks capture this, so a Selection has to stay where it was constructed: a copy
    // would share the model, whose callbacks would still write to the first object.
    explicit Selection(ScreenDescriptor screen, QList<Rect> windowFrames = {}, bool dismissesOnClick = true)
    {
        model = std::make_shared<SelectionViewModel>(
            screen, QImage(), std::move(windowFrames), 0.3, dismissesOnClick,
            [this](SelectionOutcome outcome) {
                outcomes.push_back(outcome);
                log.push_back(outcome.isCancelled() ? "cancelled" : "selected");
            },
            [this] { log.push_back("dismiss"); },
            [this](bool peeking) { log.push_back(peeking ? "peek on" : "peek off"); },
            [this] { log.push_back("expand"); });
    }

    void drag(Point from, Point to) const
    {
        model->mouseDown(from);
        model->mouseDragged(to);
        model->mouseUp(to);
    }

    // A shown result over `localHole`, as the run leaves it.
    void showResult(const Rect& localHole) const
    {
        // setHole takes global coordinates, so the local rectangle is converted first; holeRect
        // gives the local one back. The layout comes second because the controls are placed around
        // the hole.
        model->setHole(korvane::Geometry::globalRect(localHole, model->screen().frame));
        model->layoutControls();
    }

    std::shared_ptr<SelectionViewModel> model;
    std::vector<SelectionOutcome> outcomes;
    std::vector<std::string> log;
};

SelectionOutcome selected(const ScreenDescriptor& screen, const Rect& rect)
{
    return SelectionOutcome::selected({screen, rect});
}

} // namespace

// Drags in event points (origin at the display's bottom-left, y up); outcomes in global points.
TEST(SelectionViewModel, DragSnapsToTheDisplaysPixelGrid)
{
    struct Case
    {
        const char* name;
        ScreenDescriptor screen;
        Point from;
        Point to;
        Rect expected; // global
    };
    // At scale 2 the grid is half a point: 10.3 is 20.6 pixels, rounds to 21 and gives 10.5, while
    // 50.2 is 100.4, rounds to 100 and gives 50, hence the width 39.5. On the left-hand display
    // 439.5 rounds to 440 before -1440 is added, giving -1000; rounding the global -1000.5 away
    // from zero would give -1001.
    const Case cases[] = {
        {"retina display at the origin",
         {1, Rect(0, 0, 1440, 900), 2},
         {10.3, 10.3},
         {50.2, 40.7},
         Rect(10.5, 10.5, 39.5, 30)},
        {"quarter points go to the nearer half point, halves away from zero",
         {1, Rect(0, 0, 1440, 900), 2},
         {100.25, 100.75},
         {200, 200},
         Rect(100.5, 101, 99.5, 99)},
        {"display left of the primary at scale 1",
         {2, Rect(-1440, 0, 1440, 900), 1},
         {439.5, 100},
         {600, 300},
         Rect(-1000, 100, 160, 200)},
        {"retina display above the primary snaps y from its own bottom edge",
         {3, Rect(0, 900, 1280, 800), 2},
         {10.3, 10.3},
         {50.2, 40.7},
         Rect(10.5, 910.5, 39.5, 30)},
        {"a drag that leaves the display ends at its edge", laptop, {1400, 850}, {1600, 1000}, Rect(1400, 850, 40, 50)},
        {"a drag may run in any direction", laptop, {300, 200}, {100, 50}, Rect(100, 50, 200, 150)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Selection selection(c.screen);
        selection.drag(c.from, c.to);
        ASSERT_EQ(selection.outcomes.size(), 1u);
        EXPECT_EQ(selection.outcomes[0], selected(c.screen, c.expected));
        // The hole is the snapped rectangle, not the raw drag, flipped to the display's top edge:
        // in the first case its y is 900 - (10.5 + 30) = 859.5.
        EXPECT_EQ(selection.model->holeRect(), korvane::Geometry::displayLocalRect(c.expected, c.screen.frame));
        EXPECT_EQ(selection.model->status(), Status::selecting) << "the run marks every display finished";
        EXPECT_TRUE(selection.model->isFinished());
    }
}

// A width under 8 points is enough to make a gesture a click, so 7.5 × 100 is one despite its
// height, and 8 × 8 is not. A click selects only in window mode with a window hovered; otherwise
// it cancels.
TEST(SelectionViewModel, GesturesUnderEightPointsAreClicksThatPickTheHoveredWindowInWindowMode)
{
    const ScreenDescriptor retina{1, Rect(0, 0, 1440, 900), 2};
    const Rect window(50.2, 60.3, 600, 400);
    // Edge by edge, 50.2 goes to 50, 60.3 to 60.5, 650.2 to 650 and 460.3 to 460.5, so the size
    // stays 600 × 400.
    const Rect pickedWindow(50, 60.5, 600, 400); // clipped and snapped at scale 2
    struct Case
    {
        const char* name;
        bool windowMode;
        bool pointerOverWindow;
        Point to;
        SelectionOutcome expected;
    };
    const Case cases[] = {
        {"7.5 × 100 in window mode over a window", true, true, {107.5, 200}, selected(retina, pickedWindow)},
        {"7.5 × 100 in window mode over no window", true, false, {107.5, 200}, SelectionOutcome::cancelled()},
        {"7.5 × 100 outside window mode", false, true, {107.5, 200}, SelectionOutcome::cancelled()},
        {"a click without movement", false, false, {100, 100}, SelectionOutcome::cancelled()},
        {"exactly 8 × 8 selects the region", false, false, {108, 108}, selected(retina, Rect(100, 100, 8, 8))},
        {"in window mode a real drag selects the region, not the window",
         true,
         true,
         {108, 108},
         selected(retina, Rect(100, 100, 8, 8))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Selection selection(retina, {window});
        selection.model->setIsWindowMode(c.windowMode);
        // The move has to come before the press, because a press freezes the hover and the click
        // picks the window found here. (100, 100) lies inside the window, (1000, 800) outside it.
        selection.model->mouseMoved(c.pointerOverWindow ? Point{100, 100} : Point{1000, 800});
        selection.drag({100, 100}, c.to);
        ASSERT_EQ(selection.outcomes.size(), 1u);
        EXPECT_EQ(selection.outcomes[0], c.expected);
        if (c.expected == selected(retina, pickedWindow)) {
            EXPECT_EQ(selection.model->holeRect(), korvane::Geometry::displayLocalRect(pickedWindow, retina.frame));
            EXPECT_EQ(selection.model->windowHighlight(), std::nullopt);
            EXPECT_EQ(selection.model->hoveredWindow(), std::nullopt);
        }
    }
}

// After a cancel, the late release and a second right-click add nothing to the log. After a
// selection, a second drag neither reports nor moves the hole, and a right-click does not turn the
// selection into a cancel.
TEST(SelectionViewModel, HandsOnOneOutcomeOnly)
{
    Selection rightClickMidDrag(laptop);
    rightClickMidDrag.model->mouseDown({100, 100});
    rightClickMidDrag.model->mouseDragged({300, 300});
    rightClickMidDrag.model->rightMouseDown();
    rightClickMidDrag.model->mouseUp({300, 300});
    rightClickMidDrag.model->rightMouseDown();
    EXPECT_EQ(rightClickMidDrag.log, (std::vector<std::string>{"cancelled"}));

    Selection pressAgain(laptop);
    pressAgain.drag({100, 100}, {300, 300});
    const auto hole = pressAgain.model->holeRect();
    pressAgain.drag({500, 500}, {700, 700});
    pressAgain.model->rightMouseDown();
    EXPECT_EQ(pressAgain.log, (std::vector<std::string>{"selected"}));
    EXPECT_EQ(pressAgain.model->holeRect(), hole) << "a later press starts no drag";
}

TEST(SelectionViewModel, PressesOnAShownResult)
{
    // Eye at (270, 76, 30, 30), widen control at (234, 76, 30, 30), display-local.
    const Rect hole(100, 20, 200, 50);
    // Presses measure y from the bottom edge, so a local point is flipped at the display height:
    // local (280, 90) on the eye is sent as (280, 810).
    const auto event = [](double localX, double localY) { return Point{localX, 900 - localY}; };
    struct Case
    {
        const char* name;
        bool dismissesOnClick;
        std::function<void(SelectionViewModel&)> press;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"holding the eye peeks until the release, wherever it happens",
         true,
         [&](SelectionViewModel& m) {
             m.mouseDown(event(280, 90));
             EXPECT_TRUE(m.isPeeking());
             m.mouseUp(event(900, 600));
             EXPECT_FALSE(m.isPeeking());
         },
         {"peek on", "peek off"}},
        {"the widen control widens", true, [&](SelectionViewModel& m) { m.mouseDown(event(240, 80)); }, {"expand"}},
        {"a click inside the region ends the run",
         true,
         [&](SelectionViewModel& m) { m.mouseDown(event(150, 40)); },
         {"dismiss"}},
        {"a right-click ends the run", true, [](SelectionViewModel& m) { m.rightMouseDown(); }, {"dismiss"}},
        {"with Esc only a click outside the controls does nothing",
         false,
         [&](SelectionViewModel& m) {
             m.mouseDown(event(700, 700));
             m.mouseUp(event(700, 700));
             m.rightMouseDown();
         },
         {}},
        {"with Esc only the controls still work",
         false,
         [&](SelectionViewModel& m) {
             m.mouseDown(event(280, 90));
             m.mouseUp(event(280, 90));
             m.mouseDown(event(240, 80));
         },
         {"peek on", "peek off", "expand"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Selection selection(laptop, {}, c.dismissesOnClick);
        selection.showResult(hole);
        // The rows press at fixed points, so the control positions are asserted first; if a
        // control moved, a press would land elsewhere and fail for a misleading reason.
        ASSERT_EQ(selection.model->peekButtonRect(), Rect(270, 76, 30, 30));
        ASSERT_EQ(selection.model->wholeScreenButtonRect(), Rect(234, 76, 30, 30));
        c.press(*selection.model);
        EXPECT_EQ(selection.log, c.expected);
        // Pressing a control or dismissing only reports through the callbacks; the model leaves
        // its hole as it was.
        EXPECT_EQ(selection.model->holeRect(), hole);
    }
}

TEST(SelectionViewModel, TracksTheFrontmostWindowUnderThePointer)
{
    // Global frames, front to back, on a 1440 × 900 display at the origin.
    const Rect shortStrip(100, 895, 800, 300); // only 5 points of it are on this display
    const Rect behindStrip(0, 700, 1440, 200);
    const Rect dialog(200, 200, 400, 300);
    const Rect desktopWide(0, 0, 1440, 900);
    // List order is stacking order. Both the dialog and the desktop-wide window contain (300,
    // 300), and the earlier one wins; (1000, 100) misses the dialog, so the last entry is taken.
    Selection selection(laptop, {shortStrip, behindStrip, dialog, desktopWide});
    SelectionViewModel& model = *selection.model;
    const auto localOf = [](const Rect& global) { return korvane::Geometry::displayLocalRect(global, laptop.frame); };

    model.updateWindowHover({300, 300});
    EXPECT_EQ(model.hoveredWindow(), dialog);
    EXPECT_EQ(model.windowHighlight(), localOf(dialog));
    EXPECT_FALSE(model.showsWindowHighlight()) << "only window mode shows it";
    // The highlight rectangle is tracked outside window mode too, so switching the mode on shows
    // it without another pointer move.
    model.setIsWindowMode(true);
    EXPECT_TRUE(model.showsWindowHighlight());

    model.updateWindowHover({300, 897});
    EXPECT_EQ(model.hoveredWindow(), std::nullopt)
        << "too little of the front window is here; the one behind is not taken";
    EXPECT_EQ(model.windowHighlight(), std::nullopt);

    model.updateWindowHover({1000, 100});
    EXPECT_EQ(model.hoveredWindow(), desktopWide);
    model.updateWindowHover({1500, 100});
    EXPECT_EQ(model.hoveredWindow(), std::nullopt) << "off this display";

    // A drag freezes the hover until its hole reaches 8 × 8 points, then clears it.
    model.updateWindowHover({300, 300});
    model.mouseDown({300, 300});
    model.updateWindowHover({1000, 100});
    EXPECT_EQ(model.hoveredWindow(), dialog);
    // This hole is 7 × 20 points, still a click by its width, so the dialog stays available for
    // picking. The next one is 8 × 8, a region, and the window is given up.
    model.mouseDragged({307, 320});
    EXPECT_EQ(model.windowHighlight(), localOf(dialog));
    model.mouseDragged({308, 308});
    EXPECT_EQ(model.hoveredWindow(), std::nullopt);
    EXPECT_EQ(model.windowHighlight(), std::nullopt);
    EXPECT_FALSE(model.showsWindowHighlight());
    EXPECT_EQ(model.pointerLocation(), Point(308, 592));
}

TEST(SelectionViewModel, PointerMovesAndExitsKeepTheHoverState)
{
    Selection selection(laptop, {Rect(200, 200, 400, 300)});
    SelectionViewModel& model = *selection.model;
    // For this hole the eye covers x 270 to 300 and the widen control x 234 to 264, both at y 76
    // to 106, so each of the two moves below lands in exactly one control.
    selection.showResult(Rect(100, 20, 200, 50));

    model.mouseMoved({280, 900 - 90});
    EXPECT_EQ(model.pointerLocation(), Point(280, 90));
    EXPECT_TRUE(model.isHoveringPeekButton());
    EXPECT_FALSE(model.isHoveringWholeScreenButton());
    EXPECT_EQ(model.hoveredWindow(), std::nullopt) << "no window is hovered once the region is set";

    model.mouseMoved({240, 900 - 80});
    EXPECT_FALSE(model.isHoveringPeekButton());
    EXPECT_TRUE(model.isHoveringWholeScreenButton());

    model.mouseExited();
    EXPECT_EQ(model.pointerLocation(), std::nullopt);
    EXPECT_FALSE(model.isHoveringPeekButton());
    EXPECT_FALSE(model.isHoveringWholeScreenButton());
    EXPECT_EQ(model.windowHighlight(), std::nullopt);
}

// A setter signals only when the new value differs from the stored one, and each such signal comes
// with one emission of changed: 2 for the hole, 3 for the pointer and 1 for the phase make 6.
TEST(SelectionViewModel, NotifiesOnlyRealChanges)
{
    Selection selection(laptop);
    SelectionViewModel& model = *selection.model;
    const auto holes = countEmissions(&model, &SelectionViewModel::holeRectChanged);
    const auto pointers = countEmissions(&model, &SelectionViewModel::pointerLocationChanged);
    const auto phases = countEmissions(&model, &SelectionViewModel::runPhaseChanged);
    const auto any = countEmissions(&model, &SelectionViewModel::changed);

    model.setHoleRect(Rect(10, 10, 20, 20));
    model.setHoleRect(Rect(10, 10, 20, 20));
    model.setHoleRect(Rect(30, 30, -20, -20)); // the same rectangle, stored the other way round
    EXPECT_EQ(*holes, 1);
    model.setHoleRect(std::nullopt);
    model.setHoleRect(std::nullopt);
    EXPECT_EQ(*holes, 2);

    const double nan = std::nan("");
    model.setPointerLocation(Point{nan, 5});
    model.setPointerLocation(Point{nan, 5});
    EXPECT_EQ(*pointers, 2) << "a NaN coordinate always counts as a change";
    model.setPointerLocation(Point{1, 5});
    model.setPointerLocation(Point{1, 5});
    EXPECT_EQ(*pointers, 3);

    model.setRunPhase(SelectionViewModel::RunPhase::reading);
    model.setRunPhase(SelectionViewModel::RunPhase::reading);
    EXPECT_EQ(*phases, 1);
    EXPECT_EQ(*any, *holes + *pointers + *phases);
}

// A press may end the run, which drops the model inside its own handler.
TEST(SelectionViewModel, ACallbackMayDropTheModel)
{
    // Declared empty first, because the callback passed to the constructor has to capture the
    // variable that owns the model.
    std::shared_ptr<SelectionViewModel> model;
    model = std::make_shared<SelectionViewModel>(
        laptop, QImage(), QList<Rect>{}, 0.3, true, [&](const SelectionOutcome&) { model.reset(); }, [] {}, [](bool) {},
        [] {});
    SelectionViewModel* raw = model.get();
    // The callback drops the only shared owner the test holds while this call is still running, so
    // the handler has to cope with losing it before it returns.
    raw->rightMouseDown();
    EXPECT_EQ(model, nullptr);
}

// Corner controls, display-local, on a 1440 × 900 display with nothing wider than the display offered.
TEST(SelectionViewModel, PlacesCornerControlsAtEachDisplayEdge)
{
    struct Case
    {
        const char* name;
        Rect hole;
        Rect eye;
        Rect widen;
    };
    // Both controls are 30 points square with a gap of 6, so they normally sit 36 above the hole,
    // the eye flush with its right edge and the widen control 36 further left. A top of 20 would
    // give -16, so they go below at 70 + 6 = 76. A right edge of 20 would put the eye at -10, so
    // it is clamped to 0 and the widen control moves to 36. For the tall hole, 890 + 6 = 896 is
    // pulled back to 900 - 30 = 870.
    const Case cases[] = {
        {"no room above: both below the region", Rect(100, 20, 200, 50), Rect(270, 76, 30, 30), Rect(234, 76, 30, 30)},
        {"left edge: the eye is clamped and the widen control goes right of it", Rect(0, 100, 20, 40),
         Rect(0, 64, 30, 30), Rect(36, 64, 30, 30)},
        {"top exactly 36 points down keeps the eye above", Rect(500, 36, 100, 100), Rect(570, 0, 30, 30),
         Rect(534, 0, 30, 30)},
        {"right edge", Rect(1300, 400, 140, 100), Rect(1410, 364, 30, 30), Rect(1374, 364, 30, 30)},
        {"full height: below is clamped back onto the bottom edge", Rect(1200, 10, 240, 880), Rect(1410, 870, 30, 30),
         Rect(1374, 870, 30, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Selection selection(laptop);
        // An indicator rectangle is planted first, so finding none after showResult proves that
        // showing a result removes it.
        selection.model->setWorkingIndicatorRect(Rect(1, 1, 30, 30));
        selection.showResult(c.hole);
        EXPECT_EQ(selection.model->workingIndicatorRect(), std::nullopt);
        EXPECT_EQ(selection.model->peekButtonRect(), c.eye);
        EXPECT_EQ(selection.model->wholeScreenButtonRect(), c.widen);
        EXPECT_EQ(selection.model->expansionTarget(), laptop.frame);
    }
}

// A target is offered only while the hole covers less than 95 % of its area. For the display the
// limit is 0.95 × 1440 × 900 = 1,231,200: 1400 × 880 = 1,232,000 is over it, 1400 × 879 =
// 1,230,600 is under. For the window it is 456,000, and 790 × 580 = 458,200 is over, so the
// display is offered instead.
TEST(SelectionViewModel, WidensToTheWindowUnderTheRegionOrTheDisplay)
{
    // In local coordinates this window is (300, 100, 800, 600), since its top edge is at 200 + 600
    // = 800 and 900 - 800 = 100.
    const Rect window(300, 200, 800, 600);    // global, wholly on the display
    const Rect thinStrip(100, 895, 800, 300); // 5 points high on the display
    struct Case
    {
        const char* name;
        QList<Rect> windows;
        Rect hole; // display-local
        std::optional<Rect> target;
        bool toWindow;
    };
    const Case cases[] = {
        {"1400 × 880 is not below 95 % of the display", {}, Rect(20, 10, 1400, 880), std::nullopt, false},
        {"1400 × 879 is", {}, Rect(20, 10, 1400, 879), laptop.frame, false},
        {"a region inside a window widens to the window", {window}, Rect(400, 300, 400, 300), window, true},
        {"790 × 580 of an 800 × 600 window skips it for the display",
         {window},
         Rect(305, 105, 790, 580),
         laptop.frame,
         false},
        {"a window too thin on this display counts as none", {thinStrip}, Rect(200, 1, 100, 3), laptop.frame, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Selection selection(laptop, c.windows);
        selection.showResult(c.hole);
        EXPECT_EQ(selection.model->expansionTarget(), c.target);
        EXPECT_EQ(selection.model->expandsToWindow(), c.toWindow);
        EXPECT_EQ(selection.model->wholeScreenButtonRect().has_value(), c.target.has_value());
        EXPECT_TRUE(selection.model->peekButtonRect().has_value());
    }
}

TEST(SelectionViewModel, WideningIsOfferedOncePerModel)
{
    const Rect window(300, 200, 800, 600);
    Selection selection(laptop, {window});
    SelectionViewModel& model = *selection.model;
    selection.showResult(Rect(400, 300, 400, 300));
    // Puts the pointer on the eye's centre so that its hover flag is set, which gives the later
    // check that widening clears the flag something to prove. Dereferencing the rectangle relies
    // on showResult having placed the eye.
    model.mouseMoved({model.peekButtonRect()->midX(), 900 - model.peekButtonRect()->midY()});

    // The target is returned in global coordinates, while the hole takes the same window in local
    // ones, (300, 100, 800, 600). Widening also finishes the model and removes the controls, which
    // were placed for the smaller hole.
    EXPECT_EQ(model.expandToTarget(), window);
    EXPECT_TRUE(model.hasExpanded());
    EXPECT_TRUE(model.expandsToWindow()) << "kept for the run's log line";
    EXPECT_EQ(model.status(), Status::finished);
    EXPECT_TRUE(model.isFinished());
    EXPECT_EQ(model.holeRect(), korvane::Geometry::displayLocalRect(window, laptop.frame));
    EXPECT_EQ(model.peekButtonRect(), std::nullopt);
    EXPECT_EQ(model.wholeScreenButtonRect(), std::nullopt);
    EXPECT_EQ(model.expansionTarget(), std::nullopt);
    EXPECT_FALSE(model.isHoveringPeekButton());
    EXPECT_EQ(model.expandToTarget(), std::nullopt);

    // A new layout brings back the eye alone. The hole now covers 480,000 square points, far below
    // the display's limit of 1,231,200, so its size would allow another widening; the one already
    // made rules it out.
    model.layoutControls();
    EXPECT_TRUE(model.peekButtonRect().has_value());
    EXPECT_EQ(model.wholeScreenButtonRect(), std::nullopt);
    EXPECT_EQ(model.expansionTarget(), std::nullopt);
}

// Sets the hole to the full display and finishes the model without using up the widen offer:
// hasExpanded stays false, and no eye is placed until a layout asks for it.
TEST(SelectionViewModel, ExpandsToTheWholeScreenWithoutControls)
{
    Selection selection(laptop);
    SelectionViewModel& model = *selection.model;
    model.mouseMoved({100, 100});
    model.expandToWholeScreen();
    EXPECT_EQ(model.holeRect(), Rect(0, 0, 1440, 900));
    EXPECT_EQ(model.status(), Status::finished);
    EXPECT_TRUE(model.isFinished());
    EXPECT_EQ(model.peekButtonRect(), std::nullopt);
    EXPECT_FALSE(model.hasExpanded());
}

// The flags are set directly, without pointer moves or a layout, so the rows test the choice of
// text alone: the hovered control picks the hint, the window flag its wording, and peeking
// silences the eye's hint.
TEST(SelectionViewModel, CornerHintNamesTheHoveredControl)
{
    struct Case
    {
        const char* name;
        bool overWiden;
        bool overEye;
        bool peeking;
        bool toWindow;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"widen to a window", true, false, false, true, u"Translate whole window"_s},
        {"widen to the display", true, false, false, false, u"Translate whole screen"_s},
        {"the eye", false, true, false, false, u"Hold to see original"_s},
        {"the eye while peeking", false, true, true, false, std::nullopt},
        {"neither", false, false, false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Selection selection(laptop);
        selection.model->setIsHoveringWholeScreenButton(c.overWiden);
        selection.model->setIsHoveringPeekButton(c.overEye);
        selection.model->setIsPeeking(c.peeking);
        selection.model->setExpandsToWindow(c.toWindow);
        EXPECT_EQ(selection.model->cornerHint(), c.expected);
    }
}
