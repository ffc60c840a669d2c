/*
 * Drives the language bar at three depths: its placement rule as a plain calculation, its window
 * and menu over fakes, and pack downloads and a capture run with more of the real parts behind it.
 * A test builds a view model, shows it through the window controller, then changes the model or
 * triggers menu actions; the window follows the model, and the fixtures' bars report picks and
 * failures as lines in `log`. Fades advance with the manual frame clock, while window moves and
 * deletions wait for the event loop. Global rectangles count y upwards, Qt's downwards.
 */
#include "support/QtPrinting.h"
#include "overlays/LanguageBarWindowController.h"

#include "capture/LanguageBarViewModel.h"
#include "capture/TranslationPanelViewModel.h"
#include "fakes/FakeLanguagePackService.h"
#include "fakes/FakeScreens.h"
#include "fakes/FakeTranslator.h"
#include "overlays/LanguageBarView.h"
#include "overlays/OverlayPanel.h"
#include "overlays/TranslationPanelWindowController.h"
#include "reading/LiveLanguagePackService.h"
#include "reading/PackDownload.h"
#include "support/AsyncTesting.h"
#include "support/CapturePrinting.h"
#include "support/FakePackageKit.h"
#include "support/RunHarness.h"
#include "theme/FrameClock.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;
using platform::Language;

namespace {

Language lang(QStringView identifier)
{
    return Language::fromIdentifier(identifier);
}

// The name is the language's own display name, which is what lets the menu tests look items up as
// “Catalan” or “French”.
LanguageChoice choice(QStringView identifier, bool isDownloaded)
{
    return LanguageChoice{lang(identifier), lang(identifier).displayName(), isDownloaded};
}

// The menu as a user reads it: section titles and item texts, in order; "⤓" marks an item with the
// download symbol.
QStringList menuLines(const QMenu& menu)
{
    // A title is a QWidgetAction and keeps its words in a QLabel, not in the action's text, so the
    // type of the action decides where to read. The label is used unchecked: a title built from
    // another widget needs a change here too.
    QStringList lines;
    for (QAction* action : menu.actions()) {
        if (auto* section = qobject_cast<QWidgetAction*>(action)) {
            lines << u"[%1]"_s.arg(qobject_cast<QLabel*>(section->defaultWidget())->text());
            EXPECT_FALSE(section->isEnabled()) << "a title cannot be picked";
        } else {
            lines << action->text() + (action->icon().isNull() ? u""_s : u" ⤓"_s);
        }
    }
    return lines;
}

// Matches the action's text exactly, so a name with an ampersand must be given as the menu holds
// it, “Klingon && Co”. Null when no item fits.
QAction* menuItem(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Bars over display 1 of 1440 × 900 points; a second display of 1920 × 1080 lies on its right,
// level with its top. Each bar's callbacks write to `log`.
class LanguageBarTest : public ::testing::Test
{
protected:
    LanguageBarTest()
    {
        screens->setDisplays({makeDisplay(1, QRect(0, 0, 1440, 900)), makeDisplay(2, QRect(1440, 0, 1920, 1080))});
        translator->supported = {lang(u"en"), lang(u"es"), lang(u"ca"), lang(u"fr")};
    }

    ~LanguageBarTest() override
    {
        // The order matters: the controller goes first, while the fakes it uses are still there,
        // then the frames run past the end of the fade, and last the event loop gets a turn for
        // what the fade left behind. 0.3 s is ample, as faded panels are already finished after
        // 0.2 s in the hiding test.
        controller.reset();
        frames->run(0.3);
        processEvents();
    }

    // A bar over a Spanish result translated into English.
    std::shared_ptr<LanguageBarViewModel> makeBar(Rect selection = Rect(100, 400, 600, 200),
                                                  std::uint32_t displayID = 1,
                                                  const std::shared_ptr<LanguagePackService>& languagePacks = nullptr,
                                                  const std::shared_ptr<platform::Translator>& using_ = nullptr,
                                                  Language source = lang(u"es"))
    {
        // Display ids double as positions in the list, one higher: id 2 reads entry 1. That holds
        // only while the constructor lists the displays in the order of their ids, starting at 1.
        const ScreenDescriptor screen = screens->displays()[displayID - 1].descriptor();
        // A null pack service or translator stands for the fixture's fake. The target is English
        // whatever the source, so a test that needs another sets it on the model. Both callbacks
        // hold `this`, so a model must not call back once the fixture is gone.
        return std::make_shared<LanguageBarViewModel>(
            SelectionResult{screen, selection}, std::move(source), lang(u"en"), languagePacks ? languagePacks : packs,
            using_ ? using_ : translator, nullptr, [this](const QString& text) { log << u"failed: "_s + text; },
            [this](const Language& target) { log << u"choose "_s + target.identifier(); });
    }

    // Dereferences the controller's view, so a bar has to be shown first.
    LanguageBarView& view() const { return *controller->view(); }

    // Members are built in the order they stand: the environment takes the frame clock, the packs
    // take the manual clock, and the controller takes the screens and the environment. Moving one
    // above what it is built from would hand over an empty pointer.
    std::shared_ptr<ManualFrameClock> frames = std::make_shared<ManualFrameClock>();
    ViewEnvironment environment{frames, platform::fixedMotionPreference(false)};
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::shared_ptr<FakeLanguagePackService> packs = std::make_shared<FakeLanguagePackService>(clock);
    std::shared_ptr<FakeTranslator> translator = std::make_shared<FakeTranslator>();
    std::unique_ptr<LanguageBarWindowController> controller =
        std::make_unique<LanguageBarWindowController>(screens, environment);
    QStringList log;
};

} // namespace

// The rule works on global points with y growing upwards, so “above” adds to y. A selection from
// 400 to 600 puts a bar 28 high at 606 when above it (600 + 6) and at 366 when below it (400 − 6 −
// 28). The result is then moved into the display, and a bar wider than the display is cut to its
// width.
TEST(LanguageBarPlacement, AboveWhenWideEnoughAndThereIsRoomElseBelowThenIntoTheDisplay)
{
    const Rect primary(0, 0, 1440, 900);
    const Rect right(1440, 0, 1920, 1080);
    const Rect under(0, -1080, 1920, 1080);
    const Size bar{220, 28};
    // The cases sit on the edges of the rule. A top at 866 gives 872 to 900, which just fits under
    // 900; a top at 900 leaves no room, so the bar goes below. “Wide enough” depends on the bar as
    // well: the same 300-wide selection has a 220-wide bar above it but a 1600-wide one below it.
    // With the selection at the display's bottom, 0 − 34 is pushed up to 0.
    const struct
    {
        const char* name;
        Rect selection;
        Rect display;
        Size size;
        Rect expected;
    } cases[] = {
        {"300 wide, room above: above, flush left", Rect(100, 400, 300, 200), primary, bar, Rect(100, 606, 220, 28)},
        {"291 wide: below, though there is room above", Rect(100, 400, 291, 200), primary, bar,
         Rect(100, 366, 220, 28)},
        {"wide, touching the display's top: below", Rect(100, 700, 600, 200), primary, bar, Rect(100, 666, 220, 28)},
        {"wide, the bar just fits above", Rect(100, 600, 600, 266), primary, bar, Rect(100, 872, 220, 28)},
        {"narrow, at the display's bottom: pushed up over it", Rect(100, 0, 200, 20), primary, bar,
         Rect(100, 0, 220, 28)},
        {"narrow, at the display's right edge: moved left", Rect(1300, 400, 140, 200), primary, bar,
         Rect(1220, 366, 220, 28)},
        {"wider than the display: cut to it, at its left edge", Rect(100, 400, 300, 200), primary, Size{1600, 28},
         Rect(0, 366, 1440, 28)},
        {"second display, at its left edge: above", Rect(1440, 500, 400, 100), right, bar, Rect(1440, 606, 220, 28)},
        {"second display, at its right edge: moved left on it", Rect(3300, 500, 60, 100), right, bar,
         Rect(3140, 466, 220, 28)},
        {"second display, top reaching beyond the primary's: above", Rect(1500, 900, 400, 100), right, bar,
         Rect(1500, 1006, 220, 28)},
        {"display under the primary, at its bottom: pushed up", Rect(50, -1080, 100, 30), under, bar,
         Rect(50, -1080, 220, 28)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageBarWindowController::frame(c.selection, c.display, c.size), c.expected) << c.name;
}

// Wherever the side panel's own rule puts it, the bar keeps clear of it and stays on the display;
// where the two did not meet, the bar keeps its own place.
TEST(LanguageBarPlacement, KeepsClearOfTheSidePanel)
{
    // Four displays, since the trouble differs with the space left: on the small ones the panel
    // takes up much of the room the bar could move to, and the one starting at x 1440 catches
    // arithmetic that assumes an origin of 0.
    const Rect laptop(0, 0, 1440, 900);
    const Rect small(0, 0, 800, 600);
    const Rect tiny(0, 0, 640, 480);
    const Rect right(1440, 0, 1920, 1080);
    const Size bar{220, 28};
    // Where a place is given, only x differs from the bar's own place, if anything does. For the
    // first case the own place is (0, 716), with 716 = 750 − 6 − 28, and the panel pushes it right
    // to 386; for the small selection at 300 it is pushed left to 178. Where no place is given,
    // the general checks in the loop have to hold all the same.
    const struct
    {
        const char* name;
        Rect selection;
        Rect display;
        double panelHeight;
        std::optional<Rect> expected; // where the bar must go, when it matters
    } cases[] = {
        {"wide, touching the top: below it, beside the panel below it", Rect(0, 750, 1440, 150), laptop, 300,
         Rect(386, 716, 220, 28)},
        {"wide, near the top, off the left edge", Rect(200, 700, 1100, 190), laptop, 120, Rect(586, 666, 220, 28)},
        {"wide, near the top, the panel short", Rect(0, 860, 1440, 40), laptop, 30, std::nullopt},
        {"wide, at the bottom: the panel above, the bar beside it", Rect(0, 0, 1440, 300), laptop, 300, std::nullopt},
        {"small, the panel on its right reaching below it", Rect(300, 400, 100, 20), laptop, 300,
         Rect(178, 366, 220, 28)},
        {"small, at the left edge", Rect(10, 400, 100, 20), laptop, 300, std::nullopt},
        {"small, at the right edge: the panel on its left", Rect(1300, 400, 140, 20), laptop, 300, std::nullopt},
        {"small, at the bottom", Rect(600, 0, 100, 20), laptop, 460, std::nullopt},
        {"small, at the top", Rect(600, 880, 100, 20), laptop, 460, std::nullopt},
        {"small display, wide near the top", Rect(0, 500, 800, 100), small, 300, std::nullopt},
        {"small display, in the middle", Rect(300, 250, 200, 100), small, 300, std::nullopt},
        {"small display, small at the left", Rect(0, 300, 60, 20), small, 460, std::nullopt},
        {"tiny display, wide at the top", Rect(0, 400, 640, 80), tiny, 200, std::nullopt},
        {"tiny display, small at the bottom left", Rect(0, 0, 80, 20), tiny, 300, std::nullopt},
        {"second display, wide at its top", Rect(1440, 900, 1920, 180), right, 300, std::nullopt},
        {"wide with room above: above, as without the panel", Rect(100, 400, 1240, 200), laptop, 300,
         Rect(100, 606, 220, 28)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The panel's frame comes from its real view model rather than from numbers written here,
        // so a change to the side panel's placement rule is tried against the bar at once.
        TranslationPanelViewModel model(
            SelectionResult{ScreenDescriptor{1, c.display, 1}, c.selection}, u"Reading"_s, [] {},
            std::make_shared<platform::ManualClock>());
        const Rect panel = model.panelFrame(c.panelHeight);
        const Rect placed = LanguageBarWindowController::frame(c.selection, c.display, bar, panel);
        EXPECT_FALSE(placed.intersects(panel))
            << ::testing::PrintToString(placed) << " covers the panel at " << ::testing::PrintToString(panel);
        // Clamping a rectangle that already lies inside the display leaves it as it is, so
        // equality here means that no part of the bar sticks out.
        EXPECT_EQ(Geometry::clamp(placed, c.display), placed)
            << ::testing::PrintToString(placed) << " leaves the display";
        EXPECT_EQ(placed.size, bar);
        if (c.expected)
            EXPECT_EQ(placed, *c.expected);
        // Asks the rule again without a panel. If that place was clear of the panel anyway, the
        // bar must not have moved from it: making way is for real overlaps only.
        if (!LanguageBarWindowController::frame(c.selection, c.display, bar).intersects(panel))
            EXPECT_EQ(placed, LanguageBarWindowController::frame(c.selection, c.display, bar));
    }
}

// The two windows on screen: a wide selection touching the display's top sends both below it. The
// bar makes way for the side panel when it shows, and again as the panel grows to its list or goes.
TEST(LanguageBarBesideTheSidePanel, TheBarStaysClearOfThePanelAsThePanelChanges)
{
    auto screens = std::make_shared<FakeScreens>();
    platform::Display primary;
    primary.id = 7;
    primary.screen = QGuiApplication::primaryScreen();
    primary.nativeGeometry = QRect(QPoint(0, 0), primary.screen->geometry().size());
    screens->setDisplays({primary});
    // Refers to the fake's own entry, whose frame is read below although only the id, the screen
    // and the native geometry were set above. The list must stay as it is while this reference is
    // in use.
    const platform::Display& display = screens->list.front();
    const Rect frame = display.frame;
    // A strip 120 high along the display's whole top edge: there is no room above it, so the panel
    // and the bar both have to find a place below.
    const Rect selection(frame.minX(), frame.maxY() - 120, frame.width(), 120);

    auto frames = std::make_shared<ManualFrameClock>(1000);
    const ViewEnvironment environment{frames, platform::fixedMotionPreference(false)};
    auto clock = std::make_shared<platform::ManualClock>();
    auto translator = std::make_shared<FakeTranslator>();
    TranslationPanelWindowController sidePanel(screens, environment);
    LanguageBarWindowController bar(screens, environment);
    // The side panel is declared before the bar and so destroyed after it, which keeps this
    // pointer good for as long as the bar lives.
    bar.keepClearOf(&sidePanel);

    auto panelModel = std::make_shared<TranslationPanelViewModel>(
        SelectionResult{display.descriptor(), selection}, u"Reading text…"_s, [] {}, clock);
    sidePanel.show(panelModel);
    auto barModel = std::make_shared<LanguageBarViewModel>(
        SelectionResult{display.descriptor(), selection}, lang(u"es"), lang(u"en"),
        std::make_shared<FakeLanguagePackService>(clock), translator, nullptr, [](const QString&) {},
        [](const Language&) {});
    bar.show(barModel);
    const QRect screen = primary.screen->geometry();
    // A failed ASSERT in here leaves the lambda, not the test, so the later stages still run. The
    // frames come from the two windows and are in Qt's coordinates, hence the comparison with the
    // screen's geometry rather than with the display's frame.
    const auto expectApart = [&](const char* when) {
        ASSERT_TRUE(sidePanel.panel() && bar.panel()) << when;
        const QRect panelWindow = sidePanel.panel()->frame();
        const QRect barWindow = bar.panel()->frame();
        EXPECT_FALSE(barWindow.intersects(panelWindow)) << when;
        EXPECT_TRUE(screen.contains(barWindow)) << when;
        EXPECT_TRUE(screen.contains(panelWindow)) << when;
    };
    expectApart("while the run reads");

    // Four paragraphs of about two lines each, to make the panel clearly taller than it was with
    // its one line of status.
    QList<TranslatedBlock> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.append(TranslatedBlock{TextBlock{{}, u"Texto %1"_s.arg(i)},
                                      u"A translated paragraph, long enough to take two lines in the panel %1"_s.arg(i),
                                      true});
    panelModel->showBlocks(blocks);
    processEvents();
    // The event loop is turned on both sides of the frames: before, for changes put off to a later
    // turn, and after, for whatever the animation has posted. The frames are compared only once
    // both have come to rest.
    frames->run(2);
    processEvents();
    expectApart("once the panel lists the translations");

    // Without the panel the bar takes its own place again.
    sidePanel.hide();
    processEvents();
    // The expected place is worked out afresh from the rule without a panel and the size the row
    // needs now, then taken from global points through display-local ones to Qt's. A bar still
    // standing aside for the hidden panel would differ in x.
    const QSize size = LanguageBarView::fittingSize(*barModel);
    const Rect own =
        LanguageBarWindowController::frame(selection, frame, Size{double(size.width()), double(size.height())});
    EXPECT_EQ(bar.panel()->frame(),
              platform::qtRectFromLocal(display, Geometry::displayLocalRect(own, frame)).toAlignedRect());
    frames->run(0.3);
    processEvents();
}

TEST_F(LanguageBarTest, ShowsBesideTheSelectionOnItsDisplayTakingClicksButNotTheKeyboard)
{
    // On display 2, whose top-left corner is at (1440, 0) in Qt's coordinates and whose frame's top
    // is level with the primary's (global y 900): the selection's top is 300 points down.
    const auto bar = makeBar(Rect(1540, 500, 400, 100), 2);
    controller->show(bar);
    OverlayPanel* panel = controller->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(controller->viewModel(), bar);

    // The bar's height depends on the font, so it is asked for instead of written down. The bar's
    // lower edge is at 300 − 6 = 294 in Qt's coordinates; were it 28 high, its y would be 266.
    const QSize size = LanguageBarView::fittingSize(*bar);
    EXPECT_EQ(panel->geometry(), QRect(1540, 300 - 6 - size.height(), size.width(), size.height()))
        << "above the selection, 6 points clear of it, flush with its left edge";
    EXPECT_EQ(panel->level(), OverlayPanel::floatingPanelLevel);
    EXPECT_TRUE(panel->isVisible());
    // Clicks and keys are checked apart: the panel must take the mouse for its menu to be of use,
    // while neither the window nor the view in it may take the keyboard from the program the user
    // is in.
    EXPECT_FALSE(panel->ignoresMouseEvents());
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(view().focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(view().geometry(), QRect(QPoint(), size));
}

TEST_F(LanguageBarTest, FollowsWhatTheRowShowsButNotTheMenusChoices)
{
    const auto bar = makeBar();
    controller->show(bar);
    OverlayPanel* panel = controller->panel();
    const QRect first = panel->geometry();
    // Above the selection: the bar grows to the right and keeps its bottom edge.
    const auto expectFitted = [&](const char* after) {
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge. A
        // bar at y 266 and 28 high has bottom() 293 and its edge at 294; one grown to 30 must then
        // start at 264.
        const QSize size = LanguageBarView::fittingSize(*bar);
        EXPECT_EQ(panel->geometry(), QRect(100, first.bottom() + 1 - size.height(), size.width(), size.height()))
            << after;
        EXPECT_EQ(view().size(), size) << after;
    };

    bar->setChoices({choice(u"ca", true), choice(u"fr", false)});
    processEvents();
    EXPECT_EQ(panel->geometry(), first) << "the choices alone move nothing";

    bar->setIsWorking(true);
    // Several properties may change in one go, so the window is fitted on a later turn of the
    // event loop. Before that turn its geometry has to be the old one.
    EXPECT_EQ(panel->geometry(), first) << "moved once the change is made, on a later turn";
    processEvents();
    EXPECT_GT(panel->width(), first.width()) << "the dots widen it";
    expectFitted("working");

    bar->setIsWorking(false);
    bar->setErrorText(u"French was not downloaded. You can try again."_s);
    processEvents();
    expectFitted("a failure");

    bar->setErrorText(std::nullopt);
    // This language is not among those the fake translator supports, which does not matter here:
    // only its name is used, to make the label long.
    bar->setTarget(lang(u"sr-Latn-BA"));
    processEvents();
    expectFitted("a long target name");
    EXPECT_GT(panel->width(), first.width());
}

TEST_F(LanguageBarTest, HidingOrReplacingClosesTheModelAndFadesTheWindowOut)
{
    const auto first = makeBar();
    controller->show(first);
    const QPointer<OverlayPanel> firstPanel = controller->panel();

    // The same model again keeps it open.
    controller->show(first);
    EXPECT_FALSE(first->isClosed());
    // Taken anew because showing a model, even the one already shown, may have put another panel
    // in place of the first. The QPointers let the end of the test see whether the widgets are
    // really gone.
    const QPointer<OverlayPanel> samePanel = controller->panel();

    const auto second = makeBar(Rect(200, 100, 300, 300));
    controller->show(second);
    EXPECT_TRUE(first->isClosed());
    EXPECT_FALSE(second->isClosed());
    ASSERT_TRUE(samePanel);
    // The replaced panel stays on the screen while it fades, so it has to let the mouse through at
    // once; otherwise it would catch clicks meant for what is under it.
    EXPECT_TRUE(samePanel->isFadingOut());
    EXPECT_TRUE(samePanel->ignoresMouseEvents());
    EXPECT_NE(controller->panel(), samePanel.data()) << "a panel is never reused";

    controller->hide();
    EXPECT_TRUE(second->isClosed());
    EXPECT_EQ(controller->panel(), nullptr);
    EXPECT_EQ(controller->viewModel(), nullptr);
    // A change after the bar went moves nothing; the panels go once faded.
    second->setIsWorking(true);
    // 0.2 s is enough for the fades to end. The panels are then deleted through deferred deletes,
    // which are sent by hand here since nothing else in the test delivers them.
    frames->run(0.2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(firstPanel);
    EXPECT_FALSE(samePanel);
    controller->hide(); // with none shown
}

TEST_F(LanguageBarTest, TheMenuHasATitledSectionForEachNonEmptyListAndPicksThroughTheModel)
{
    // The cases cover both lists filled, one of them empty, and none. An empty list has to leave
    // out its title too. The ampersand in the made-up name must come out doubled, since Qt takes a
    // single one in an action's text as the mark of a shortcut letter.
    const struct
    {
        const char* name;
        QList<LanguageChoice> choices;
        QStringList lines;
    } cases[] = {
        {"both",
         {choice(u"ca", true), choice(u"en", true), choice(u"fr", false),
          LanguageChoice{lang(u"tlh"), u"Klingon & Co"_s, false}},
         {u"[Downloaded]"_s, u"Catalan"_s, u"English"_s, u"[Download to use]"_s, u"French ⤓"_s, u"Klingon && Co ⤓"_s}},
        {"nothing downloaded", {choice(u"fr", false)}, {u"[Download to use]"_s, u"French ⤓"_s}},
        {"no choice at all", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bar = makeBar();
        bar->setChoices(c.choices);
        controller->show(bar);
        view().openMenu();
        // Even with no choices at all there is a menu object, only with nothing in it, so the last
        // case can read its lines like the others.
        ASSERT_NE(view().menu(), nullptr);
        EXPECT_EQ(menuLines(*view().menu()), c.lines);
        view().menu()->close();
    }

    // The current target is listed like any other; picking it changes nothing.
    const auto bar = controller->viewModel();
    // The loop's last bar is still shown and has no choices, so it is given new ones rather than
    // replaced.
    bar->setChoices({choice(u"ca", true), choice(u"en", true), choice(u"fr", false)});
    view().openMenu();
    menuItem(*view().menu(), u"English"_s)->trigger();
    EXPECT_TRUE(log.isEmpty());
    view().openMenu();
    menuItem(*view().menu(), u"Catalan"_s)->trigger();
    EXPECT_EQ(log, QStringList{u"choose ca"_s});
    EXPECT_EQ(bar->target(), lang(u"ca"));
    view().openMenu();
    menuItem(*view().menu(), u"French"_s)->trigger();
    // A language that still has to be downloaded does not become the target on being picked. It is
    // set as the download target and the bar goes to work, while a downloaded one, as Catalan
    // above, is chosen at once.
    EXPECT_EQ(bar->downloadTarget(), lang(u"fr"));
    EXPECT_TRUE(bar->isWorking());
}

// Right after the bar appears its choices are still being looked up: a click then opens the menu
// as soon as they arrive, and an open menu follows them.
TEST_F(LanguageBarTest, TheMenuOpensWhenItsChoicesArriveAndFollowsThem)
{
    const auto bar = makeBar();
    controller->show(bar);
    view().openMenu();
    // With no choices yet the request is only remembered: the menu object exists but stays hidden.
    // The next setChoices() opens it within the call, so no turn of the event loop is needed
    // before the check.
    EXPECT_FALSE(view().menu()->isVisible());
    bar->setChoices({choice(u"ca", true)});
    ASSERT_TRUE(view().menu()->isVisible());
    EXPECT_EQ(menuLines(*view().menu()), (QStringList{u"[Downloaded]"_s, u"Catalan"_s}));
    bar->setChoices({choice(u"ca", true), choice(u"fr", false)});
    EXPECT_EQ(menuLines(*view().menu()),
              (QStringList{u"[Downloaded]"_s, u"Catalan"_s, u"[Download to use]"_s, u"French ⤓"_s}));
    view().menu()->close();

    // A request the bar's work overtook is dropped.
    bar->setChoices({});
    view().openMenu();
    // Work that starts and ends again before the choices arrive has to cancel the remembered
    // click. Otherwise the menu would spring open long after the user asked for it.
    bar->setWorking(true);
    bar->setWorking(false);
    bar->setChoices({choice(u"ca", true)});
    EXPECT_FALSE(view().menu()->isVisible());
}

TEST_F(LanguageBarTest, WhileWorkingTheMenuStaysShutAndAFailureShowsOnlyAWarningWithItsText)
{
    const auto bar = makeBar();
    bar->setChoices({choice(u"ca", true)});
    controller->show(bar);
    view().openMenu();
    ASSERT_TRUE(view().menu()->isVisible());

    // Working from elsewhere (the side panel's download button) shuts the open menu.
    bar->setIsWorking(true);
    EXPECT_FALSE(view().menu()->isVisible());
    view().openMenu();
    EXPECT_FALSE(view().menu()->isVisible());
    bar->setErrorText(u"French was not downloaded. You can try again."_s);
    // The layout is worked out from the model alone, so it can be compared without waiting for the
    // window. Dots and warning are optional parts, and the ASSERT guards the dereferences below
    // it.
    LanguageBarView::Layout row = LanguageBarView::layout(*bar);
    ASSERT_TRUE(row.dots && row.warning);
    EXPECT_GT(row.dots->left(), row.menuLabel.right()) << "the dots come right after the menu";
    EXPECT_GT(row.warning->left(), row.dots->right()) << "and the warning after them";

    bar->setIsWorking(false);
    row = LanguageBarView::layout(*bar);
    EXPECT_FALSE(row.dots);
    ASSERT_TRUE(row.warning);
    // Lets the bar finish fading in before the pointer is placed on it.
    frames->run(0.3);
    processEvents();
    // The pointer resting on the warning shows its text, although the bar is never the active window.
    const QPoint onWarning = row.warning->center().toPoint();
    // Qt shows tooltips only in active windows unless a widget asks for more, and this window does
    // not accept focus. The check makes sure the tooltip below appears in just that situation.
    EXPECT_FALSE(view().window()->isActiveWindow());
    QTest::mouseMove(&view(), onWarning);
    EXPECT_TRUE(runUntil([] { return QToolTip::isVisible(); }));
    EXPECT_TRUE(QToolTip::text().contains(u"French was not downloaded. You can try again."_s))
        << QToolTip::text().toStdString();
    // The tooltip belongs to the application, not to the bar, so it is put away before it can be
    // taken for a later test's.
    QToolTip::hideText();

    view().openMenu();
    EXPECT_TRUE(view().menu()->isVisible()) << "open again once the work is done";
    view().menu()->close();
}

// Pack downloads from the bar, through the real translator on a folder of installed pairs and
// PackageKit on a private bus: a bar over English text, translated into Catalan (installed).
class LanguageBarDownload : public LanguageBarTest
{
protected:
    // The members, the translator among them, are built before this body runs, so the folder of
    // pairs is still empty when the translator is made. The pairs are found because the folder is
    // looked at later, first for the refresh below.
    LanguageBarDownload()
    {
        addMode(u"eng-cat"_s);
        // Plays the part of the package: once the installation is done, the pair's file is in the
        // folder, and a new look at it finds Spanish.
        packageKit.onInstalled = [this] { addMode(u"eng-spa"_s); };
        // The installation stays open until finishWaiting(), which gives a test time to look at
        // the bar in the middle of it.
        packageKit.install = FakePackageKit::Install::waits;
        // English is the source here and also makeBar's fixed target, so the target is changed to
        // Catalan before the bar is shown.
        bar = makeBar(Rect(100, 400, 600, 200), 1, languagePacks, apertium, lang(u"en"));
        bar->setTarget(lang(u"ca"));
        controller = std::make_unique<LanguageBarWindowController>(screens, environment);
        controller->show(bar);
        // The choices are waited for, so that each test starts with Catalan listed as downloaded.
        // A constructor cannot use ASSERT, so a timeout is only recorded here.
        const auto refreshed = start(bar->refresh({}));
        EXPECT_TRUE(runUntil([&] { return refreshed->has_value(); }));
    }

    ~LanguageBarDownload() override
    {
        // Runs before the members are destroyed. Letting go of the bar may cancel an installation,
        // and the 50 ms give its last messages time to pass while the private bus and the fake
        // PackageKit still exist. The condition is never true, so the whole time is waited. The
        // base class then finds the controller already reset, which does no harm.
        controller.reset();
        bar.reset();
        runUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    void addMode(const QString& name)
    {
        // The file stays empty: its name, such as eng-spa.mode, is what tells that the pair is
        // installed.
        QFile file(modes.filePath(name + u".mode"_s));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }

    std::shared_ptr<platform::Translator> makeTranslator()
    {
        platform::ApertiumOptions options;
        options.modesDirectory = modes.path();
        // Sends the translator's package requests to the private bus, where the fake answers, and
        // not to the machine's own PackageKit.
        options.packageKitBusAddress = bus.address();
        return platform::makeApertiumTranslator(options);
    }

    // The ASSERT leaves this helper only, so a missing item shows up in the caller as a wait that
    // runs out or a check that fails.
    void pick(const QString& item)
    {
        view().openMenu();
        QAction* action = menuItem(*view().menu(), item);
        ASSERT_NE(action, nullptr) << item.toStdString();
        action->trigger();
    }

    // Waits for exactly this many requests: if the count jumped from 0 to 2, waiting for 1 would
    // run out and fail.
    bool installing(int count)
    {
        return runUntil([&] { return packageKit.installCount() == count; });
    }

    // The order is needed: the fake PackageKit takes the bus's address, makeTranslator() reads
    // both the folder and the bus, and the pack service is built on the translator.
    QTemporaryDir modes;
    PrivateBus bus;
    FakePackageKit packageKit{bus.address()};
    std::shared_ptr<platform::Translator> apertium = makeTranslator();
    std::shared_ptr<LanguagePackService> languagePacks =
        std::make_shared<LiveLanguagePackService>(QList<platform::Duration>{}, apertium, clock);
    std::shared_ptr<LanguageBarViewModel> bar;
};

TEST_F(LanguageBarDownload, InstallsThePackOnceThenTranslatesIntoIt)
{
    ASSERT_EQ(bar->downloadedChoices(), QList<LanguageChoice>{choice(u"ca", true)});
    pick(u"Spanish"_s);
    ASSERT_TRUE(installing(1));
    EXPECT_TRUE(bar->packDownload().isRunning());

    // Nothing asks again while it runs: the menu is shut, the side panel's button is turned away,
    // and the window following the bar's new width starts nothing.
    view().openMenu();
    EXPECT_FALSE(view().menu()->isVisible());
    // Two more ways to ask for a download, past the shut menu: another language, and the one
    // already being installed. Neither may reach PackageKit.
    bar->select(choice(u"fr", false));
    bar->beginDownload(lang(u"es"));
    processEvents();
    EXPECT_EQ(packageKit.installCount(), 1);

    // Lets the installation end. The pair's file is written, the translator can then offer
    // Spanish, and only after that is the new target reported through `log`.
    packageKit.finishWaiting();
    ASSERT_TRUE(runUntil([&] { return !log.isEmpty(); }));
    EXPECT_EQ(log, QStringList{u"choose es"_s});
    EXPECT_EQ(bar->target(), lang(u"es"));
    EXPECT_EQ(bar->downloadTarget(), std::nullopt);
    EXPECT_TRUE(bar->downloadedChoices().contains(choice(u"es", true)));
    // Counted again at the end, because a request sent over the bus could have arrived after the
    // first count.
    EXPECT_EQ(packageKit.installCount(), 1);
    EXPECT_EQ(packageKit.calls.filter(u"InstallPackages"_s),
              QStringList{u"InstallPackages 2 "_s + FakePackageKit::engSpaID});
}

// While the pack installs, the bar says so and names the target it is for, its window fitted to the
// longer label; then it names the new target, never the old one in between.
TEST_F(LanguageBarDownload, WhileThePackInstallsTheBarNamesItsTarget)
{
    // Begins with the label now shown, so the list is not empty when the handler compares with its
    // last entry. A label is added only when it differs, since the model's signal also comes for
    // changes that leave the label alone.
    QStringList labels{LanguageBarView::menuLabelText(*bar)};
    QObject::connect(bar.get(), &LanguageBarViewModel::changed, bar.get(), [&] {
        if (const QString label = LanguageBarView::menuLabelText(*bar); label != labels.last())
            labels << label;
    });
    pick(u"Spanish"_s);
    ASSERT_TRUE(installing(1));
    // The window is fitted to the longer label on a later turn, so one is given before the sizes
    // are compared.
    processEvents();
    EXPECT_EQ(LanguageBarView::menuLabelText(*bar), u"Downloading Spanish"_s);
    EXPECT_TRUE(LanguageBarView::layout(*bar).dots);
    EXPECT_EQ(controller->panel()->size(), LanguageBarView::fittingSize(*bar)) << "the window fits the label";

    packageKit.finishWaiting();
    ASSERT_TRUE(runUntil([&] { return !log.isEmpty(); }));
    processEvents();
    EXPECT_EQ(log, QStringList{u"choose es"_s});
    // The whole sequence is compared, so a “Catalan” flashing up between the download and the new
    // target would show as a fourth entry.
    EXPECT_EQ(labels, (QStringList{u"Catalan"_s, u"Downloading Spanish"_s, u"Spanish"_s}));
    EXPECT_EQ(controller->panel()->size(), LanguageBarView::fittingSize(*bar));
}

TEST_F(LanguageBarDownload, AnotherPendingPairCancelsTheRunningInstallation)
{
    pick(u"Spanish"_s);
    ASSERT_TRUE(installing(1));

    // The fake must know the Galician package before it is asked for, so this comes ahead of the
    // new download target.
    packageKit.available = {FakePackageKit::enGlID};
    bar->setDownloadTarget(lang(u"gl"));
    // The order is part of the check: the running installation is cancelled first, and the second
    // request follows. Its package is read from the last call, as the first is still in the
    // record.
    ASSERT_TRUE(runUntil([&] { return packageKit.calls.contains(u"Cancel"_s); }));
    ASSERT_TRUE(installing(2)) << "the new pair's installation starts once the first has ended";
    EXPECT_EQ(packageKit.calls.filter(u"InstallPackages"_s).last(), u"InstallPackages 2 "_s + FakePackageKit::enGlID);
    EXPECT_TRUE(log.isEmpty()) << "the cancelled installation reports nothing";
}

TEST_F(LanguageBarDownload, AFailureShowsTheBarsFailureText)
{
    // Replaces the waiting set up by the fixture, and has to come before the pick that sends the
    // request.
    packageKit.install = FakePackageKit::Install::notAuthorized;
    pick(u"Spanish"_s);
    ASSERT_TRUE(runUntil([&] { return !log.isEmpty(); }));
    ASSERT_TRUE(bar->errorText());
    const QString text = *bar->errorText();
    // The text is checked at both ends: the reason first, and last the command with which the user
    // can install the pair by hand.
    EXPECT_TRUE(text.startsWith(u"Spanish was not downloaded. The system did not authorise the installation"_s))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(u"“sudo apt install apertium-eng-spa”."_s)) << text.toStdString();
    // The callback gets the very text the bar keeps, once, and no choice is reported beside it.
    // The target stays Catalan, so the result on the screen still matches the label.
    EXPECT_EQ(log, QStringList{u"failed: "_s + text});
    EXPECT_FALSE(bar->isWorking());
    EXPECT_EQ(bar->target(), lang(u"ca"));
    EXPECT_TRUE(LanguageBarView::layout(*bar).warning);
    EXPECT_EQ(LanguageBarView::menuLabelText(*bar), u"Catalan"_s) << "the old target again, beside the warning";
    EXPECT_FALSE(bar->packDownload().isRunning());
}

TEST_F(LanguageBarDownload, AHiddenBarCancelsItsInstallationAndNeverCallsBack)
{
    pick(u"Spanish"_s);
    ASSERT_TRUE(installing(1));
    // Hiding closes the model, and that cancels the installation. The fixture still holds the
    // model, so its target can be looked at afterwards.
    controller->hide();
    ASSERT_TRUE(runUntil([&] { return packageKit.calls.contains(u"Cancel"_s); }));
    // Even a transaction that finishes after all changes nothing of the bar.
    packageKit.finishWaiting();
    // That nothing happens can only be seen by waiting: the loop runs for the full 100 ms so that
    // a late answer would have its chance to write to `log`.
    runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(bar->target(), lang(u"ca"));
    EXPECT_EQ(packageKit.installCount(), 1);
}

TEST(LanguageBarInARun, AnotherTargetPickedFromTheMenuTranslatesTheSameParagraphsAgain)
{
    const QString spanish = u"Buenos días a todos"_s;
    // Declared before the harness, which fills it from the factory below, so the test can reach
    // the real bar and the controller outlives the run that uses it.
    std::shared_ptr<LanguageBarWindowController> bar;
    RunHarness run([&](RunHarness& harness) {
        bar = std::make_shared<LanguageBarWindowController>(
            harness.screens,
            ViewEnvironment{std::make_shared<ManualFrameClock>(), platform::fixedMotionPreference(false)});
        return bar;
    });
    run.translator->supported = {lang(u"es"), lang(u"en"), lang(u"ca")};
    // Both pairs count as installed, so picking Catalan goes straight to translating with no
    // download in between.
    run.packs->installed = {u"es>en"_s, u"es>ca"_s};
    // Makes the paragraph count as Spanish with high confidence, which settles the source of both
    // translations.
    run.languageIdentification->guesses[spanish] = {lang(u"es"), 0.95};
    run.toRecognizing(Rect(20, 170, 200, 100));
    run.read({TextLine{spanish, Rect(10, 10, 300, 24), 0.9f}});
    ASSERT_TRUE(run.reach(CaptureState::Kind::translating));
    run.settle();
    ASSERT_EQ(run.engine->calls.size(), 1u);
    // The engine's answers are given by hand, so the run stays in translating until this call and
    // the test can look at the state on either side of it.
    run.engine->calls[0].answer.complete(QStringList{u"Good morning everyone"_s});
    run.settle();
    ASSERT_EQ(run.state(), CaptureState::Kind::showingResult);
    ASSERT_TRUE(bar->view());
    // Noted before the pick, to show at the end that the new target used the paragraphs already
    // read.
    const auto ocrCalls = run.ocr->calls.size();

    bar->view()->openMenu();
    QAction* catalan = menuItem(*bar->view()->menu(), u"Catalan"_s);
    ASSERT_NE(catalan, nullptr) << menuLines(*bar->view()->menu()).join(u", "_s).toStdString();
    catalan->trigger();
    run.settle();
    ASSERT_EQ(run.engine->calls.size(), 2u);
    // The second call must carry the original Spanish text. Handing on the English result instead
    // would translate a translation.
    EXPECT_EQ(run.engine->calls[1].texts, QStringList{spanish});
    EXPECT_EQ(run.engine->calls[1].target, lang(u"ca"));
    EXPECT_TRUE(bar->viewModel()->isWorking());
    run.engine->calls[1].answer.complete(QStringList{u"Bon dia a tothom"_s});
    run.settle();

    ASSERT_EQ(run.state(), CaptureState::Kind::showingResult);
    const auto blocks = run.coordinator->resultOverlay()->blocks();
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].text, u"Bon dia a tothom"_s);
    EXPECT_EQ(run.ocr->calls.size(), ocrCalls) << "nothing was read again";
    EXPECT_EQ(bar->viewModel()->target(), lang(u"ca"));
    EXPECT_FALSE(bar->viewModel()->isWorking());
    EXPECT_EQ(run.bar->shows, 0) << "the real bar was shown, not the stand-in";
}
