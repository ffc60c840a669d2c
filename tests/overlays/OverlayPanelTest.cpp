#include "support/QtPrinting.h"
#include "overlays/OverlayPanel.h"

#include "theme/FrameClock.h"
#include "support/SignalCounting.h"

#include <QPointer>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;

namespace {

class Panel : public ::testing::Test
{
protected:
    std::shared_ptr<ManualFrameClock> clock = std::make_shared<ManualFrameClock>();
    ViewEnvironment environment{clock, platform::fixedMotionPreference(false)};
    OverlayPanel panel{QRectF(10, 10, 200, 100), OverlayPanel::resultLevel, environment};
};

} // namespace

// Offscreen windows can be translucent, as under a compositing manager.
TEST_F(Panel, FadesInFromTransparentWithoutTakingFocus)
{
    ASSERT_TRUE(panel.isComposited());
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    panel.fadeIn(0.18);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.windowOpacity(), 0);
    clock->advance(0.09);
    // Half way through an ease-out (the curve through (0, 0), (0.58, 1)) the fade is at 0.685.
    EXPECT_NEAR(panel.windowOpacity(), 0.685, 1e-2);
    clock->advance(0.09);
    EXPECT_EQ(panel.windowOpacity(), 1);
    EXPECT_FALSE(panel.ignoresMouseEvents());
}

// A fading panel takes no click; at the end it is off screen but still there, and a second
// fade-out changes nothing.
TEST_F(Panel, FadeOutIgnoresTheMouseAtOnceAndOrdersOutAtTheEnd)
{
    panel.fadeIn(0.18);
    clock->run(0.2);
    const auto faded = countEmissions(&panel, &OverlayPanel::fadedOut);
    panel.fadeOut(0.16);
    EXPECT_TRUE(panel.ignoresMouseEvents());
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowTransparentForInput));
    clock->advance(0.08);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_GT(panel.windowOpacity(), 0);
    panel.fadeOut(0.16);
    clock->run(0.1);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(*faded, 1);
    clock->run(0.2);
    EXPECT_EQ(*faded, 1);
}
