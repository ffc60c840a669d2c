/*
 * Checks that the application's own status panel stays out of full-screen captures, whichever of
 * the two starts first. Each test builds a fixture that shares one set of screens with a capture
 * service and holds a panel in a single marker colour, then counts marker pixels in the captured
 * images. Tasks are launched with start(), which hands back a result that may still be empty, so a
 * test can look at the state between two steps before runUntil() waits for the end.
 */
#include "support/QtPrinting.h"
#include "capture/LiveScreenCaptureService.h"

#include "services/LivePermissionService.h"
#include "overlays/StatusPanel.h"
#include "platform/Workspace.h"
#include "platform/x11/X11Backend.h"
#include "support/AsyncTesting.h"
#include "x11/XTesting.h"

#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

// countPixels matches this colour exactly, so a panel blended with what lies behind it would not
// be counted.
const QColor magenta(0xff, 0x00, 0xff);

// The floating status panel with a plain magenta view, without fades, and a full-screen capture.
struct PanelAndCapture
{
    // Declared before capture, whose initialiser uses this pointer: members are initialised in
    // declaration order.
    std::shared_ptr<platform::Screens> screens = platform::makeQtScreens();
    LiveScreenCaptureService capture{std::make_shared<LivePermissionService>(platform::makeXdgWorkspace()), screens,
                                     platform::makeX11ScreenGrabber()};
    std::unique_ptr<StatusPanel> panel = makeFloatingStatusPanel({[] {
                                                                      auto* view = new QWidget;
                                                                      view->setFixedSize(200, 60);
                                                                      // A plain child widget does not paint its palette's
                                                                      // background by itself; without this the view would
                                                                      // add no magenta and a count of zero would prove
                                                                      // nothing.
                                                                      view->setAutoFillBackground(true);
                                                                      QPalette palette;
                                                                      palette.setColor(QPalette::Window, magenta);
                                                                      view->setPalette(palette);
                                                                      return view;
                                                                  },
                                                                  {},
                                                                  {}},
                                                                 1003, 0);

    qsizetype magentaPixels(const DisplayImages& images) const
    {
        qsizetype count = 0;
        for (const auto& [id, image] : images)
            count += countPixels(image, magenta);
        return count;
    }
};

template <typename T> std::shared_ptr<std::optional<T>> awaited(QCoro::Task<T> task)
{
    auto result = start(std::move(task));
    // A timeout only records a failure; the result is then handed back still empty.
    EXPECT_TRUE(runUntil([&] { return result->has_value(); }));
    return result;
}

} // namespace

// Shown just before the screen is frozen, before its first expose: it is still left out.
TEST(StatusPanelX11, PanelShownAsTheCaptureStartsIsNotInTheImage)
{
    PanelAndCapture s;
    const platform::Display display = s.screens->displays().front();
    auto shown = start(s.panel->expand(display));
    // With no capture running, expand finishes inside start().
    ASSERT_TRUE(shown->has_value());
    ASSERT_TRUE(s.panel->window()->isVisible());

    const auto frozen = awaited(s.capture.captureAllDisplays({}));
    // The outer optional says the task ended, the inner one that the capture succeeded; ***frozen
    // goes through the pointer and both of them to the images.
    ASSERT_TRUE(frozen->has_value() && (*frozen)->has_value());
    EXPECT_EQ(s.magentaPixels(***frozen), 0);

    // It comes back afterwards, in its place.
    ASSERT_TRUE(runUntil([&] { return s.panel->window()->windowHandle()->isExposed(); }));
    // Unlike the first capture, this one starts with the panel already exposed.
    const auto later = awaited(s.capture.captureAllDisplays({}));
    EXPECT_EQ(s.magentaPixels(***later), 0);
    ASSERT_TRUE(runUntil([&] { return s.panel->window()->windowHandle()->isExposed(); }));
}

// Asked to show while a capture has our windows off the screen, it waits for the capture to end.
TEST(StatusPanelX11, PanelAskedToShowDuringACaptureWaitsForIt)
{
    PanelAndCapture s;
    const platform::Display display = s.screens->displays().front();
    auto frozen = start(s.capture.captureAllDisplays({}));
    ASSERT_FALSE(frozen->has_value()); // our windows are off the screen while the others redraw
    auto shown = start(s.panel->expand(display));
    EXPECT_FALSE(shown->has_value());

    ASSERT_TRUE(runUntil([&] { return frozen->has_value(); }));
    ASSERT_TRUE(frozen->value().has_value());
    EXPECT_EQ(s.magentaPixels(***frozen), 0);
    ASSERT_TRUE(runUntil([&] { return shown->has_value(); }));
    EXPECT_TRUE(s.panel->window()->isVisible());
}
