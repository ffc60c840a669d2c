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


// A capture that comes out black and reads nothing: the result "Nothing readable here".
void toNothingReadable(RunHarness& run)
{
    run.toRecognizing(Rect(20, 170, 200, 100), qRgb(0, 0, 0));
    run.read({});
    ASSERT_TRUE(run.reach(Kind::showingResult));
}

void toFailedReading(RunHarness& run)
{
    run.toRecognizing();
    run.failReading();
    ASSERT_EQ(run.state(), Kind::error);
}

TEST(CaptureCoordinatorTest, RequestsWhileARunIsOnScreenAreRefusedAndChangeNothing)
{
    struct Entry
    {
        const char* name;
        Slot slot;
        QString busyText;
    };
    const QString longText = u"; click outside or press Esc to end it"_s;
    const Entry entries[] = {
        {"region", Slot::translateRegion, longText},
        {"window", Slot::translateWindow, QString()},
        {"again", Slot::translateAgain, QString()},
    };
    struct Scene
    {
        const char* name;
        std::function<void(RunHarness&)> reach;
        QString description;
    };
    const Scene scenes[] = {
        {"freezing", [](RunHarness& run) { run.coordinator->translateRegion(); run.settle(); }, u"selecting"_s},
        {"reading", [](RunHarness& run) { run.toRecognizing(); }, u"recognizing"_s},
        {"result", toNothingReadable, u"showingResult"_s},
        {"error", toFailedReading, u"error(Text could not be read.)"_s},
    };
    for (const Scene& scene : scenes) {
        for (const Entry& entry : entries) {
            SCOPED_TRACE(std::string(scene.name) + " / " + entry.name);
            RunHarness run;
            run.coordinator->start();
            scene.reach(run);
            run.settle();
            const CaptureState before = run.coordinator->state();
            const auto trigger = run.coordinator->runTrigger();
            const auto freezes = run.capture->allDisplaysCalls.size();
            const auto analytics = run.analytics->events.size();
            run.recorder.take();

            run.press(entry.slot);
            run.settle();

            EXPECT_EQ(run.recorder.take(),
                      QStringList{u"log: Ignored: a run is on screen (%1)%2"_s.arg(scene.description, entry.busyText)});
            EXPECT_EQ(run.coordinator->state(), before);
            EXPECT_EQ(run.coordinator->runTrigger(), trigger);
            EXPECT_EQ(run.capture->allDisplaysCalls.size(), freezes);
            EXPECT_EQ(run.analytics->events.size(), analytics);
        }
    }
}

TEST(CaptureCoordinatorTest, WithoutScreenRecordingAccessTheRequestShowsThePermissionWindowOnly)
{
    for (const Slot slot : {Slot::translateRegion, Slot::translateWindow, Slot::translateAgain}) {
        SCOPED_TRACE(int(slot));
        RunHarness run;
        run.coordinator->start();
        run.permission->preflight = false;
        run.recorder.take();

        run.press(slot);
        run.settle();

        EXPECT_EQ(run.recorder.take(), (QStringList{u"permission.preflight"_s,
                                                    u"log: Screen Recording access not granted; requesting it"_s,
                                                    u"permission.request"_s, u"permission.show"_s}));
        EXPECT_EQ(run.state(), Kind::idle);
        EXPECT_FALSE(run.coordinator->isFreezing());
        EXPECT_EQ(run.coordinator->runTrigger(), AnalyticsEvent::Trigger::area);
        EXPECT_TRUE(run.capture->allDisplaysCalls.empty());
        EXPECT_TRUE(run.analytics->events.empty());
        EXPECT_FALSE(run.notch->status.has_value());

        // The window's close button orders it out.
        ASSERT_TRUE(run.permissionWindow->shown);
        run.permissionWindow->shown->close();
        EXPECT_EQ(run.recorder.take(), QStringList{u"permission.hide"_s});
    }
}

TEST(CaptureCoordinatorTest, AccessGrantedWhenAskedLetsTheRequestGoOn)
{
    RunHarness run;
    run.permission->preflight = false;
    run.permission->grantsOnRequest = true;

    run.coordinator->translateRegion();

    const QStringList events = run.recorder.take();
    ASSERT_GE(events.size(), 4);
    EXPECT_EQ(events.mid(0, 4), (QStringList{u"permission.preflight"_s,
                                             u"log: Screen Recording access not granted; requesting it"_s,
                                             u"permission.request"_s, u"windows.list"_s}));
    EXPECT_EQ(run.state(), Kind::selecting);
    EXPECT_EQ(run.permissionWindow->shows, 0);
}

TEST(CaptureCoordinatorTest, ServicesWarmUpAtMostOnceEvery120SecondsOfWarmthOrReading)
{
    RunHarness run;
    // The first warm-up uses the coordinator's copy of the settings from before the freeze reloads
    // them: the defaults.
    run.settings->stored.targetLanguage = platform::Language::fromIdentifier(u"fr");
    const auto warmUps = [&](const std::function<void()>& request) {
        run.recorder.take();
        request();
        run.settle();
        QStringList seen;
        for (const QString& event : run.recorder.take())
            if (event.contains(u"warmUp"_s))
                seen << event;
        run.coordinator->cancel();
        run.settle();
        return seen;
    };
    const auto region = [&] { run.coordinator->translateRegion(); };

    EXPECT_EQ(warmUps(region), (QStringList{u"ocr.warmUp"_s, u"engine.warmUp de → en"_s}));
    run.wallNow = run.wallNow.addSecs(119);
    EXPECT_EQ(warmUps(region), QStringList{});
    run.wallNow = run.wallNow.addSecs(1);
    EXPECT_EQ(warmUps(region), (QStringList{u"ocr.warmUp"_s, u"engine.warmUp de → fr"_s}));

    // A finished recognition counts as warmth too.
    run.wallNow = run.wallNow.addSecs(500);
    run.toRecognizing();
    run.wallNow = run.wallNow.addSecs(100);
    run.read({line(u"Bonjour"_s, Rect(10, 10, 80, 20))});
    ASSERT_TRUE(run.reach(Kind::translating));
    run.coordinator->cancel();
    run.wallNow = run.wallNow.addSecs(100);
    EXPECT_EQ(warmUps(region), QStringList{});

    // Translate-again never warms up, and a clock that went back counts as warm.
    run.wallNow = run.wallNow.addSecs(1000);
    EXPECT_EQ(warmUps([&] { run.coordinator->translateAgain(); }), QStringList{});
    run.wallNow = run.wallNow.addSecs(-5000);
    EXPECT_EQ(warmUps(region), QStringList{});
}

// The ways to leave every state: what is pending when Esc comes, and how the test completes it.
struct Scene
{
    const char* name;
    std::function<void(RunHarness&)> reach;
    std::function<void(RunHarness&)> completeLate; // none: nothing is pending
};

const std::vector<Scene>& everyState()
{
    static const std::vector<Scene> scenes = {
        {"freezing", [](RunHarness& run) { run.coordinator->translateRegion(); run.settle(); },
         [](RunHarness& run) { run.capture->allDisplaysCalls.back().answer.complete(run.stills()); }},
        {"selecting", [](RunHarness& run) { run.openSelection(run.stills()); }, nullptr},
        {"capturing live",
         [](RunHarness& run) {
             run.openSelection(std::nullopt);
             run.drag(1, Rect(20, 170, 200, 100));
             run.settle();
             ASSERT_EQ(run.capture->regionCalls.size(), 1u);
         },
         [](RunHarness& run) { run.capture->regionCalls.back().answer.complete(QImage(400, 200, QImage::Format_RGB32)); }},
        {"recognizing", [](RunHarness& run) { run.toRecognizing(); },
         [](RunHarness& run) { run.ocr->calls.back().answer.complete(QList<TextLine>{line(u"Hallo"_s, Rect(5, 5, 60, 20))}); }},
        {"translating",
         [](RunHarness& run) {
             run.toRecognizing();
             run.read({line(u"Hallo"_s, Rect(5, 5, 60, 20))});
             ASSERT_TRUE(run.reach(Kind::translating));
         },
         nullptr},
        {"showing a result", toNothingReadable, nullptr},
        {"error", toFailedReading, nullptr},
    };
    return scenes;
}

TEST(CaptureCoordinatorTest, EscEndsTheRunInEveryStateTheSameWay)
{
    for (const Scene& scene : everyState()) {
        SCOPED_TRACE(scene.name);
        RunHarness run;
        scene.reach(run);
        run.settle();
        const QString from = run.coordinator->state().description();
        const auto analytics = run.analytics->events.size();
        std::vector<std::weak_ptr<QObject>> models;
        for (const auto& model : run.coordinator->selectionViewModels())
            models.push_back(model);
        if (run.coordinator->panel())
            models.push_back(run.coordinator->panel());
        if (run.coordinator->resultOverlay())
            models.push_back(run.coordinator->resultOverlay());
        run.recorder.take();

        ASSERT_TRUE(run.press(Slot::cancel));

        EXPECT_EQ(run.recorder.take(),
                  (QStringList{u"selection.dismiss"_s, u"overlay.hide"_s, u"panel.hide"_s, u"keys.removeCancel"_s,
                               u"keys.removeCopy"_s, u"keys.removeSpace"_s, u"bar.hide"_s, u"notch.clear"_s,
                               u"log: Capture state: %1 → idle"_s.arg(from)}));
        EXPECT_EQ(run.state(), Kind::idle);
        EXPECT_TRUE(run.coordinator->selectionViewModels().isEmpty());
        EXPECT_FALSE(run.coordinator->activeSelection());
        EXPECT_FALSE(run.coordinator->panel());
        EXPECT_FALSE(run.coordinator->resultOverlay());
        EXPECT_FALSE(run.coordinator->runContext());
        EXPECT_TRUE(run.coordinator->frozenImages().empty());
        EXPECT_TRUE(run.coordinator->windows().isEmpty());
        EXPECT_FALSE(run.coordinator->isFreezing());
        EXPECT_FALSE(run.coordinator->hasCurrentRun());
        for (const Slot key : {Slot::cancel, Slot::copy, Slot::space})
            EXPECT_FALSE(run.hotkeys->keys.isLive(key));

        // Whatever was pending comes back to nothing.
        if (scene.completeLate)
            scene.completeLate(run);
        run.drainBackground();
        EXPECT_EQ(testing::EventRecorder::withoutSignposts(run.recorder.take()), QStringList{});
        EXPECT_EQ(run.analytics->events.size(), analytics);
        EXPECT_EQ(run.state(), Kind::idle);
        EXPECT_EQ(run.selection->models.size(), 0);

        // The run's models go once the windows have let go of them.
        for (const auto& model : models)
            EXPECT_TRUE(model.expired());

        // Ending it again does nothing at all.
        run.coordinator->cancel();
        EXPECT_EQ(run.recorder.take(), QStringList{});
    }
}

TEST(CaptureCoordinatorTest, AResultThatArrivesAfterTheRunEndedDoesNothing)
{
    struct Await
    {
        const char* name;
        std::function<void(RunHarness&)> reach;
        // Complete the ended run's pending step, and then the newer run's.
        std::function<void(RunHarness&)> completeOld;
        std::function<void(RunHarness&)> completeNew;
        Kind newRunGoesTo;
    };
    const auto lines = QList<TextLine>{line(u"Hallo Welt"_s, Rect(10, 10, 120, 24))};
    const auto capturedImage = QImage(400, 200, QImage::Format_RGB32);
    const Await awaits[] = {
        {"freeze", [](RunHarness& run) { run.coordinator->translateRegion(); run.settle(); },
         [](RunHarness& run) { run.capture->allDisplaysCalls.front().answer.complete(run.stills()); },
         [](RunHarness& run) {
             run.capture->allDisplaysCalls.back().answer.complete(run.stills());
             EXPECT_EQ(run.selection->models.size(), 2);
         },
         Kind::selecting},
        {"live capture",
         [](RunHarness& run) {
             run.openSelection(std::nullopt);
             run.drag(1, Rect(20, 170, 200, 100));
             run.settle();
         },
         [&](RunHarness& run) { run.capture->regionCalls.front().answer.complete(capturedImage); },
         [&](RunHarness& run) { run.capture->regionCalls.back().answer.complete(capturedImage); }, Kind::recognizing},
        {"recognition", [](RunHarness& run) { run.toRecognizing(); },
         [&](RunHarness& run) { run.ocr->calls.front().answer.complete(lines); },
         [&](RunHarness& run) { run.ocr->calls.back().answer.complete(lines); }, Kind::translating},
        // The background thread is held, so the looks and the blank test stay queued until released,
        // the older run's first.
        {"looks",
         [&](RunHarness& run) {
             run.holdBackground();
             run.toRecognizing();
             run.read(lines);
         },
         [](RunHarness& run) { run.releaseBackground(); }, [](RunHarness& run) { run.releaseBackground(); },
         Kind::translating},
        {"blank test",
         [](RunHarness& run) {
             run.holdBackground();
             run.toRecognizing(Rect(20, 170, 200, 100), qRgb(0, 0, 0));
             run.read({});
         },
         [](RunHarness& run) { run.releaseBackground(); }, [](RunHarness& run) { run.releaseBackground(); },
         Kind::showingResult},
    };
    enum class Ender { esc, escThenANewRunAtTheSameStep, coordinatorGone };
    for (const Await& await : awaits) {
        for (const Ender ender : {Ender::esc, Ender::escThenANewRunAtTheSameStep, Ender::coordinatorGone}) {
            SCOPED_TRACE(std::string(await.name) + " / ender " + std::to_string(int(ender)));
            RunHarness run;
            await.reach(run);
            ASSERT_NE(run.state(), Kind::idle);
            const auto analytics = run.analytics->events.size();
            CaptureState expected = CaptureState::idle();
            if (ender == Ender::coordinatorGone) {
                run.coordinator.reset();
            } else {
                run.press(Slot::cancel);
                if (ender == Ender::escThenANewRunAtTheSameStep) {
                    // The new run waits at the same step, in the same state, when the old result comes.
                    await.reach(run);
                    expected = run.coordinator->state();
                }
            }
            run.recorder.take();

            await.completeOld(run);
            run.drainBackground();

            EXPECT_EQ(testing::EventRecorder::withoutSignposts(run.recorder.take()), QStringList{});
            EXPECT_EQ(run.analytics->events.size(), analytics);
            if (!run.coordinator)
                continue;
            EXPECT_EQ(run.coordinator->state(), expected);
            if (ender == Ender::escThenANewRunAtTheSameStep) {
                // The newer run is untouched: its own result still carries it on.
                await.completeNew(run);
                EXPECT_TRUE(run.reach(await.newRunGoesTo));
            }
        }
    }
}

} // namespace

} // namespace korvane
