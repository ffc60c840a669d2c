#include "theme/FrameClock.h"
#include "theme/KorvaneButton.h"
#include "platform/MotionPreference.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

// How much a button puts on a transparent image: the sum of its pixels' opacity.
double ink(KorvaneButton& button)
{
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += image.pixelColor(x, y).alphaF();
    return sum;
}

// A disabled button must not look like one that can be pressed: of either style, it is drawn with
// clearly less ink than the same button enabled, and as before once enabled again.
TEST(KorvaneButton, ADisabledButtonIsDrawnFaded)
{
    const ViewEnvironment environment{std::make_shared<ManualFrameClock>(), platform::fixedMotionPreference(true)};
    for (const KorvaneButton::Style& style :
         {KorvaneButton::Style(KorvanePrimaryButtonStyle{}), KorvaneButton::Style(KorvaneSecondaryButtonStyle{})}) {
        SCOPED_TRACE(style.index() == 0 ? "primary" : "secondary");
        KorvaneButton button(u"Download"_s, style, environment);
        button.resize(button.sizeHint());
        const double enabled = ink(button);
        ASSERT_GT(enabled, 0);
        button.setEnabled(false);
        EXPECT_LT(ink(button), 0.6 * enabled);
        button.setEnabled(true);
        EXPECT_DOUBLE_EQ(ink(button), enabled);
    }
}

// A button at work is disabled while it works: its dots say so, and it keeps its full look.
TEST(KorvaneButton, AWorkingButtonKeepsItsLook)
{
    const ViewEnvironment environment{std::make_shared<ManualFrameClock>(), platform::fixedMotionPreference(true)};
    KorvaneButton button(u"Downloading…"_s, KorvanePrimaryButtonStyle{}, environment);
    button.setShowsDots(true);
    button.resize(button.sizeHint());
    const double working = ink(button);
    button.setEnabled(false);
    EXPECT_DOUBLE_EQ(ink(button), working);
}

} // namespace
