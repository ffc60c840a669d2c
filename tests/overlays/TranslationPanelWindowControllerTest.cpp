#include "support/QtPrinting.h"
#include "overlays/TranslationPanelWindowController.h"

#include "theme/FrameClock.h"
#include "theme/KorvaneButton.h"
#include "capture/TranslationPanelViewModel.h"
#include "fakes/FakeScreens.h"
#include "overlays/OverlayPanel.h"
#include "overlays/TranslationPanelView.h"
#include "support/AsyncTesting.h"
#include "support/MouseTesting.h"
#include "support/SignalCounting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

using Content = TranslationPanelViewModel::Content;
using Item = TranslationPanelViewModel::Item;

class PanelWindow : public ::testing::Test
{
protected:
    PanelWindow()
    {
        QScreen* primary = QGuiApplication::primaryScreen();
        platform::Display display;
        display.id = 7;
        display.screen = primary;
        display.nativeGeometry = QRect(QPoint(0, 0), primary->geometry().size());
        screens->setDisplays({display});
    }

    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::shared_ptr<ManualFrameClock> frames = std::make_shared<ManualFrameClock>(1000);
    ViewEnvironment environment{frames, platform::fixedMotionPreference(false)};
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    TranslationPanelWindowController controller{screens, environment};
    int closes = 0;

    const platform::Display& display() const { return screens->list.front(); }

    // A selection in the display's top-left quarter, so the panel goes to its right.
    std::shared_ptr<TranslationPanelViewModel> makeModel(std::function<void()> onClose = {})
    {
        const Rect frame = display().frame;
        const Rect local(60, 80, 200, 120);
        if (!onClose)
            onClose = [this] { ++closes; };
        return std::make_shared<TranslationPanelViewModel>(
            SelectionResult{display().descriptor(), Geometry::globalRect(local, frame)}, u"Capturing…"_s,
            std::move(onClose), clock);
    }

    // Where the model puts the window for what its content measures now, in Qt's coordinates.
    QRect expectedGeometry(TranslationPanelViewModel& model)
    {
        const double height = TranslationPanelView(controller.viewModel(), environment, true).fittingHeight();
        const Rect frame = model.panelFrame(height);
        return platform::qtRectFromLocal(display(), Geometry::displayLocalRect(frame, display().frame)).toAlignedRect();
    }

    static QList<Item> items(int count)
    {
        QList<Item> list;
        for (int i = 0; i < count; ++i)
            list.append({i, u"Translation %1 of a paragraph that takes two lines in the panel."_s.arg(i),
                         u"Original %1"_s.arg(i)});
        return list;
    }
};

} // namespace

// The panel opens beside the selection at the floating level, its arrow towards the selection,
// fading in, taking the mouse but not the keyboard.
TEST_F(PanelWindow, ShowsBesideTheSelectionAtTheModelsFrame)
{
    const auto model = makeModel();
    controller.show(model);
    OverlayPanel* panel = controller.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->level(), OverlayPanel::floatingPanelLevel);
    EXPECT_FALSE(panel->ignoresMouseEvents());
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(model->arrowEdge(), Geometry::ArrowEdge::left);
    EXPECT_EQ(panel->geometry(), expectedGeometry(*model));
    // Right of the selection: the arrow's tip 12 pt from the selection's right edge, at x 60 + 200 + 4.
    EXPECT_EQ(panel->geometry().left(), 264);
    EXPECT_EQ(panel->geometry().width(), 388);
    EXPECT_LT(panel->windowOpacity(), 1);
    frames->run(0.2);
    EXPECT_EQ(panel->windowOpacity(), 1);
    EXPECT_EQ(controller.viewModel(), model);
}

// A change of content is measured and placed once on a later turn: the window glides to the model's
// new frame. Changes made together make one relayout; the copy badge makes none.
TEST_F(PanelWindow, RelayoutFollowsContentOncePerBurst)
{
    const auto model = makeModel();
    controller.show(model);
    frames->run(0.2);
    const QRect progress = controller.panel()->geometry();
    const auto relayouts = countEmissions(&controller, &TranslationPanelWindowController::relaidOut);

    model->setContent(Content::message(u"Language not downloaded"_s, u"Download the pair to translate."_s));
    model->setMessageAction(TranslationPanelViewModel::MessageAction{u"Download"_s, u"Downloading…"_s, false});
    EXPECT_EQ(controller.panel()->geometry(), progress); // not inside the change
    processEvents();
    EXPECT_EQ(*relayouts, 1);

    model->setContent(Content::items(items(3)));
    processEvents();
    EXPECT_EQ(*relayouts, 2);
    frames->run(1);
    const QRect list = controller.panel()->geometry();
    EXPECT_EQ(list, expectedGeometry(*model));
    EXPECT_GT(list.height(), progress.height());

    model->showCopied(std::chrono::milliseconds(1500));
    clock->advance(std::chrono::milliseconds(1500));
    processEvents();
    EXPECT_FALSE(model->showsCopied());
    EXPECT_EQ(*relayouts, 2);

    // A long list is capped at 460 pt and scrolls inside.
    model->setContent(Content::items(items(40)));
    processEvents();
    frames->run(2);
    EXPECT_EQ(controller.panel()->geometry().height(), 460);
}

// Pressing the message button relayouts once; the end of the work relayouts again.
TEST_F(PanelWindow, MessageButtonRelayoutsOnPressAndOnEnd)
{
    const auto model = makeModel();
    int actions = 0;
    model->setOnMessageAction([&] { ++actions; });
    model->setContent(Content::message(u"Language not downloaded"_s, u"Download the pair to translate."_s));
    model->setMessageAction(TranslationPanelViewModel::MessageAction{u"Download"_s, u"Downloading…"_s, false});
    controller.show(model);
    frames->run(0.2);
    const auto relayouts = countEmissions(&controller, &TranslationPanelWindowController::relaidOut);
    auto* view = static_cast<TranslationPanelView*>(controller.panel()->content());
    click(view->messageButton());
    processEvents();
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(*relayouts, 1);
    model->finishMessageAction(u"The pair was not downloaded. You can try again, once you are online again."_s);
    processEvents();
    EXPECT_EQ(*relayouts, 2);
    frames->run(1);
    EXPECT_EQ(controller.panel()->geometry(), expectedGeometry(*model));
}

// After hide() the old model moves nothing; two shows leave one panel, for the second model.
TEST_F(PanelWindow, HideAndReplaceLetGoOfTheOldModel)
{
    const auto first = makeModel();
    controller.show(first);
    QPointer<OverlayPanel> firstPanel = controller.panel();
    const auto second = makeModel();
    controller.show(second);
    ASSERT_NE(controller.panel(), firstPanel.data());
    EXPECT_EQ(controller.viewModel(), second);
    EXPECT_TRUE(firstPanel->isFadingOut());
    EXPECT_TRUE(firstPanel->ignoresMouseEvents());
    frames->run(0.3);
    processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstPanel.isNull());

    const auto relayouts = countEmissions(&controller, &TranslationPanelWindowController::relaidOut);
    first->setContent(Content::items(items(3)));
    processEvents();
    EXPECT_EQ(*relayouts, 0);

    QPointer<OverlayPanel> secondPanel = controller.panel();
    const QRect placed = secondPanel->geometry();
    controller.hide();
    EXPECT_EQ(controller.panel(), nullptr);
    EXPECT_EQ(controller.viewModel(), nullptr);
    second->setContent(Content::items(items(3)));
    processEvents();
    EXPECT_EQ(*relayouts, 0);
    if (secondPanel)
        EXPECT_EQ(secondPanel->geometry(), placed);
    controller.hide();
    EXPECT_EQ(controller.viewModel(), nullptr);
}

// The close click ends the run from inside the button's own handler: the panel fades and is
// released on a later turn, and nothing touches it after.
TEST_F(PanelWindow, ClosingFromItsOwnClickIsSafe)
{
    auto model = makeModel([this] {
        ++closes;
        controller.hide();
    });
    controller.show(model);
    frames->run(0.2);
    QPointer<OverlayPanel> panel = controller.panel();
    auto* view = static_cast<TranslationPanelView*>(panel->content());
    model.reset(); // the run lets go of it as well
    click(view->closeButton());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(controller.panel(), nullptr);
    frames->run(0.3);
    processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(panel.isNull());
}

// A display that went away gets no panel.
TEST_F(PanelWindow, NoPanelWithoutTheSelectionsDisplay)
{
    const auto model = makeModel();
    screens->list.clear();
    controller.show(model);
    EXPECT_EQ(controller.panel(), nullptr);
}
