#include "support/QtPrinting.h"

#include "support/CapturePrinting.h"
#include "support/RunHarness.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace korvane {

inline void PrintTo(const CaptureState& state, std::ostream* out)
{
    *out << state.description().toStdString();
}

namespace {

using testing::FakeHotkeys;
using testing::RunHarness;
using Kind = CaptureState::Kind;
using Slot = FakeHotkeys::Slot;

TextLine line(const QString& text, const Rect& box)
{
    return TextLine{text, box, 0.9f};
}

// Display 1's still with a dark paragraph where the golden run's line is read: the region
// (100, 40, 150, 60) in points is (200, 400, 300, 120) in the still's pixels, and the line's box
// (180, 60, 90, 30) in the crop holds ink at (190, 70, 70, 10).
DisplayImages stillsWithInk(const RunHarness& run)
{
    DisplayImages images = run.stills();
    QPainter painter(&images[1]);
    painter.fillRect(QRect(200 + 190, 400 + 70, 70, 10), QColor(20, 20, 60));
    return images;
}

const Rect goldenRegion(100, 40, 150, 60);

TEST(CaptureCoordinatorTest, GoldenTraceOfARegionRunUpToTranslating)
{
    RunHarness run;
    run.windowList->list = {WindowInfo{Rect(10, 10, 300, 200), true}, WindowInfo{Rect(500, 50, 200, 200), false}};
    run.coordinator->start();
    run.recorder.take();

    run.press(Slot::translateRegion);
    run.freeze(stillsWithInk(run));
    run.drag(1, goldenRegion);
    run.settle();
    run.read({line(u"Hallo Welt"_s, Rect(180, 60, 90, 30))});
    ASSERT_TRUE(run.reach(Kind::translating));
    run.settle();

    const QStringList expected = {
        u"permission.preflight"_s,
        u"windows.list"_s,
        u"log: Windows on screen: 2, front app's: 1"_s,
        u"settings.load"_s,
        u"notch.show selecting on 1"_s,
        u"log: Capture state: idle → selecting"_s,
        u"keys.onCancel"_s,
        // The warm-up and the freeze start on the next turn of the event loop, in that order.
        u"ocr.warmUp"_s,
        u"engine.warmUp de → en"_s,
        u"capture.allDisplays"_s,
        u"settings.load"_s,
        u"notch.show selecting on 1"_s,
        u"log: Capture state: selecting → selecting"_s,
        u"keys.onCancel"_s,
        u"keys.onSpace"_s,
        u"selection.present 1, 2"_s,
        u"keys.removeSpace"_s,
        u"log: Selection on display 1 (scale 2.000000): display-local top-left x 100 y 200 w 150 h 60 pt; "
        u"AppKit global x 100 y 40 w 150 h 60 pt"_s,
        u"notch.show working(Capturing…) on 1"_s,
        u"log: Capture state: selecting → capturing"_s,
        u"signpost: Run begin"_s,
        u"signpost: Capture begin"_s,
        u"signpost: Capture end"_s,
        u"log: Captured 300 × 120 px"_s,
        u"notch.show working(Reading text…) on 1"_s,
        u"log: Capture state: capturing → recognizing"_s,
        u"signpost: OCR begin"_s,
        u"ocr.recognize 300 × 120"_s,
        u"signpost: OCR end"_s,
        u"overlay.show"_s,
        u"log: Recognised 1 lines in 1 blocks"_s,
        u"notch.show working(Translating…) on 1"_s,
        u"log: Capture state: recognizing → translating"_s,
        u"signpost: Run end"_s,
    };
    EXPECT_EQ(run.recorder.events(), expected);

    // The frozen still was cropped: no second capture.
    EXPECT_TRUE(run.capture->regionCalls.empty());
    // Each paragraph's rectangle in display-local points: the region's origin (100, 200) plus the
    // line box divided by the display's scale.
    const auto& context = run.coordinator->runContext();
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->selection, (SelectionResult{run.display(1), goldenRegion}));
    EXPECT_EQ(context->rects, QList<Rect>{Rect(190, 230, 45, 15)});
    EXPECT_EQ(context->bounds, Rect(100, 200, 150, 60));
    EXPECT_EQ(context->scale, 2);
    ASSERT_EQ(context->blocks.size(), 1);
    EXPECT_EQ(context->blocks[0].text, u"Hallo Welt"_s);

    // The placeholders shimmer in the paragraph's own colours.
    ASSERT_TRUE(run.overlay->shown);
    EXPECT_EQ(run.overlay->shown, run.coordinator->resultOverlay());
    const RGBColor page{240 / 255.0, 240 / 255.0, 240 / 255.0};
    const RGBColor ink{20 / 255.0, 20 / 255.0, 60 / 255.0};
    ASSERT_EQ(run.overlay->shown->blocks().size(), 1);
    const auto& placeholder = run.overlay->shown->blocks()[0];
    EXPECT_EQ(placeholder.rect, Rect(190, 230, 45, 15));
    EXPECT_EQ(placeholder.background, page);
    EXPECT_EQ(placeholder.foreground, ink);
    EXPECT_FALSE(placeholder.text.has_value());

    // Panel setting off: the working badge sits 6 pt above the region's top-right corner.
    const auto active = run.coordinator->activeSelection();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->screen().displayID, 1u);
    EXPECT_EQ(active->workingIndicatorRect(), Rect(220, 164, 30, 30));
    for (const auto& model : run.coordinator->selectionViewModels()) {
        EXPECT_EQ(model->status(), SelectionViewModel::Status::finished);
        EXPECT_EQ(model->runPhase(), SelectionViewModel::RunPhase::translating);
    }
    EXPECT_EQ(run.coordinator->lastSelection(), (SelectionResult{run.display(1), goldenRegion}));
    EXPECT_EQ(run.coordinator->runTrigger(), AnalyticsEvent::Trigger::area);
    EXPECT_TRUE(run.analytics->events.empty());
}

} // namespace

} // namespace korvane
