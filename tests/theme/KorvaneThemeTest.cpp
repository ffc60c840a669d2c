#include "support/QtPrinting.h"
#include "theme/KorvaneTheme.h"

#include "theme/Animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace korvane;

// One second per cycle, each dot 0.9 rad behind the one before; still with reduced motion.
TEST(KorvaneDots, DotsRiseInTurnAndStandStillWithReducedMotion)
{
    const double top = 0.25; // sin(2π · 0.25) = 1
    const auto first = KorvaneDots::dot(0, top, false);
    EXPECT_DOUBLE_EQ(first.opacity, 1.0);
    EXPECT_DOUBLE_EQ(first.lift, 2.0);
    // The later dots at the first one's peak: their phase is (cos(0.9 i) + 1) / 2, 0.8108 and 0.3864;
    // the opacity runs from 0.3 to 1 and the lift from 0 to 2 pt with it.
    const struct
    {
        int dot;
        double opacity, lift;
    } behind[] = {{1, 0.867563, 1.621610}, {2, 0.570479, 0.772798}};
    for (const auto& b : behind) {
        EXPECT_NEAR(KorvaneDots::dot(b.dot, top, false).opacity, b.opacity, 1e-6) << b.dot;
        EXPECT_NEAR(KorvaneDots::dot(b.dot, top, false).lift, b.lift, 1e-6) << b.dot;
        EXPECT_NEAR(KorvaneDots::dot(b.dot, top + 1, false).lift, b.lift, 1e-6) << "one cycle per second";
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(KorvaneDots::dot(i, top, true).opacity, 0.8);
        EXPECT_DOUBLE_EQ(KorvaneDots::dot(i, top, true).lift, 0.0);
    }
}

TEST(KorvaneTheme, PerceptualMixKeepsItsEndsAndBrightensInBetween)
{
    const QColor accent = KorvaneTheme::accent();
    EXPECT_EQ(KorvaneTheme::mix(accent, Qt::white, 0).rgb(), accent.rgb());
    EXPECT_EQ(KorvaneTheme::mix(accent, Qt::white, 1).rgb(), QColor(Qt::white).rgb());
    const QColor hovered = KorvaneTheme::mix(accent, Qt::white, 0.1);
    EXPECT_GT(hovered.lightnessF(), accent.lightnessF());
    EXPECT_LT(hovered.lightnessF(), 0.75);
    // Opacity multiplies.
    EXPECT_NEAR(KorvaneTheme::withOpacity(KorvaneTheme::accentGlow(), 0.9).alphaF(), 0.9 * 0.55, 1e-3);
}

TEST(Animation, TimingCurvesFollowTheMediaTimingFunctions)
{
    const struct
    {
        Animation animation;
        double progress;
        double value;
    } cases[] = {
        {Animation::linear(1), 0.3, 0.3},    {Animation::easeOut(1), 0.5, 0.6846}, {Animation::easeIn(1), 0.5, 0.3153},
        {Animation::easeInOut(1), 0.5, 0.5}, {Animation::easeOut(1), 0, 0},        {Animation::easeOut(1), 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.animation.curve.valueAt(c.progress), c.value, 1e-3) << c.progress;
}

TEST(Animation, ValueEasesToItsTargetAfterItsDelay)
{
    AnimatedValue value(0);
    value.animate(10, Animation::easeOut(0.45).delayed(0.3), 1.0);
    EXPECT_EQ(value.value(1.29), 0);
    EXPECT_NEAR(value.value(1.3 + 0.225), 6.846, 1e-2);
    EXPECT_TRUE(value.isAnimating(1.7));
    EXPECT_EQ(value.value(1.75), 10);
    EXPECT_FALSE(value.isAnimating(1.75));
}

// The theme's spring (0.3 s, 0.7) overshoots by about 4.6 % and settles; retargeted mid-way it
// keeps its speed, so the path has no kink.
TEST(Animation, SpringOvershootsALittleSettlesAndKeepsItsSpeedWhenRetargeted)
{
    AnimatedValue value(0);
    value.animate(1, Animation::spring(0.3, 0.7), 0);
    double peak = 0;
    for (double t = 0; t < 1; t += 0.001)
        peak = std::max(peak, value.value(t));
    EXPECT_NEAR(peak, 1.046, 0.01);
    EXPECT_FALSE(value.isAnimating(2));
    EXPECT_EQ(value.value(2), 1);

    AnimatedValue moving(0);
    moving.animate(100, Animation::spring(0.22, 0.65), 0);
    const double before = moving.value(0.05) - moving.value(0.049);
    moving.animate(300, Animation::spring(0.22, 0.65), 0.05);
    const double after = moving.value(0.051) - moving.value(0.05);
    EXPECT_NEAR(after, before, std::abs(before) * 0.2);
}
