#include "support/QtPrinting.h"
#include "overlays/SelectionWindowController.h"

#include "theme/FrameClock.h"
#include "capture/SelectionViewModel.h"
#include "overlays/OverlayPanel.h"
#include "overlays/SelectionOverlayView.h"
#include "platform/WindowLevels.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

// The selection layer on Qt's offscreen display, driven by synthesised mouse events.
class SelectionWindows : public ::testing::Test
{
protected:
    std::shared_ptr<ManualFrameClock> clock = std::make_shared<ManualFrameClock>();
    std::shared_ptr<platform::Screens> screens = platform::makeQtScreens();
    SelectionWindowController controller{screens, ViewEnvironment{clock, platform::fixedMotionPreference(false)}};
    std::vector<std::shared_ptr<SelectionViewModel>> models;
    std::vector<ScreenDescriptor> descriptors;
    std::vector<SelectionOutcome> outcomes;

    void present()
    {
        controller.present([this](const ScreenDescriptor& screen) {
            descriptors.push_back(screen);
            QImage frozen(int(screen.frame.width()), int(screen.frame.height()), QImage::Format_RGB32);
            frozen.fill(Qt::gray);
            models.push_back(std::make_shared<SelectionViewModel>(
                screen, frozen, QList<Rect>{}, 0.22, true, [this](SelectionOutcome o) { outcomes.push_back(o); }, [] {},
                [](bool) {}, [] {}));
            return models.back();
        });
    }

    QWidget* eventView() const { return controller.panels().front()->content(); }

    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, eventView()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(eventView(), &event);
    }

    void TearDown() override
    {
        controller.dismiss();
        clock->run(0.2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

TEST_F(SelectionWindows, PresentsOneSelectionAndOneCompanionPanelPerDisplay)
{
    present();
    const auto displays = screens->displays();
    ASSERT_EQ(descriptors.size(), displays.size());
    EXPECT_EQ(descriptors.front(), displays.front().descriptor());
    const auto panels = controller.panels();
    ASSERT_EQ(panels.size(), 2);
    EXPECT_EQ(panels[0]->level(), OverlayPanel::selectionLevel);
    EXPECT_FALSE(panels[0]->ignoresMouseEvents());
    const Rect& frame = displays.front().frame;
    EXPECT_EQ(QRectF(panels[0]->geometry()),
              platform::qtRectFromLocal(displays.front(), Rect(0, 0, frame.width(), frame.height())));
    EXPECT_EQ(panels[1]->level(), OverlayPanel::pointerCompanionLevel);
    EXPECT_TRUE(panels[1]->ignoresMouseEvents());

    // Presenting again fades the old panels out while the new ones are up.
    QPointer<OverlayPanel> old = panels[0];
    present();
    EXPECT_EQ(controller.panels().size(), 2);
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->isFadingOut());
}

// Qt's top-left widget points reach the model as event points from the display's bottom-left;
// the cursor follows the model's state.
TEST_F(SelectionWindows, HandsTheDragToTheModelInEventPoints)
{
    present();
    const double height = descriptors.front().frame.height();
    EXPECT_EQ(eventView()->cursor().shape(), Qt::CrossCursor);
    send(QEvent::MouseButtonPress, {10, 20}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, {60, 45}, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, {110, 70}, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {110, 70}, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(models.front()->holeRect(), Rect(10, 20, 100, 50));
    EXPECT_EQ(outcomes.front().selection()->rectInScreenPoints, Rect(10, height - 70, 100, 50));

    // Once the run has placed the eye, the cursor is a hand over it and an arrow elsewhere.
    models.front()->setStatus(SelectionViewModel::Status::finished);
    models.front()->layoutControls();
    const Rect eye = *models.front()->peekButtonRect();
    send(QEvent::MouseMove, {eye.midX(), eye.midY()}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(eventView()->cursor().shape(), Qt::PointingHandCursor);
    send(QEvent::MouseMove, {300, 300}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(eventView()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(SelectionWindows, RightClickCancelsAndScrollingStopsHere)
{
    present();
    QWheelEvent wheel({50, 50}, {50, 50}, {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    wheel.ignore();
    QApplication::sendEvent(eventView(), &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    send(QEvent::MouseButtonPress, {50, 50}, Qt::RightButton, Qt::RightButton);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes.front().isCancelled());
}

// Dismissing empties the list at once; the panels go on a later turn of the event loop, and a
// second dismissal does nothing.
TEST_F(SelectionWindows, DismissReleasesThePanelsLater)
{
    present();
    QList<QPointer<OverlayPanel>> panels;
    for (OverlayPanel* p : controller.panels())
        panels.append(p);
    controller.dismiss();
    controller.dismiss();
    EXPECT_TRUE(controller.panels().isEmpty());
    clock->run(0.2);
    for (const auto& p : panels) {
        ASSERT_TRUE(p);
        EXPECT_FALSE(p->isVisible());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& p : panels)
        EXPECT_TRUE(p.isNull());
}

namespace {

// Qt's displays, and a pointer the test moves. A platform that does not tell where the pointer is
// knows only where it was last seen over one of our windows (Wayland), until a window of ours gets it.
class MovingPointer final : public platform::Screens
{
public:
    std::shared_ptr<platform::Screens> qt = platform::makeQtScreens();
    Point lastSeen;
    bool tellsWhereItIs = true;

    std::vector<platform::Display> displays() const override { return qt->displays(); }
    Point pointerLocation() const override { return lastSeen; }
    std::optional<Point> currentPointerLocation() const override
    {
        return tellsWhereItIs ? std::optional(lastSeen) : std::nullopt;
    }
};

// The geometry a window has when it is first shown.
class FirstShow final : public QObject
{
public:
    std::optional<QRect> geometry;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !geometry)
            geometry = static_cast<QWidget*>(watched)->geometry();
        return false;
    }
};

} // namespace

// Two runs, the pointer moved between them: in each the companion first shows where the pointer is
// then, centred 18 pt right of and 20 pt below it, never where it was in the run before.
TEST(SelectionCompanion, FirstShowsWhereThePointerIsInEachRun)
{
    const struct
    {
        const char* name;
        bool tellsWhereItIs;
    } cases[] = {{"the platform tells where the pointer is", true},
                 {"the platform knows only where it was last seen", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<ManualFrameClock>();
        auto screens = std::make_shared<MovingPointer>();
        screens->tellsWhereItIs = c.tellsWhereItIs;
        SelectionWindowController controller(screens, ViewEnvironment{clock, platform::fixedMotionPreference(false)});
        const platform::Display display = screens->displays().front();
        const Rect& frame = display.frame;
        const auto global = [&](QPointF local) { return Point{frame.minX() + local.x(), frame.maxY() - local.y()}; };

        for (const QPointF pointer : {QPointF(120, 140), QPointF(400, 300)}) {
            // Where the pointer was last seen stays where it was unless the platform tells.
            if (c.tellsWhereItIs || pointer == QPointF(120, 140))
                screens->lastSeen = global(pointer);
            FirstShow companion;
            controller.present([&](const ScreenDescriptor& screen) {
                QImage frozen(int(screen.frame.width()), int(screen.frame.height()), QImage::Format_RGB32);
                frozen.fill(Qt::gray);
                return std::make_shared<SelectionViewModel>(
                    screen, frozen, QList<Rect>{}, 0.22, true, [](SelectionOutcome) {}, [] {}, [](bool) {}, [] {});
            });
            ASSERT_EQ(controller.panels().size(), 2);
            controller.panels()[1]->installEventFilter(&companion);
            // The window under the pointer hears of it as it appears there.
            QWidget* view = controller.panels()[0]->content();
            QEnterEvent enter(pointer, pointer, view->mapToGlobal(pointer));
            QApplication::sendEvent(view, &enter);
            clock->run(0.1);

            ASSERT_TRUE(companion.geometry);
            const QPointF expected = platform::qtPointFromLocal(display, Point{pointer.x() + 18, pointer.y() + 20});
            EXPECT_NEAR(QRectF(*companion.geometry).center().x(), expected.x(), 1) << pointer.x();
            EXPECT_NEAR(QRectF(*companion.geometry).center().y(), expected.y(), 1) << pointer.y();
            controller.dismiss();
            clock->run(0.2);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

namespace {

// Where windows cannot be placed (Wayland), the selection panel is its display's surface.
class SelectionOnSurfaces : public SelectionWindows
{
protected:
    SelectionOnSurfaces() { platform::setPlacesWindowsForTesting(false); }
    ~SelectionOnSurfaces() override { platform::setPlacesWindowsForTesting(std::nullopt); }
};

// Counts the paints a widget receives.
class PaintCounter final : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

// A result left on a display surface, its corner controls shown and other panels drawn over it:
// once everything has come to rest, nothing paints again. Each paint there draws the whole display.
TEST_F(SelectionOnSurfaces, AResultAtRestIsNotPaintedAgain)
{
    present();
    OverlayPanel* surface = controller.panels().front();
    ASSERT_EQ(surface->placement(), OverlayPanel::Placement::displaySurface);
    send(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, {300, 200}, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {300, 200}, Qt::LeftButton, Qt::NoButton);
    models.front()->setStatus(SelectionViewModel::Status::finished);
    models.front()->layoutControls();
    ASSERT_TRUE(models.front()->peekButtonRect().has_value());

    // The result and a panel on the surface, over the corner controls.
    const QRect display = surface->frame();
    auto* result = new OverlayPanel(display, OverlayPanel::resultLevel,
                                    ViewEnvironment{clock, platform::fixedMotionPreference(false)});
    result->setContent(new QWidget);
    result->orderFront();
    const Rect eye = *models.front()->peekButtonRect();
    auto* bar = new OverlayPanel(QRectF(display.topLeft() + QPointF(eye.minX() - 20, eye.minY() - 5), QSizeF(60, 30)),
                                 OverlayPanel::floatingPanelLevel,
                                 ViewEnvironment{clock, platform::fixedMotionPreference(false)});
    bar->setContent(new QWidget);
    bar->orderFront();
    ASSERT_EQ(bar->parentWidget(), surface);

    auto* overlay = eventView()->findChild<SelectionOverlayView*>();
    ASSERT_NE(overlay, nullptr);
    PaintCounter counter;
    overlay->installEventFilter(&counter);
    const auto turns = [&](int count) {
        for (int turn = 0; turn < count; ++turn) {
            clock->advance(1.0 / 60);
            QCoreApplication::processEvents();
        }
    };
    turns(120);
    ASSERT_GT(counter.paints, 0) << "the surface was never painted";
    // Something over the controls draws again, as a panel does when its content changes.
    bar->content()->update();
    turns(30);
    counter.paints = 0;
    turns(30);
    EXPECT_EQ(counter.paints, 0);
    delete bar;
    delete result;
}
