/*
 * Checks where the floating panel's window sits, how it follows its content, and when it may
 * appear. Expanding and hiding are coroutines, so a test starts one and turns the event loop until
 * its result is there, then compares the window with a frame worked out from the display.
 */
#include "overlays/StatusPanel.h"

#include "platform/ScreenCapture.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;

namespace {

// The floating panel on Qt's offscreen display, with a plain 300 × 80 widget as its expanded view
// and without fades.
class FloatingStatusPanelTest : public ::testing::Test
{
protected:
    // Set when the panel asks for its expanded view, so a test can resize the very widget on show.
    QPointer<QWidget> expanded;
    std::unique_ptr<StatusPanel> panel =
        makeFloatingStatusPanel({[this] {
                                     expanded = new QWidget;
                                     expanded->setFixedSize(300, 80);
                                     return expanded.data();
                                 },
                                 [] { return new QWidget; }, [] { return new QWidget; }},
                                1003, 0);
    platform::Display display = platform::makeQtScreens()->displays().front();

    void run(QCoro::Task<void> task)
    {
        auto done = start(std::move(task));
        ASSERT_TRUE(runUntil([&] { return done->has_value(); }));
    }

    // Centred across the display, 8 below its top: a window 328 wide on a screen 800 wide starts
    // at x 236.
    QRect expectedFrame(QSize size) const
    {
        const QRect screen = display.screen->geometry();
        return {screen.x() + (screen.width() - size.width()) / 2, screen.y() + 8, size.width(), size.height()};
    }
};

TEST_F(FloatingStatusPanelTest, FloatsAtTheTopCentreAndFollowsItsContent)
{
    EXPECT_EQ(panel->window(), nullptr);
    EXPECT_FALSE(panel->hasCameraCutout(display));
    run(panel->expand(display));
    QWidget* window = panel->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::BypassWindowManagerHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // The panel adds 28 to the width and 22 to the height, so 300 × 80 becomes 328 × 102.
    EXPECT_EQ(window->geometry(), expectedFrame(QSize(300 + 28, 80 + 22)));

    // The history grows: the panel grows with it and stays centred.
    expanded->setFixedSize(360, 200);
    ASSERT_TRUE(runUntil([&] { return window->height() == 200 + 22; }));
    EXPECT_EQ(window->geometry(), expectedFrame(QSize(360 + 28, 200 + 22)));

    run(panel->hide());
    EXPECT_FALSE(window->isVisible());
    // The widget may outlive closeWindow() until deferred deletes are delivered, which is done by
    // hand below.
    QPointer<QWidget> closed = window;
    panel->closeWindow();
    EXPECT_EQ(panel->window(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(closed, nullptr);
}

TEST_F(FloatingStatusPanelTest, WaitsForAScreenGrabToEndBeforeShowing)
{
    // One shield serves the whole process, so this needs its matching lower().
    platform::GrabShield::instance().raise();
    auto shown = start(panel->expand(display));
    processEvents();
    EXPECT_FALSE(shown->has_value());
    EXPECT_TRUE(panel->window() == nullptr || !panel->window()->isVisible());

    platform::GrabShield::instance().lower();
    ASSERT_TRUE(runUntil([&] { return shown->has_value(); }));
    ASSERT_NE(panel->window(), nullptr);
    EXPECT_TRUE(panel->window()->isVisible());
}

} // namespace
