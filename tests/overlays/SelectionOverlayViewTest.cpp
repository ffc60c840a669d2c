#include "support/QtPrinting.h"
#include "overlays/SelectionOverlayView.h"

#include "theme/FrameClock.h"
#include "capture/SelectionViewModel.h"
#include "fakes/FakeMotionPreference.h"
#include "overlays/CornerControls.h"

#include <QCoreApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

const QColor screenColor(200, 100, 50);
const Rect display(0, 0, 400, 300);

// One display's selection view over a frozen screen of one colour, at scale 1.
class SelectionView : public ::testing::Test
{
protected:
    std::shared_ptr<ManualFrameClock> clock = std::make_shared<ManualFrameClock>(1000);
    std::shared_ptr<FakeMotionPreference> motion = std::make_shared<FakeMotionPreference>();
    std::shared_ptr<SelectionViewModel> model;
    std::unique_ptr<SelectionOverlayView> view;

    // `onScreen`: a window of its own on the platform, whose backing store keeps what its paints
    // drew, as a screen does; otherwise it is only rendered on demand.
    void make(QColor color = screenColor, double dim = 0.22, bool onScreen = false)
    {
        QImage frozen(int(display.width()), int(display.height()), QImage::Format_RGB32);
        frozen.fill(color);
        model = std::make_shared<SelectionViewModel>(
            ScreenDescriptor{7, display, 1}, frozen, QList<Rect>{}, dim, true, [](SelectionOutcome) {}, [] {},
            [](bool) {}, [] {});
        view = std::make_unique<SelectionOverlayView>(model, ViewEnvironment{clock, motion}, false);
        if (!onScreen)
            view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(int(display.width()), int(display.height()));
        view->show();
    }

    void select(const Rect& local) { model->setHole(Geometry::globalRect(local, display)); }

    QImage render() const
    {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view->render(&image);
        return image;
    }

    // What the window's paints have left in its backing store: the pixels a screen would show.
    QImage onScreen() const { return view->screen()->grabWindow(view->winId()).toImage(); }

    // One display frame at `seconds` from now, and the paints it asked for.
    void frameAt(double seconds)
    {
        clock->advance(seconds);
        QCoreApplication::processEvents();
    }

    static QColor dimmed(QColor c, double dim)
    {
        const auto channel = [dim](int v) { return int(std::lround(v * (1 - dim))); };
        return QColor(channel(c.red()), channel(c.green()), channel(c.blue()));
    }
};

bool near(QColor a, QColor b, int tolerance = 1)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// The dimming has the setting's opacity, fades in over 0.25 s, and leaves the region untouched.
TEST_F(SelectionView, DimmingHasTheSettingsOpacityAndLeavesTheHoleClear)
{
    for (const double dim : {0.22, 0.05, 0.6}) {
        make(screenColor, dim);
        EXPECT_EQ(render().pixelColor(20, 20), screenColor) << "nothing is dimmed before the fade-in starts";
        clock->run(0.25);
        select(Rect(100, 100, 200, 100));
        const QImage image = render();
        EXPECT_TRUE(near(image.pixelColor(20, 20), dimmed(screenColor, dim))) << dim;
        EXPECT_TRUE(near(image.pixelColor(390, 290), dimmed(screenColor, dim))) << dim;
        EXPECT_EQ(image.pixelColor(200, 150), screenColor) << "the region shows the frozen screen as it was";
    }
}

TEST_F(SelectionView, AHoleAsLargeAsTheDisplayDimsNothing)
{
    make();
    clock->run(0.3);
    select(display);
    EXPECT_EQ(render().pixelColor(200, 150), screenColor);
}

TEST_F(SelectionView, ReducedMotionShowsTheDimmingAtOnce)
{
    motion->reduces = true;
    make();
    EXPECT_TRUE(near(render().pixelColor(20, 20), dimmed(screenColor, 0.22)));
}

// While the run works a white glint runs clockwise round the edge, 120° a second; otherwise, or
// with reduced motion, the edge is plain accent.
TEST_F(SelectionView, GlintRunsClockwiseRoundTheEdgeWhileWorking)
{
    make(QColor(0, 0, 0));
    clock->run(0.3);
    const Rect hole(100, 50, 200, 200); // square, so angles round its centre are even
    select(hole);
    const auto whitestAngle = [&] {
        const QImage image = render();
        double best = -1;
        double angle = 0;
        for (int i = 0; i < 800; ++i) {
            // Walk the 1.5-pt stroke just inside the border.
            const int side = i / 200, along = i % 200;
            const QPoint p = side == 0 ? QPoint(100 + along, 50)
                : side == 1            ? QPoint(299, 50 + along)
                : side == 2            ? QPoint(299 - along, 249)
                                       : QPoint(100, 249 - along);
            const QColor c = image.pixelColor(p);
            const double whiteness = c.red() + c.green();
            if (whiteness > best) {
                best = whiteness;
                // y grows downwards, so a growing angle turns clockwise on screen.
                angle = std::atan2(p.y() - 150.0, p.x() - 200.0) * 180 / std::numbers::pi;
            }
        }
        return angle;
    };
    model->setRunPhase(SelectionViewModel::RunPhase::reading);
    const double a0 = whitestAngle();
    clock->advance(0.25);
    const double turned = std::fmod(whitestAngle() - a0 + 720, 360);
    EXPECT_NEAR(turned, 30, 12);

    motion->set(true);
    const QImage still = render();
    EXPECT_TRUE(near(still.pixelColor(200, 50), KorvaneTheme::accent(), 2));
    EXPECT_TRUE(near(still.pixelColor(299, 150), KorvaneTheme::accent(), 2));
}

TEST_F(SelectionView, BeamIsAtLeast24PointsHighAndStandsMidwayWithReducedMotion)
{
    EXPECT_EQ(SelectionOverlayView::beamHeight(50), 24);
    EXPECT_DOUBLE_EQ(SelectionOverlayView::beamHeight(500), 110);
    EXPECT_DOUBLE_EQ(SelectionOverlayView::beamTop(500, 0, false), -110);
    EXPECT_DOUBLE_EQ(SelectionOverlayView::beamTop(500, 123.4, true), (500 - 110) / 2.0);
}

// Once the text is read the beam fades out (0.25 s), and a quick translation shows its result before
// the fade has ended. However the display's frames fall in that fade, and wherever the band was in
// its sweep, the region ends up showing the frozen screen alone: the fade's last frame drew the band
// faintly, and a later paint must clear it.
TEST_F(SelectionView, TheBeamLeavesNoBandInTheRegionAfterTheRun)
{
    const QColor black(0, 0, 0);
    const Rect hole(50, 40, 300, 220);
    // The pixels of the region that neither the edge nor its glow reaches.
    const QRect inside(62, 52, 276, 196);
    const struct
    {
        double sweep;         // seconds into the beam's 1.1 s sweep when reading ends
        double resultShown;   // seconds into the fade when the result is shown
        double lastFadeFrame; // seconds into the fade of its last frame before it ends
    } cases[] = {{0.2, 0.05, 0.1},  {0.2, 0.1, 0.15},  {0.2, 0.2, 0.22},  {0.55, 0.05, 0.1}, {0.55, 0.1, 0.15},
                 {0.55, 0.2, 0.22}, {0.85, 0.05, 0.1}, {0.85, 0.1, 0.15}, {0.85, 0.2, 0.22}, {0.55, 0.4, 0.22}};
    const auto bluest = [&](const QImage& image) {
        int most = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                most = std::max(most, image.pixelColor(x, y).blue());
        return most;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sweep " << c.sweep << " s, result at " << c.resultShown
                                          << " s, last fade frame at " << c.lastFadeFrame << " s");
        make(black, 0.22, true);
        QCoreApplication::processEvents();
        frameAt(0.3); // the dimming has faded in
        select(hole);
        model->setRunPhase(SelectionViewModel::RunPhase::reading);
        frameAt(1.1 - std::fmod(clock->referenceTime(), 1.1) + c.sweep);
        ASSERT_GT(bluest(onScreen()), 40) << "the beam sweeps the region while it is read";

        model->setRunPhase(SelectionViewModel::RunPhase::translating);
        // Frames at the table's moments, the result shown at its own, in the order they come.
        std::vector<double> moments{c.resultShown, c.lastFadeFrame};
        std::sort(moments.begin(), moments.end());
        double at = 0;
        for (const double moment : moments) {
            if (moment > at)
                frameAt(moment - at);
            at = moment;
            if (moment == c.resultShown && model->runPhase() != SelectionViewModel::RunPhase::done) {
                model->setRunPhase(SelectionViewModel::RunPhase::done);
                QCoreApplication::processEvents();
            }
        }
        // The display is slow to give the next frame: it comes only after the fade has ended, and
        // then frames come until the view wants none.
        frameAt(std::max(0.3 - at, 1.0 / 60));
        for (int i = 0; i < 10 && clock->wantsFrames(view.get()); ++i)
            frameAt(1.0 / 60);
        EXPECT_FALSE(clock->wantsFrames(view.get()));
        EXPECT_EQ(bluest(onScreen()), 0);
    }
}

// Each drawn button lies over the rectangle the model hit-tests for it, with the widen control to
// the left of the eye or, near the display's left edge, to its right.
TEST_F(SelectionView, CornerControlsSitWhereTheModelPlacedThem)
{
    const struct
    {
        const char* name;
        Rect hole;
    } cases[] = {{"widen on the left", Rect(120, 100, 200, 120)}, {"widen on the right", Rect(0, 100, 30, 120)}};
    for (const auto& c : cases) {
        make(QColor(240, 240, 240));
        clock->run(0.3);
        select(c.hole);
        model->layoutControls();
        clock->run(1);
        ASSERT_TRUE(model->peekButtonRect() && model->wholeScreenButtonRect()) << c.name;
        const QImage image = render();
        for (const Rect& button : {*model->peekButtonRect(), *model->wholeScreenButtonRect()}) {
            // The dark chrome fills the button's circle, just inside its rim.
            const QPoint rim(int(button.midX()) + 11, int(button.midY()));
            EXPECT_LT(image.pixelColor(rim).lightness(), 90) << c.name << " at " << rim.x() << "," << rim.y();
        }
        const Rect& eye = *model->peekButtonRect();
        EXPECT_GT(image.pixelColor(int(eye.midX()), int(eye.minY()) - 4).lightness(), 120) << c.name;
    }
}

// A hint that would start left of the display goes after the buttons instead.
TEST(CornerControls, HintStaysOnTheDisplay)
{
    const QString hint = u"Translate whole screen"_s;
    const auto ordinary = CornerControls::layout(QRectF(300, 60, 30, 30), QRectF(264, 60, 30, 30), hint);
    ASSERT_TRUE(ordinary.hint);
    EXPECT_DOUBLE_EQ(ordinary.hint->right(), 258);
    EXPECT_DOUBLE_EQ(ordinary.hint->center().y(), 75);

    const auto atEdge = CornerControls::layout(QRectF(36, 60, 30, 30), QRectF(0, 60, 30, 30), hint);
    ASSERT_TRUE(atEdge.hint);
    EXPECT_DOUBLE_EQ(atEdge.hint->left(), 72);
    EXPECT_EQ(atEdge.eye, QRectF(36, 60, 30, 30));
    EXPECT_EQ(atEdge.widen, QRectF(0, 60, 30, 30));
}
