#include "support/QtPrinting.h"
#include "overlays/PointerCompanion.h"

#include "capture/SelectionViewModel.h"
#include "overlays/OverlayPanel.h"
#include "platform/WindowLevels.h"
#include "theme/FrameClock.h"
#include "fakes/FakeMotionPreference.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;

namespace {

// Counts the paints a widget gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

class Companion : public ::testing::Test
{
protected:
    std::shared_ptr<ManualFrameClock> clock = std::make_shared<ManualFrameClock>(1000);
    std::shared_ptr<FakeMotionPreference> motion = std::make_shared<FakeMotionPreference>();
    std::shared_ptr<SelectionViewModel> model = std::make_shared<SelectionViewModel>(
        ScreenDescriptor{7, Rect(0, 0, 800, 600), 1}, QImage(), QList<Rect>{}, 0.22, true, [](SelectionOutcome) {},
        [] {}, [](bool) {}, [] {});
    std::unique_ptr<PointerCompanionLayer> layer;

    void make()
    {
        layer = std::make_unique<PointerCompanionLayer>(model, ViewEnvironment{clock, motion},
                                                        [this](std::optional<QRectF> rect) {
                                                            // Also called while the layer is being made.
                                                            if (rect && layer)
                                                                layer->resize(rect->size().toSize());
                                                        });
        if (const auto rect = layer->windowRect())
            layer->resize(rect->size().toSize());
        layer->setAttribute(Qt::WA_DontShowOnScreen);
        layer->show();
    }

    // Runs the display's frames for `seconds`, painting what each asked for.
    void run(double seconds)
    {
        for (double done = 0; done < seconds; done += 1.0 / 60) {
            clock->advance(1.0 / 60);
            QCoreApplication::processEvents();
        }
    }
};

} // namespace

// The glow swells and fades through a fixed number of steps over 1.2 s each way: each step is one
// frame, and the time to the next one is where the step changes.
TEST(CompanionBreathing, StepsRiseAndFallEvery2Point4Seconds)
{
    EXPECT_EQ(PointerCompanionLayer::breathingStep(0), 0);
    EXPECT_EQ(PointerCompanionLayer::breathingStep(1.2), PointerCompanionLayer::breathingSteps);
    EXPECT_EQ(PointerCompanionLayer::breathingStep(2.4), 0);
    EXPECT_EQ(PointerCompanionLayer::breathingStep(0.6), PointerCompanionLayer::breathingSteps / 2);
    for (const double t : {0.0, 0.3, 0.6, 1.19, 1.7, 2.39}) {
        const double until = PointerCompanionLayer::untilNextBreathingStep(t);
        EXPECT_GT(until, 0) << t;
        EXPECT_NE(PointerCompanionLayer::breathingStep(t + until), PointerCompanionLayer::breathingStep(t)) << t;
        EXPECT_EQ(PointerCompanionLayer::breathingStep(t + until - 1.0 / 240), PointerCompanionLayer::breathingStep(t))
            << t;
    }
}

// Beside a result left on screen the companion only breathes: it is drawn once per step of its
// glow, not once per display frame, and never while motion is reduced.
TEST_F(Companion, AtRestItIsDrawnOnlyAsOftenAsItsGlowChanges)
{
    model->setPointerLocation(Point{300, 200});
    model->setRunPhase(SelectionViewModel::RunPhase::done);
    make();
    run(2); // the companion comes in and its ring bursts
    PaintCounter counter(layer.get());
    const qint64 before = clock->framesDelivered(layer.get());
    run(24);
    const qint64 frames = clock->framesDelivered(layer.get()) - before;
    // Two steps per step of the glow and back, every 2.4 s: 10 × 32 changes, against 1440 frames.
    EXPECT_GE(frames, 300);
    EXPECT_LE(frames, 10 * 2 * PointerCompanionLayer::breathingSteps + 2);
    EXPECT_LE(counter.paints, frames + 1);

    motion->set(true);
    model->setPointerLocation(Point{310, 200});
    run(2);
    const qint64 still = clock->framesDelivered(layer.get());
    run(10);
    EXPECT_EQ(clock->framesDelivered(layer.get()), still);
    EXPECT_FALSE(clock->wantsFrames(layer.get()));
}

// On a display surface every step of the glow would draw the whole display again: there the
// companion at rest holds still and asks for no frame.
TEST_F(Companion, OnADisplaySurfaceItHoldsStillAtRest)
{
    platform::setPlacesWindowsForTesting(false);
    OverlayPanel surface(QRectF(0, 0, 800, 600), OverlayPanel::selectionLevel, ViewEnvironment{clock, motion});
    surface.setAttribute(Qt::WA_DontShowOnScreen);
    surface.orderFront();
    auto* panel =
        new OverlayPanel(QRectF(0, 0, 1, 1), OverlayPanel::pointerCompanionLevel, ViewEnvironment{clock, motion});
    platform::setPlacesWindowsForTesting(std::nullopt);
    ASSERT_EQ(panel->placement(), OverlayPanel::Placement::onSurface);

    model->setPointerLocation(Point{300, 200});
    model->setRunPhase(SelectionViewModel::RunPhase::done);
    make();
    PointerCompanionLayer* shown = layer.release();
    panel->setContent(shown);
    panel->orderFront();
    run(2); // the companion comes in and its ring bursts
    const qint64 before = clock->framesDelivered(shown);
    run(10);
    EXPECT_EQ(clock->framesDelivered(shown), before);
    EXPECT_FALSE(clock->wantsFrames(shown));
}
