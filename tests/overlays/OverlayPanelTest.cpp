#include "support/QtPrinting.h"
#include "overlays/OverlayPanel.h"

#include "theme/FrameClock.h"
#include "support/SignalCounting.h"
#include "platform/WindowLevels.h"

#include <QGraphicsOpacityEffect>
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

namespace {

// Where no window may be placed (Wayland), for one test.
class OnDisplaySurfaces : public ::testing::Test
{
protected:
    OnDisplaySurfaces() { platform::setPlacesWindowsForTesting(false); }
    ~OnDisplaySurfaces() override { platform::setPlacesWindowsForTesting(std::nullopt); }

    OverlayPanel* make(QRectF geometry, int level)
    {
        auto* panel = new OverlayPanel(geometry, level, environment);
        made.append(panel);
        return panel;
    }
    // The surface's panels, back to front.
    static QList<int> stackedLevels(const QWidget* surface)
    {
        QList<int> levels;
        for (QObject* child : surface->children())
            if (auto* panel = qobject_cast<OverlayPanel*>(child))
                levels.append(panel->level());
        return levels;
    }

    std::shared_ptr<ManualFrameClock> clock = std::make_shared<ManualFrameClock>();
    ViewEnvironment environment{clock, platform::fixedMotionPreference(false)};
    QList<QPointer<OverlayPanel>> made;

    void TearDown() override
    {
        for (const QPointer<OverlayPanel>& panel : std::as_const(made))
            delete panel.data();
    }
};

} // namespace

// The selection's panel is its display's surface: opaque, and the one window with the keyboard.
// The run's other panels are drawn on it at the same place on the display, by level whatever the
// order they came in, and one that ignores the mouse lets it through to what lies below.
TEST_F(OnDisplaySurfaces, TheRunsPanelsAreDrawnOnTheSurfaceOfTheirDisplayAtTheirPlaceAndLevel)
{
    const QRectF display(50, 20, 700, 500);
    OverlayPanel* surface = make(display, OverlayPanel::selectionLevel);
    EXPECT_EQ(surface->placement(), OverlayPanel::Placement::displaySurface);
    EXPECT_FALSE(surface->isComposited());
    EXPECT_FALSE(surface->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    surface->orderFront();
    EXPECT_TRUE(surface->isVisible());
    EXPECT_EQ(surface->frame(), display.toRect());

    OverlayPanel* companion = make(QRectF(150, 120, 40, 30), OverlayPanel::pointerCompanionLevel);
    OverlayPanel* result = make(display, OverlayPanel::resultLevel);
    OverlayPanel* bar = make(QRectF(60, 400, 200, 30), OverlayPanel::floatingPanelLevel);
    for (OverlayPanel* panel : {companion, result, bar}) {
        EXPECT_EQ(panel->placement(), OverlayPanel::Placement::onSurface);
        EXPECT_EQ(panel->parentWidget(), surface);
        EXPECT_FALSE(panel->isVisible()) << "shown before it is ordered in";
        EXPECT_TRUE(panel->isComposited());
    }
    EXPECT_EQ(companion->geometry(), QRect(100, 100, 40, 30));
    EXPECT_EQ(companion->frame(), QRect(150, 120, 40, 30));
    companion->setFrame(QRect(250, 220, 40, 30));
    EXPECT_EQ(companion->geometry(), QRect(200, 200, 40, 30));

    companion->orderFront();
    result->orderFront();
    bar->orderFront();
    EXPECT_EQ(
        stackedLevels(surface),
        (QList{OverlayPanel::resultLevel, OverlayPanel::floatingPanelLevel, OverlayPanel::pointerCompanionLevel}));

    const QPoint underCompanion(210, 210);
    EXPECT_TRUE(companion->isAncestorOf(surface->childAt(underCompanion))
                || surface->childAt(underCompanion) == companion);
    companion->setIgnoresMouseEvents(true);
    EXPECT_TRUE(companion->ignoresMouseEvents());
    EXPECT_EQ(surface->childAt(underCompanion), result);
}

// A child has no window opacity: a fade draws it through an opacity effect, which goes once the
// panel is opaque. When the run's surface leaves, panels made after it are ordinary windows.
TEST_F(OnDisplaySurfaces, PanelsFadeOnTheSurfaceAndAreOrdinaryWindowsWithoutOne)
{
    OverlayPanel* surface = make(QRectF(0, 0, 400, 300), OverlayPanel::selectionLevel);
    surface->orderFront();
    OverlayPanel* result = make(QRectF(0, 0, 400, 300), OverlayPanel::resultLevel);
    result->fadeIn(0.2);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(result->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->opacity(), 0);
    clock->advance(0.1);
    EXPECT_GT(effect->opacity(), 0);
    clock->run(0.2);
    EXPECT_EQ(result->graphicsEffect(), nullptr);
    EXPECT_EQ(result->opacity(), 1);

    surface->fadeOut(0.2);
    EXPECT_FALSE(surface->isVisible()) << "an opaque surface leaves at once";
    EXPECT_EQ(OverlayPanel::displaySurfaceAt(QRect(10, 10, 10, 10)), nullptr);
    OverlayPanel* recent = make(QRectF(20, 20, 300, 200), OverlayPanel::floatingPanelLevel);
    EXPECT_EQ(recent->placement(), OverlayPanel::Placement::ordinaryWindow);
    EXPECT_TRUE(recent->isWindow());

    platform::setPlacesWindowsForTesting(true);
    OverlayPanel* selection = make(QRectF(0, 0, 400, 300), OverlayPanel::selectionLevel);
    EXPECT_EQ(selection->placement(), OverlayPanel::Placement::window);
}
