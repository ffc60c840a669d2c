// The settings window as the window manager frames it, on the Xvfb display: at scale 1 the display
// is tall enough for the whole form, at scale 2 (half as many points) it is not.

#include "windows/SettingsTesting.h"
#include "windows/SettingsView.h"
#include "windows/SettingsWindowController.h"

#include "support/AsyncTesting.h"
#include "theme/ApplicationWindow.h"
#include "x11/XTesting.h"

#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

// Title bar included, the window lies within the display's available area; a form taller than the
// display allows scrolls instead of reaching past it.
TEST(SettingsWindowX11, FitsTheDisplayWithItsTitleBar)
{
    SettingsFixture fixture;
    SettingsWindowController controller(fixture.makeModel(), fixture.shortcuts,
                                        ViewEnvironment{std::make_shared<ManualFrameClock>(), nullptr});
    controller.show();
    QWidget* window = controller.window();
    ASSERT_TRUE(runUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    const xcb_window_t client = xcb_window_t(window->winId());
    // Once the window manager has put its frame around the window.
    ASSERT_TRUE(runUntil([&] { return windowManagerFrame(client).height() > window->height() * testScaleFactor(); }));

    const QScreen* screen = window->screen();
    ASSERT_NE(screen, nullptr);
    const double scale = testScaleFactor();
    const QRect available = screen->availableGeometry();
    const QRect availablePixels(int(std::round(available.x() * scale)), int(std::round(available.y() * scale)),
                                int(std::round(available.width() * scale)),
                                int(std::round(available.height() * scale)));
    const QRect frame = windowManagerFrame(client);
    EXPECT_TRUE(availablePixels.contains(frame))
        << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "×" << frame.height() << " on "
        << availablePixels.width() << "×" << availablePixels.height();

    const int form = controller.view()->layout()->totalHeightForWidth(SettingsView::width);
    const bool fits = form + decorationAllowance <= available.height();
    EXPECT_EQ(fits, scale < 1.5) << "the display at scale 2 must be too short for the form";
    auto* scroll = window->findChild<QScrollArea*>(u"SettingsScroll"_s);
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), !fits);
    EXPECT_EQ(window->height(), fits ? form : available.height() - decorationAllowance);
}
