/*
 * Drives a capture coordinator through whole runs, from the request over freeze, selection,
 * capture and recognition to the painted translation, and checks what it did. The surroundings
 * come from a RunHarness: the tests complete pending answers by hand, move the clocks themselves
 * and let queued work run with settle() and drainBackground(). Services and windows write to one
 * event recorder; take() returns what it holds and empties it, so tests take once before the step
 * under test to compare only what that step causes. Three coordinate systems meet here: global
 * points with a bottom-left origin, display-local points with a top-left origin, and image pixels,
 * which are local points times the display's scale.
 */
#include "support/QtPrinting.h"

#include "support/CapturePrinting.h"
#include "support/RunHarness.h"

#include "platform/TextRecognizer.h"
#include "platform/WindowLevels.h"
#include "reading/LiveOCRService.h"
#include "reading/TextReadability.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace korvane {

// GoogleTest finds this overload by argument-dependent lookup, which does not look into the
// unnamed namespace below. It therefore has to stay out here, beside CaptureState; moved inside, a
// failed comparison would fall back to the default printing of the object.
inline void PrintTo(const CaptureState& state, std::ostream* out)
{
    *out << state.description().toStdString();
}

namespace {

using testing::FakeHotkeys;
using testing::RunHarness;
using Kind = CaptureState::Kind;
using Slot = FakeHotkeys::Slot;

// Builds a recognised line with the box in the capture's pixels, counted from its top-left corner.
// The fixed confidence of 0.9 makes it pass as readable text; tests about unreadable lines build a
// TextLine themselves with a lower value, such as 0.35 or 0.6.
TextLine line(const QString& text, const Rect& box)
{
    return TextLine{text, box, 0.9f};
}

// Display 1's still with a dark paragraph where the golden run's line is read: the region
// (100, 40, 150, 60) in points is (200, 400, 300, 120) in the still's pixels, and the line's box
// (180, 60, 90, 30) in the crop holds ink at (190, 70, 70, 10).
DisplayImages stillsWithInk(const RunHarness& run)
{
    // The page colour comes from the harness's default still; the golden test expects it back as
    // grey 240 on the three channels.
    DisplayImages images = run.stills();
    QPainter painter(&images[1]);
    // The first summand is the region's corner in the still, the second the ink's place in the
    // crop, so the bar lies at (390, 470). Within the line's box it leaves 10 px of bare page on
    // all four sides, which lets the run find both a background and an ink colour there.
    painter.fillRect(QRect(200 + 190, 400 + 70, 70, 10), QColor(20, 20, 60));
    return images;
}

// Global points, so y counts from the bottom: on the 300 pt high display 1 the region's top edge
// is 300 − 40 − 60 = 200 pt from the top. That is where the display-local y 200 in the logs and
// rectangles below comes from.
const Rect goldenRegion(100, 40, 150, 60);
// The flag tells whether the window belongs to the front application. One of the two does, which
// gives the "2, front app's: 1" in the trace.
const QList<WindowInfo> goldenWindows = {WindowInfo{Rect(10, 10, 300, 200), true},
                                         WindowInfo{Rect(500, 50, 200, 200), false}};

// The trace of the golden run: a region request with two windows on screen, a drag over
// `goldenRegion` on display 1 and one line read, up to the placeholders.
const QStringList& goldenTrace()
{
    // Order matters as much as content here. The first "selecting" is entered before the screen is
    // frozen, and the second, from selecting to selecting, once the still is there; only then does
    // Space become a key and the selection appear. The warm-up is es → en because the target is
    // English and no run has translated yet. The closing "Run end" belongs to a run that stops
    // after its placeholders, so tests whose run goes on drop it.
    static const QStringList trace = {
        u"permission.preflight"_s,
        u"windows.list"_s,
        u"log: Windows on screen: 2, front app's: 1"_s,
        u"settings.load"_s,
        u"statusPanel.show selecting on 1"_s,
        u"log: Capture state: idle → selecting"_s,
        u"keys.onCancel"_s,
        // The warm-up and the freeze start on the next turn of the event loop, in that order.
        u"ocr.warmUp"_s,
        u"engine.warmUp es → en"_s,
        u"capture.allDisplays"_s,
        u"settings.load"_s,
        u"statusPanel.show selecting on 1"_s,
        u"log: Capture state: selecting → selecting"_s,
        u"keys.onCancel"_s,
        u"keys.onSpace"_s,
        u"selection.present 1, 2"_s,
        u"keys.removeSpace"_s,
        u"log: Selection on display 1 (scale 2.000000): display-local top-left x 100 y 200 w 150 h 60 pt; "
        u"global, bottom-left origin x 100 y 40 w 150 h 60 pt"_s,
        u"statusPanel.show working(Capturing…) on 1"_s,
        u"log: Capture state: selecting → capturing"_s,
        u"signpost: Run begin"_s,
        u"signpost: Capture begin"_s,
        u"signpost: Capture end"_s,
        u"log: Captured 300 × 120 px"_s,
        u"statusPanel.show working(Reading text…) on 1"_s,
        u"log: Capture state: capturing → recognizing"_s,
        u"signpost: OCR begin"_s,
        u"ocr.recognize 300 × 120"_s,
        u"signpost: OCR end"_s,
        u"overlay.show"_s,
        u"log: Recognised 1 lines in 1 blocks"_s,
        u"statusPanel.show working(Translating…) on 1"_s,
        u"log: Capture state: recognizing → translating"_s,
        u"signpost: Run end"_s,
    };
    return trace;
}

// Follows one successful run from the shortcut to the copied translation and checks the surfaces
// along the way. It has two halves, split by a take(): up to the placeholders, while the
// translation is pending, and from the engine's answer on. Changing the order of the coordinator's
// steps shows up here first, and goldenTrace() is shared with the translate-again test.
TEST(CaptureCoordinatorTest, GoldenTraceOfARegionRunToThePaintedResult)
{
    RunHarness run;
    run.windowList->list = goldenWindows;
    // The guess is looked up by the exact text, so it has to match the line read below. It makes
    // the source German, which no setting mentions.
    run.languageIdentification->guesses[u"Hallo Welt"_s] = {platform::Language::fromIdentifier(u"de"), 0.95};
    run.coordinator->start();
    // Drops what start() recorded, since the golden trace begins with the request itself.
    run.recorder.take();

    run.press(Slot::translateRegion);
    run.freeze(stillsWithInk(run));
    run.drag(1, goldenRegion);
    run.settle();
    // Moves the clock while the recognition is pending, so these 300 ms count as OCR time in the
    // timing line further down.
    run.clock->advance(300ms);
    run.read({line(u"Hallo Welt"_s, Rect(180, 60, 90, 30))});
    ASSERT_TRUE(run.reach(Kind::translating));
    // The translating state is reached before the engine is asked. Without this further turn of
    // the event loop the two translation events expected below would not be there yet.
    run.settle();

    QStringList expected = goldenTrace();
    // Must stay in step with the end of goldenTrace(): it removes "Run end", which comes only
    // after the result in this run.
    expected.removeLast(); // the run goes on past translating
    expected << u"signpost: Translate begin"_s << u"engine.translate de → en"_s;
    EXPECT_EQ(run.recorder.events(), expected);

    // The frozen still was cropped: no second capture.
    EXPECT_TRUE(run.capture->regionCalls.empty());
    // Each paragraph's rectangle in display-local points: the region's origin (100, 200) plus the
    // line box divided by the display's scale.
    const auto& context = run.coordinator->runContext();
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->selection, (SelectionResult{run.display(1), goldenRegion}));
    // The line's box (180, 60, 90, 30) in pixels is halved to (90, 30, 45, 15) at scale 2, and the
    // region's corner (100, 200) is added: (190, 230, 45, 15).
    EXPECT_EQ(context->rects, QList<Rect>{Rect(190, 230, 45, 15)});
    EXPECT_EQ(context->bounds, Rect(100, 200, 150, 60));
    EXPECT_EQ(context->scale, 2);
    ASSERT_EQ(context->blocks.size(), 1);
    EXPECT_EQ(context->blocks[0].text, u"Hallo Welt"_s);

    // The placeholders shimmer in the paragraph's own colours.
    ASSERT_TRUE(run.overlay->shown);
    EXPECT_EQ(run.overlay->shown, run.coordinator->resultOverlay());
    // The default page of the harness's still and the ink of stillsWithInk(), written as fractions
    // of 255. They are compared exactly, so the measured colours have to be the painted ones and
    // not a blend of both.
    const RGBColor page{240 / 255.0, 240 / 255.0, 240 / 255.0};
    const RGBColor ink{20 / 255.0, 20 / 255.0, 60 / 255.0};
    ASSERT_EQ(run.overlay->shown->blocks().size(), 1);
    const auto& placeholder = run.overlay->shown->blocks()[0];
    EXPECT_EQ(placeholder.rect, Rect(190, 230, 45, 15));
    EXPECT_EQ(placeholder.background, page);
    EXPECT_EQ(placeholder.foreground, ink);
    // A block without a text is a placeholder; the same block gets its text when the batch comes
    // back.
    EXPECT_FALSE(placeholder.text.has_value());

    // Panel setting off: the working badge sits 6 pt above the region's top-right corner.
    const auto active = run.coordinator->activeSelection();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->screen().displayID, 1u);
    // The badge is 30 pt square and flush with the region's right edge: x = 100 + 150 − 30 = 220
    // and y = 200 − 6 − 30 = 164, in display-local points.
    EXPECT_EQ(active->workingIndicatorRect(), Rect(220, 164, 30, 30));
    // The model of display 2 follows the run too, although the region lies on display 1.
    for (const auto& model : run.coordinator->selectionViewModels()) {
        EXPECT_EQ(model->status(), SelectionViewModel::Status::finished);
        EXPECT_EQ(model->runPhase(), SelectionViewModel::RunPhase::translating);
    }
    EXPECT_EQ(run.coordinator->lastSelection(), (SelectionResult{run.display(1), goldenRegion}));
    EXPECT_EQ(run.coordinator->runTrigger(), AnalyticsEvent::Trigger::area);
    // No event is sent while the run is still going on; the translation event waits for the
    // result.
    EXPECT_TRUE(run.analytics->events.empty());

    // The one batch comes back: everything is painted in one update.
    run.recorder.take();
    // Passes as translation time. With the 300 ms of OCR before it, the first paint comes 750 ms
    // into the run.
    run.clock->advance(450ms);
    ASSERT_EQ(run.engine->calls.size(), 1u);
    EXPECT_EQ(run.engine->calls[0].texts, QStringList{u"Hallo Welt"_s});
    run.engine->calls[0].answer.complete(QStringList{u"Hello all"_s});
    ASSERT_TRUE(run.reach(Kind::showingResult));
    run.settle();

    EXPECT_EQ(run.recorder.take(),
              (QStringList{
                  u"log: Translated 1 of 1 blocks in 1 batches from de"_s,
                  u"log: Timing: capture 0 ms, OCR 300 ms, translation 450 ms, first paint 750 ms"_s,
                  u"statusPanel.show done on 1"_s,
                  u"log: Capture state: translating → showingResult"_s,
                  // The first translated run while statistics are on.
                  u"settings.load"_s,
                  u"settings.save"_s,
                  // The direction the next launch warms up.
                  u"settings.load"_s,
                  u"settings.save"_s,
                  u"keys.removeCopy"_s,
                  u"keys.onCopy"_s,
                  u"bar.show"_s,
                  u"signpost: Translate end"_s,
                  u"signpost: Run end"_s,
              }));
    // The run counts as over once its result is painted, although the result and its windows stay
    // on screen.
    EXPECT_FALSE(run.coordinator->hasCurrentRun());
    EXPECT_TRUE(run.coordinator->resultHasTranslations());
    // Stored for the next launch, whose warm-up takes this language as its source.
    EXPECT_EQ(run.settings->stored.lastSourceLanguage, platform::Language::fromIdentifier(u"de"));
    // The text comes in with an animation: once the overlay has it all on screen, the time it took
    // is logged too, once.
    run.clock->advance(800ms);
    run.overlay->shown->noteTextShown();
    run.overlay->shown->noteTextShown();
    EXPECT_EQ(run.recorder.take(), QStringList{u"log: Timing: text fully shown 1550 ms, 800 ms after first paint"_s});
    // The translation over its paragraph: 78 % of the 15 pt line, its one line widened from 45 to the
    // 52 pt it needs, which the region still has room for.
    ASSERT_EQ(run.overlay->shown->blocks().size(), 1);
    const auto& painted = run.overlay->shown->blocks()[0];
    EXPECT_EQ(painted.text, u"Hello all"_s);
    // 78 % of 15 pt is 11.7 pt, and the text is painted at 11.5, the nearest half point.
    EXPECT_EQ(painted.fontSize, 11.5);
    // The widened block ends at 190 + 52 = 242, still inside the region's right edge at 250.
    // Position and height stay those of the paragraph.
    EXPECT_EQ(painted.rect, Rect(190, 230, 52, 15));
    EXPECT_EQ(painted.background, page);
    EXPECT_EQ(painted.foreground, ink);
    // No side panel; the badge gives way to the corner controls.
    EXPECT_FALSE(run.panel->shown);
    EXPECT_FALSE(active->workingIndicatorRect());
    EXPECT_TRUE(active->peekButtonRect());
    for (const auto& model : run.coordinator->selectionViewModels())
        EXPECT_EQ(model->runPhase(), SelectionViewModel::RunPhase::done);
    // The language bar names the source and the settings' target.
    ASSERT_TRUE(run.bar->shown);
    EXPECT_EQ(run.bar->shown, run.coordinator->languageBar());
    EXPECT_EQ(run.bar->shown->source(), platform::Language::fromIdentifier(u"de"));
    EXPECT_EQ(run.bar->shown->target(), platform::Language::fromIdentifier(u"en"));
    EXPECT_FALSE(run.bar->shown->isWorking());
    // One translation event (and the first translation's), one history record.
    AnalyticsEvent::Translation translation;
    translation.trigger = AnalyticsEvent::Trigger::area;
    translation.outcome = AnalyticsEvent::Outcome::translated;
    translation.sourceLanguages = {u"de"_s};
    translation.targetLanguage = u"en"_s;
    translation.blocks = AnalyticsEvent::bucket(1);
    translation.firstPaintMilliseconds = u"500-1000"_s;
    EXPECT_EQ(run.analytics->events,
              (std::vector{AnalyticsEvent::translation(translation), AnalyticsEvent::firstTranslation()}));
    EXPECT_TRUE(run.settings->stored.hasTranslatedBefore);
    const QList<TranslationRecord> records = run.history->records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].original, u"Hallo Welt"_s);
    EXPECT_EQ(records[0].translation, u"Hello all"_s);
    EXPECT_EQ(records[0].languages, u"German → English"_s);
    // Dates come from the harness's wall clock, which is separate from the clock that was advanced
    // above; it still stands where it stood when the run began.
    EXPECT_EQ(records[0].date, run.wallNow);

    // Ctrl+C now copies the result.
    ASSERT_TRUE(run.press(Slot::copy));
    EXPECT_EQ(run.clipboard->copied, QStringList{u"Hello all"_s});
}

// A capture that comes out black and reads nothing: the result "Nothing readable here".
void toNothingReadable(RunHarness& run)
{
    // The region is 200 × 100 pt, or 400 × 200 px on display 1. It is the black page together with
    // the empty reading that leads to this result; an empty reading of a page that is not black
    // ends differently.
    run.toRecognizing(Rect(20, 170, 200, 100), qRgb(0, 0, 0));
    run.read({});
    // A failing ASSERT leaves this helper only, and the calling test goes on. That is also why the
    // helpers with assertions return void.
    ASSERT_TRUE(run.reach(Kind::showingResult));
}

// Brings a run to the error state with the message "Text could not be read.". No event loop turn
// is needed after the failure: the state is checked at once.
void toFailedReading(RunHarness& run)
{
    run.toRecognizing();
    run.failReading();
    ASSERT_EQ(run.state(), Kind::error);
}

// Crosses four situations of a running or finished run with the three request shortcuts, twelve
// fresh harnesses in all. A result or an error that is merely on screen refuses a new request just
// as a run at work does. The single log line is the only event allowed, so the refusal has to come
// before the permission check and the window list.
TEST(CaptureCoordinatorTest, RequestsWhileARunIsOnScreenAreRefusedAndChangeNothing)
{
    struct Entry
    {
        const char* name;
        Slot slot;
        // Appended to the log line after the state. Only the region shortcut explains how to end
        // the run; for the other two the suffix is empty.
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
        // The state as the refusal names it, the message of an error included.
        QString description;
    };
    const Scene scenes[] = {
        {"freezing",
         [](RunHarness& run) {
             // The freeze is left unanswered, so the state is already "selecting" while nothing
             // can be selected yet.
             run.coordinator->translateRegion();
             run.settle();
         },
         u"selecting"_s},
        {"reading", [](RunHarness& run) { run.toRecognizing(); }, u"recognizing"_s},
        {"result", toNothingReadable, u"showingResult"_s},
        {"error", toFailedReading, u"error(Text could not be read.)"_s},
    };
    for (const Scene& scene : scenes) {
        for (const Entry& entry : entries) {
            SCOPED_TRACE(std::string(scene.name) + " / " + entry.name);
            RunHarness run;
            // Makes the request shortcuts live; without it the presses below would reach nothing.
            run.coordinator->start();
            scene.reach(run);
            run.settle();
            // Everything a request could disturb is noted before the press and compared after it.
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

// A missing permission stops all three requests at the same point: the access is asked for once,
// the app's own window explains it, and no state, trigger or event is left behind. The state stays
// idle, so a later request starts afresh instead of being refused as busy.
TEST(CaptureCoordinatorTest, WithoutScreenRecordingAccessTheRequestShowsThePermissionWindowOnly)
{
    for (const Slot slot : {Slot::translateRegion, Slot::translateWindow, Slot::translateAgain}) {
        SCOPED_TRACE(int(slot));
        RunHarness run;
        run.coordinator->start();
        // Set after start(), so that it is the check at the request that counts.
        run.permission->preflight = false;
        run.recorder.take();

        run.press(slot);
        run.settle();

        EXPECT_EQ(run.recorder.take(),
                  (QStringList{u"permission.preflight"_s, u"log: Screen Recording access not granted; requesting it"_s,
                               u"permission.request"_s, u"permission.show"_s}));
        EXPECT_EQ(run.state(), Kind::idle);
        EXPECT_FALSE(run.coordinator->isFreezing());
        // Holds for the window and translate-again shortcuts too: a request that never became a
        // run does not change the trigger from its initial value.
        EXPECT_EQ(run.coordinator->runTrigger(), AnalyticsEvent::Trigger::area);
        EXPECT_TRUE(run.capture->allDisplaysCalls.empty());
        EXPECT_TRUE(run.analytics->events.empty());
        EXPECT_FALSE(run.statusPanel->status.has_value());

        // The window's close button orders it out.
        ASSERT_TRUE(run.permissionWindow->shown);
        run.permissionWindow->shown->close();
        EXPECT_EQ(run.recorder.take(), QStringList{u"permission.hide"_s});
    }
}

// Where the run's surfaces show the frozen screen itself (Wayland), a freeze that fails leaves
// nothing to select over: the run ends at once with the permission window for a refusal (the next
// request asks again) or with the failure, and the next request is not refused as busy.
TEST(CaptureCoordinatorTest, WhereTheRunShowsOnlyTheFrozenScreenAFailedFreezeEndsTheRun)
{
    // This switch belongs to the whole process, not to the harness. The guard below resets it even
    // when an ASSERT returns early; otherwise the tests that follow would run as if on Wayland.
    platform::setPlacesWindowsForTesting(false);
    const auto placesAgain = qScopeGuard([] { platform::setPlacesWindowsForTesting(std::nullopt); });
    const struct
    {
        const char* name;
        ScreenCaptureError error;
        QString headline; // empty: the permission window's own
        QString logged;
        // How many analytics events the failure sends: a refusal by the user sends none, a capture
        // that failed sends one.
        std::size_t analytics;
    } cases[] = {
        {"refused",
         ScreenCaptureError::permissionDenied(u"You did not allow Korvane to read the screen"_s),
         {},
         u"error: Screen capture failed before the selection: You did not allow Korvane to read the screen"_s,
         0},
        {"no answer", ScreenCaptureError::captureFailed(u"The desktop did not answer within 2 minutes"_s),
         u"The screen could not be captured."_s,
         u"error: Screen capture failed before the selection: The desktop did not answer within 2 minutes"_s, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness run;
        run.coordinator->start();
        run.coordinator->translateRegion();
        run.settle();
        // Removes the request's own events, leaving only what the failed answer causes.
        run.recorder.take();
        run.capture->allDisplaysCalls.back().answer.complete(std::unexpected(c.error));
        run.settle();

        const QStringList events = testing::EventRecorder::withoutSignposts(run.recorder.take());
        EXPECT_TRUE(events.contains(c.logged)) << events.join(u" | "_s).toStdString();
        // The selection must never have been presented, since there is no still it could show.
        EXPECT_FALSE(
            std::ranges::any_of(events, [](const QString& e) { return e.startsWith(u"selection.present"_s); }));
        EXPECT_EQ(run.state(), Kind::idle);
        EXPECT_EQ(run.analytics->events.size(), c.analytics);
        ASSERT_TRUE(run.permissionWindow->shown);
        if (c.headline.isEmpty()) {
            // The expected headline comes from a fresh view model on the same permission, so the
            // test does not repeat the window's wording and holds when that changes.
            EXPECT_EQ(run.permissionWindow->shown->headline(), PermissionViewModel(run.permission, [] {}).headline());
        } else {
            EXPECT_EQ(run.permissionWindow->shown->headline(), c.headline);
            EXPECT_TRUE(run.permissionWindow->shown->explanation().contains(c.error.description));
        }

        // The next request is a new run, not one refused as busy.
        run.coordinator->translateRegion();
        run.settle();
        EXPECT_EQ(run.state(), Kind::selecting);
        // The failed freeze and the new one: the second request really asks the desktop again.
        EXPECT_EQ(run.capture->allDisplaysCalls.size(), 2u);
    }
}

// When the system grants access as soon as it is asked, the same request carries on with the
// window list and the user need not press again. Only the first four events are compared, as the
// rest is the normal start of a run.
TEST(CaptureCoordinatorTest, AccessGrantedWhenAskedLetsTheRequestGoOn)
{
    RunHarness run;
    run.permission->preflight = false;
    run.permission->grantsOnRequest = true;

    run.coordinator->translateRegion();

    const QStringList events = run.recorder.take();
    ASSERT_GE(events.size(), 4);
    EXPECT_EQ(events.mid(0, 4),
              (QStringList{u"permission.preflight"_s, u"log: Screen Recording access not granted; requesting it"_s,
                           u"permission.request"_s, u"windows.list"_s}));
    EXPECT_EQ(run.state(), Kind::selecting);
    // The app's own permission window must not flash up on the way.
    EXPECT_EQ(run.permissionWindow->shows, 0);
}

TEST(CaptureCoordinatorTest, ServicesWarmUpAtMostOnceEvery120SecondsOfWarmthOrReading)
{
    RunHarness run;
    // A warm-up gets going the direction of the run it comes with, as the freeze loads the settings:
    // English into the target while no run has translated anything.
    run.settings->stored.targetLanguage = platform::Language::fromIdentifier(u"fr");
    // Makes one request and returns just its warm-up events. The run is cancelled afterwards
    // because a request during a run would be refused and the next measurement would see nothing.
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

    EXPECT_EQ(warmUps(region), (QStringList{u"ocr.warmUp"_s, u"engine.warmUp en → fr"_s}));
    // 119 s after the first warm-up nothing is warmed, and one second later, at 120 s, it is. The
    // request at 119 s therefore must not have restarted the count.
    run.wallNow = run.wallNow.addSecs(119);
    EXPECT_EQ(warmUps(region), QStringList{});
    run.wallNow = run.wallNow.addSecs(1);
    EXPECT_EQ(warmUps(region), (QStringList{u"ocr.warmUp"_s, u"engine.warmUp en → fr"_s}));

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
    // The time since the last warmth is now negative, which is below 120 s and so needs no
    // warm-up.
    run.wallNow = run.wallNow.addSecs(-5000);
    EXPECT_EQ(warmUps(region), QStringList{});
}

// The warm-up gets going the direction the user's runs take.
TEST(CaptureCoordinatorTest, WarmUpDirectionIsTheLastRunsElseEnglishOrThePreferredSourceIntoTheTarget)
{
    using platform::Language;
    const Language en = Language::fromIdentifier(u"en"), es = Language::fromIdentifier(u"es"),
                   ca = Language::fromIdentifier(u"ca");
    const struct
    {
        const char* name;
        Language target;
        std::optional<Language> last;
        Language source;
    } rows[] = {
        {"no translated run yet, into Spanish", es, std::nullopt, en},
        {"no translated run yet, into English", en, std::nullopt, es},
        {"the last run read Catalan", es, ca, ca},
        {"the last run's source is the target now", es, es, en},
    };
    for (const auto& row : rows) {
        AppSettings settings;
        settings.targetLanguage = row.target;
        settings.lastSourceLanguage = row.last;
        const auto [source, target] = warmUpDirection(settings);
        EXPECT_EQ(source, row.source) << row.name;
        EXPECT_EQ(target, row.target) << row.name;
    }
}

// At launch the services warm up in the background, in the stored direction, and the first request
// does not warm them again. Once nothing has run for a while, they give back what they need not keep;
// a request stops that wait, and the end of its run starts it again.
TEST(CaptureCoordinatorTest, LaunchWarmsUpAndAnIdleWhileGivesBackWhatTheServicesNeedNotKeep)
{
    RunHarness run;
    run.settings->stored.targetLanguage = platform::Language::fromIdentifier(u"es");
    run.settings->stored.lastSourceLanguage = platform::Language::fromIdentifier(u"en");
    run.coordinator->start();
    run.coordinator->warmUpAtLaunch();
    run.settle();
    QStringList warmUps;
    for (const QString& event : run.recorder.take())
        if (event.contains(u"warmUp"_s))
            warmUps << event;
    EXPECT_EQ(warmUps, (QStringList{u"ocr.warmUp"_s, u"engine.warmUp en → es"_s}));
    // Within the 120 s of warmth that the launch began, so the request must find the services
    // warm.
    run.wallNow = run.wallNow.addSecs(30);
    run.coordinator->translateRegion();
    run.settle();
    for (const QString& event : run.recorder.take())
        EXPECT_FALSE(event.contains(u"warmUp"_s)) << event.toStdString();
    run.coordinator->cancel();
    run.settle();

    // Goes second by second and runs the queued work in between. A wait that starts or ends on the
    // way is then handled at its own time, which a single long jump of the clock would blur.
    const auto idleFor = [&](std::chrono::seconds seconds) {
        for (auto done = 0s; done < seconds; done += 1s) {
            run.clock->advance(1s);
            run.drainBackground();
            run.settle();
        }
    };
    // The wait is 120 s from the cancel: nothing at 119 s, both services once at 120 s. It runs on
    // the harness's clock, not on the wall time that decides about warm-ups.
    idleFor(119s);
    EXPECT_EQ(run.ocr->relaxes, 0);
    EXPECT_EQ(run.translator->relaxes, 0);
    idleFor(1s);
    EXPECT_EQ(run.ocr->relaxes, 1);
    EXPECT_EQ(run.translator->relaxes, 1);

    run.coordinator->translateRegion();
    run.settle();
    // More than twice the idle time passes with the selection open, and the count stays at 1.
    idleFor(300s);
    EXPECT_EQ(run.ocr->relaxes, 1) << "not while a run is on screen";
    run.coordinator->cancel();
    run.settle();
    // The full 120 s are needed again after the cancel; the time spent in the run does not count
    // towards them.
    idleFor(120s);
    EXPECT_EQ(run.ocr->relaxes, 2);
    EXPECT_EQ(run.translator->relaxes, 2);
}

// A run's reading frees its images and the engines' buffers: they go back to the system soon after
// its result shows, while it is still on screen, and again once it is dismissed; never while the
// next run is under way.
TEST(CaptureCoordinatorTest, WhatARunFreedGoesBackSoonAfterItsResultShowsAndNeverDuringTheNextRun)
{
    RunHarness run;
    // Moves the clock between two turns of the event loop and then drains the background work, so
    // that a release that fell due has been carried out before the count is read.
    const auto wait = [&](std::chrono::milliseconds duration) {
        // Tasks start on a later turn of the event loop: their sleeps begin before the clock moves.
        run.settle();
        run.clock->advance(duration);
        run.settle();
        run.drainBackground();
    };
    const auto toResult = [&] {
        run.toRecognizing();
        run.read({line(u"Hallo Welt"_s, Rect(10, 10, 90, 30))});
        ASSERT_TRUE(run.reach(Kind::translating));
        ASSERT_FALSE(run.engine->calls.empty());
        // Answers the newest call, as the harness goes through two runs in this test and keeps the
        // calls of both.
        run.engine->calls.back().answer.complete(QStringList{u"Hello all"_s});
        ASSERT_TRUE(run.reach(Kind::showingResult));
    };

    toResult();
    // The release is due 2 s after the result shows: 1900 ms are too early, and 100 ms more reach
    // it.
    wait(1900ms);
    EXPECT_EQ(run.memoryReleases, 0) << "not while the result comes in";
    wait(100ms);
    EXPECT_EQ(run.memoryReleases, 1) << "with the result on screen";
    // One release for a shown result; it does not repeat while the result stays up.
    wait(60s);
    EXPECT_EQ(run.memoryReleases, 1);
    run.coordinator->cancel();
    run.settle();
    wait(2s);
    EXPECT_EQ(run.memoryReleases, 2) << "once it is dismissed";

    // The next run starts a moment after the last one ended: the release waits for it.
    toResult();
    wait(1s);
    run.coordinator->cancel();
    run.settle();
    wait(1s);
    run.toRecognizing();
    wait(10s);
    EXPECT_EQ(run.state(), Kind::recognizing);
    EXPECT_EQ(run.memoryReleases, 2) << "not while the next run reads";
}

// The ways to leave every state: what is pending when Esc comes, and how the test completes it.
struct Scene
{
    const char* name;
    std::function<void(RunHarness&)> reach;
    std::function<void(RunHarness&)> completeLate; // none: nothing is pending
};

// Shared scenes that bring a fresh harness to one state each, with the answer still outstanding
// where there is one. A new state of the run belongs in this list, so that the Esc test covers it
// too.
const std::vector<Scene>& everyState()
{
    static const std::vector<Scene> scenes = {
        {"freezing",
         [](RunHarness& run) {
             run.coordinator->translateRegion();
             run.settle();
         },
         [](RunHarness& run) { run.capture->allDisplaysCalls.back().answer.complete(run.stills()); }},
        {"selecting", [](RunHarness& run) { run.openSelection(run.stills()); }, nullptr},
        {"capturing live",
         [](RunHarness& run) {
             // Without stills the selection still opens, but there is nothing to crop. The drag
             // then leads to a live capture of the region, which is the call left pending here.
             run.openSelection(std::nullopt);
             run.drag(1, Rect(20, 170, 200, 100));
             run.settle();
             ASSERT_EQ(run.capture->regionCalls.size(), 1u);
         },
         [](RunHarness& run) {
             // 200 × 100 pt at display 1's scale of 2.
             run.capture->regionCalls.back().answer.complete(QImage(400, 200, QImage::Format_RGB32));
         }},
        {"recognizing", [](RunHarness& run) { run.toRecognizing(); },
         [](RunHarness& run) {
             run.ocr->calls.back().answer.complete(QList<TextLine>{line(u"Hallo"_s, Rect(5, 5, 60, 20))});
         }},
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

// Leaving a run takes one path whatever the state: the same nine events in the same order, even
// for surfaces that were never shown. The test then checks that nothing of the run is kept, that
// late answers have no effect and that a second cancel is silent.
TEST(CaptureCoordinatorTest, EscEndsTheRunInEveryStateTheSameWay)
{
    for (const Scene& scene : everyState()) {
        SCOPED_TRACE(scene.name);
        RunHarness run;
        scene.reach(run);
        run.settle();
        const QString from = run.coordinator->state().description();
        const auto analytics = run.analytics->events.size();
        // Weak pointers, because the test itself must not keep the models alive; whether they
        // expire is checked at the end.
        std::vector<std::weak_ptr<QObject>> models;
        for (const auto& model : run.coordinator->selectionViewModels())
            models.push_back(model);
        if (run.coordinator->panel())
            models.push_back(run.coordinator->panel());
        if (run.coordinator->resultOverlay())
            models.push_back(run.coordinator->resultOverlay());
        run.recorder.take();

        // The press succeeds only if the cancel key is live, so this also proves that Esc works in
        // each of these states.
        ASSERT_TRUE(run.press(Slot::cancel));

        EXPECT_EQ(run.recorder.take(),
                  (QStringList{u"selection.dismiss"_s, u"overlay.hide"_s, u"panel.hide"_s, u"keys.removeCancel"_s,
                               u"keys.removeCopy"_s, u"keys.removeSpace"_s, u"bar.hide"_s, u"statusPanel.clear"_s,
                               u"log: Capture state: %1 → idle"_s.arg(from)}));
        EXPECT_EQ(run.state(), Kind::idle);
        EXPECT_TRUE(run.coordinator->selectionViewModels().isEmpty());
        EXPECT_FALSE(run.coordinator->activeSelection());
        EXPECT_FALSE(run.coordinator->panel());
        EXPECT_FALSE(run.coordinator->resultOverlay());
        EXPECT_FALSE(run.coordinator->runContext());
        // The stills are the largest thing a run holds, and they must go with it rather than wait
        // for the next one.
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
        // A late answer may close a measuring interval, so signposts are filtered out; anything
        // else would mean that the ended run went on.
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

// A region run on display 1 that read one German line, up to its one batch.
void toFirstBatch(RunHarness& run)
{
    run.toRecognizing();
    run.read({line(u"Hallo Welt"_s, Rect(10, 10, 120, 24))});
    ASSERT_TRUE(run.reach(Kind::translating));
    // Lets the engine be asked: the state changes to translating first, and the batch is sent on a
    // later turn.
    run.settle();
}

// Takes each step of a run that waits for something and ends the run there in three ways: by Esc,
// by Esc with a new run waiting at the same step, and by destroying the coordinator. The old
// answer then arrives. The second way is the hard one, since state and step look just like those
// of the old run, and only a tie between answer and run can tell them apart.
TEST(CaptureCoordinatorTest, AResultThatArrivesAfterTheRunEndedDoesNothing)
{
    struct Await
    {
        const char* name;
        std::function<void(RunHarness&)> reach;
        // Complete the ended run's pending step, and then the newer run's.
        std::function<void(RunHarness&)> completeOld;
        std::function<void(RunHarness&)> completeNew;
        // The state the newer run has to reach on its own answer, which shows that the old one did
        // not use up or cancel its step.
        Kind newRunGoesTo;
    };
    const auto lines = QList<TextLine>{line(u"Hallo Welt"_s, Rect(10, 10, 120, 24))};
    const auto capturedImage = QImage(400, 200, QImage::Format_RGB32);
    const Await awaits[] = {
        {"freeze",
         [](RunHarness& run) {
             run.coordinator->translateRegion();
             run.settle();
         },
         [](RunHarness& run) { run.capture->allDisplaysCalls.front().answer.complete(run.stills()); },
         [](RunHarness& run) {
             run.capture->allDisplaysCalls.back().answer.complete(run.stills());
             // The state is "selecting" before and after the freeze, so reaching it proves
             // nothing. The two models, one for each display, show that the selection was really
             // presented.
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
             // Must come before the run starts. Otherwise the work could finish before the test
             // ends the run, and nothing would be left to arrive late.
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
        {"translation", toFirstBatch,
         [](RunHarness& run) { run.engine->calls.front().answer.complete(QStringList{u"Hello world"_s}); },
         [](RunHarness& run) { run.engine->calls.back().answer.complete(QStringList{u"Hello world"_s}); },
         Kind::showingResult},
        // A target picked on the shown result: the first run's batch, then the retranslation's.
        {"retranslation",
         [](RunHarness& run) {
             toFirstBatch(run);
             run.engine->calls.back().answer.complete(QStringList{u"Hello world"_s});
             ASSERT_TRUE(run.reach(Kind::showingResult));
             run.coordinator->chooseTarget(platform::Language::fromIdentifier(u"fr"));
             run.settle();
         },
         [](RunHarness& run) { run.engine->calls[1].answer.complete(QStringList{u"Bonjour le monde"_s}); },
         [](RunHarness& run) { run.engine->calls.back().answer.complete(QStringList{u"Bonjour le monde"_s}); },
         Kind::showingResult},
    };
    // The number in the trace message is the position in this list: 0, 1 or 2.
    enum class Ender { esc, escThenANewRunAtTheSameStep, coordinatorGone };
    for (const Await& await : awaits) {
        for (const Ender ender : {Ender::esc, Ender::escThenANewRunAtTheSameStep, Ender::coordinatorGone}) {
            SCOPED_TRACE(std::string(await.name) + " / ender " + std::to_string(int(ender)));
            RunHarness run;
            await.reach(run);
            ASSERT_NE(run.state(), Kind::idle);
            // What the state must be after the old answer: idle after a plain Esc, or whatever the
            // newer run is waiting in.
            CaptureState expected = CaptureState::idle();
            if (ender == Ender::coordinatorGone) {
                // The answers outlive the coordinator, since the harness holds them. Completing
                // one must not reach into the destroyed object.
                run.coordinator.reset();
            } else {
                run.press(Slot::cancel);
                if (ender == Ender::escThenANewRunAtTheSameStep) {
                    // The new run waits at the same step, in the same state, when the old result comes.
                    await.reach(run);
                    expected = run.coordinator->state();
                }
            }
            // Counted after the newer run reached its step, which may have sent events of its own.
            const auto analytics = run.analytics->events.size();
            run.recorder.take();

            await.completeOld(run);
            run.drainBackground();

            EXPECT_EQ(testing::EventRecorder::withoutSignposts(run.recorder.take()), QStringList{});
            EXPECT_EQ(run.analytics->events.size(), analytics);
            // Without a coordinator there is no state to compare; that no event came is all that
            // can be checked.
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

// The region of a run survives its cancel and can be read again at once. The second run freezes
// the screen anew and takes the stored region in place of a drag, so its events match those of a
// dragged run.
TEST(CaptureCoordinatorTest, TranslateAgainReadsTheLastRegionWithoutADragOrAWarmUp)
{
    RunHarness run;
    run.windowList->list = goldenWindows;
    run.toRecognizing(goldenRegion);
    run.press(Slot::cancel);
    run.settle();
    run.recorder.take();

    run.coordinator->translateAgain();
    run.freeze(stillsWithInk(run));
    run.settle();

    // The golden run up to its recognition, but for the warm-up and the drag.
    QStringList expected;
    // Derives the expectation from the golden trace: leaves out the lines about warm-ups, keeps
    // the recognition call and stops after it, since the reading is not answered here.
    for (const QString& event : testing::EventRecorder::withoutSignposts(goldenTrace())) {
        if (!event.contains(u"warmUp"_s))
            expected << event;
        if (event.startsWith(u"ocr.recognize"_s))
            break;
    }
    EXPECT_EQ(testing::EventRecorder::withoutSignposts(run.recorder.take()), expected);
    // The region is the same as before, but the run is counted under its own trigger.
    EXPECT_EQ(run.coordinator->runTrigger(), AnalyticsEvent::Trigger::again);
    const auto model = run.selection->model(1);
    EXPECT_EQ(model->holeRect(), Rect(100, 200, 150, 60));
    EXPECT_EQ(model->status(), SelectionViewModel::Status::finished);
    EXPECT_EQ(run.coordinator->activeSelection(), model);
    // The region came out of the new still, with no capture of its own.
    EXPECT_TRUE(run.capture->regionCalls.empty());
}

// With no usable region, translating again turns into an ordinary region request: the selection
// opens, Space works, and the trigger goes back to "area" so that the run is counted as what it
// became.
TEST(CaptureCoordinatorTest, TranslateAgainWithoutAnEarlierRegionOnTheSameDisplayWaitsForADrag)
{
    struct Case
    {
        const char* name;
        std::function<void(RunHarness&)> before;
    };
    const Case cases[] = {
        {"before any run", [](RunHarness&) {}},
        {"after the display's scale changed",
         [](RunHarness& run) {
             run.toRecognizing(goldenRegion);
             run.press(Slot::cancel);
             auto displays = run.screens->list;
             // The display keeps its 400 × 300 points, but at scale 1 instead of 2. A region
             // remembered for the old description must not be reused, even though its points would
             // still fit.
             displays[0].nativeGeometry = QRect(0, 0, 400, 300);
             displays[0].scale = 1;
             run.screens->setDisplays(displays);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness run;
        c.before(run);
        run.settle();
        run.recorder.take();

        run.coordinator->translateAgain();
        run.freeze(run.stills());

        const QStringList events = run.recorder.take();
        ASSERT_GE(events.size(), 2);
        // Only the end is compared, as what comes before depends on whether a run went first.
        EXPECT_EQ(events.mid(events.size() - 2),
                  (QStringList{u"selection.present 1, 2"_s,
                               u"log: No earlier selection on a connected display; drag one"_s}));
        EXPECT_EQ(run.coordinator->runTrigger(), AnalyticsEvent::Trigger::area);
        EXPECT_EQ(run.state(), Kind::selecting);
        EXPECT_TRUE(run.hotkeys->keys.isLive(Slot::space));

        run.drag(1, Rect(20, 100, 100, 50));
        EXPECT_EQ(run.state(), Kind::capturing);
        EXPECT_EQ(run.coordinator->runTrigger(), AnalyticsEvent::Trigger::area);
    }
}

// The front window is cut to the display that holds most of it. With no window to take, the
// display under the pointer is read whole.
TEST(CaptureCoordinatorTest, FrontWindowIsReadOnTheDisplayHoldingMostOfItElseTheWholeDisplay)
{
    struct Case
    {
        const char* name;
        QList<WindowInfo> windows;
        std::uint32_t pointerDisplay;
        std::uint32_t expectedDisplay;
        std::optional<Rect> expectedRect; // none: the whole display
        QString log;
        QString recognized;
    };
    const Case cases[] = {
        {"a window over both displays, mostly on the second",
         {WindowInfo{Rect(300, 0, 500, 200), true}},
         1,
         2,
         Rect(400, 0, 400, 200),
         u"log: Translating the front window: (400.0, 0.0, 400.0, 200.0)"_s,
         u"ocr.recognize 400 × 200"_s},
        {"a window too low to pick",
         {WindowInfo{Rect(10, 10, 200, 7.9), true}},
         1,
         1,
         std::nullopt,
         u"log: No front window: translating the whole screen"_s,
         u"ocr.recognize 800 × 600"_s},
        {"no window of the front application",
         {WindowInfo{Rect(10, 10, 200, 100), false}},
         2,
         2,
         std::nullopt,
         u"log: No front window: translating the whole screen"_s,
         u"ocr.recognize 600 × 400"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness run;
        run.windowList->list = c.windows;
        // The third case puts the pointer on display 2 while the window lies on display 1, which
        // shows that it is the pointer that picks the whole display.
        run.selection->pointerAt = std::pair{c.pointerDisplay, Point{10, 10}};
        run.coordinator->start();

        run.press(Slot::translateWindow);
        run.recorder.take();
        run.freeze(run.stills());
        run.settle();

        const ScreenDescriptor screen = run.display(c.expectedDisplay);
        // Without an expected rectangle the selection is the display's full frame, and that is
        // also what is kept as the last selection.
        const Rect rect = c.expectedRect.value_or(screen.frame);
        const QStringList events = run.recorder.take();
        EXPECT_TRUE(events.contains(c.log)) << events.join(u'\n').toStdString();
        EXPECT_TRUE(events.contains(c.recognized));
        EXPECT_EQ(run.coordinator->lastSelection(), (SelectionResult{screen, rect}));
        EXPECT_EQ(run.coordinator->runTrigger(), AnalyticsEvent::Trigger::frontWindow);
        EXPECT_EQ(run.state(), Kind::recognizing);
        const auto model = run.selection->model(c.expectedDisplay);
        EXPECT_EQ(model->holeRect(), Geometry::displayLocalRect(rect, screen.frame));
        EXPECT_EQ(run.coordinator->activeSelection(), model);
    }
}

// A window picked while another covers part of it is read as it shows: whichever way it was picked,
// the covered part reaches the recogniser painted over in the window's own background, and no
// translation grows into it. A region dragged over the same place is read as it is.
TEST(CaptureCoordinatorTest, APickedWindowIsReadWithoutWhatTheWindowsInFrontOfItCover)
{
    // Display 1 is 400 × 300 points at scale 2. The dialog in front covers the editor's right half
    // but for its bottom 50 points: the editor's capture is 600 × 400 px and the covered part its
    // pixels (300, 0)–(600, 300).
    const Rect dialog(200, 100, 200, 150);
    const Rect editor(50, 50, 300, 200);
    // What the dialog (x 200–400, y 100–250) and the editor (x 50–350, y 50–250) share: x 200–350,
    // y 100–250. In the editor's capture that starts (200 − 50) × 2 = 300 px from the left and, as
    // both windows end at y 250, at the very top.
    const Rect coveredPart(200, 100, 150, 150);
    // The list runs from front to back, and the third member holds the parts of a window that
    // others cover. The editor belongs to the front application although the dialog lies over it.
    const QList<WindowInfo> windows = {WindowInfo{dialog, false}, WindowInfo{editor, true, {coveredPart}}};
    const QRgb page = qRgb(236, 236, 236);
    const QRgb dialogPage = qRgb(250, 250, 250);
    // The still: the dialog's page and ink over the editor's page and ink.
    const auto stills = [&](const RunHarness& run) {
        DisplayImages images = run.stills(page);
        QPainter painter(&images[1]);
        painter.fillRect(QRect(400, 100, 400, 300), dialogPage);  // dialog: local (200, 50, 200, 150) × 2
        // The editor's capture starts at (100, 100) in the still, so this bar lies at (400, 200)
        // in it and at (100, 200) within the covered part. The probe at (150, 210) below hits it.
        painter.fillRect(QRect(500, 300, 200, 20), Qt::black);    // its ink, over the editor
        painter.fillRect(QRect(140, 440, 200, 20), Qt::darkBlue); // the editor's own ink
        return images;
    };
    const QRect coveredPixels(300, 0, 300, 300);
    // The same bar as in the still, less the capture's corner (100, 100). It lies below y 300,
    // outside the covered part, and has to survive.
    const QRect editorInk(40, 340, 200, 20);

    const auto pickWithSpace = [](RunHarness& run, const DisplayImages& images) {
        run.openSelection(images);
        ASSERT_TRUE(run.press(Slot::space));
        const auto model = run.selection->model(1);
        // Event points run up from the display's bottom-left, as global points do on display 1.
        model->mouseMoved(Point{100, 80});
        model->mouseDown(Point{100, 80});
        model->mouseUp(Point{100, 80});
    };
    struct Case
    {
        const char* name;
        std::function<void(RunHarness&, const DisplayImages&)> start;
        bool coveredLeftOut;
    };
    const Case cases[] = {
        {"picked with Space and a click", pickWithSpace, true},
        {"the front window",
         [](RunHarness& run, const DisplayImages& images) {
             run.coordinator->start();
             run.press(Slot::translateWindow);
             run.freeze(images);
         },
         true},
        {"translated again after a pick",
         [&](RunHarness& run, const DisplayImages& images) {
             // The pick is made on plain stills and the still with the dialog comes only with the
             // second run. What is painted over has to come from the new still, and the fact that
             // a window was picked has to be remembered with the region.
             pickWithSpace(run, run.stills());
             run.settle();
             run.press(Slot::cancel);
             run.settle();
             run.coordinator->translateAgain();
             run.freeze(images);
         },
         true},
        {"widened to from a region inside it",
         [](RunHarness& run, const DisplayImages& images) {
             run.openSelection(images);
             // A small region in the editor's lower left, clear of the dialog. The failed reading
             // stops the run in a state in which it can be widened.
             run.drag(1, Rect(60, 60, 40, 30));
             run.settle();
             run.failReading();
             const auto model = run.coordinator->activeSelection();
             model->layoutControls();
             ASSERT_TRUE(model->expandsToWindow());
             const Rect control = *model->wholeScreenButtonRect();
             // The control's rectangle counts from the display's top, the event's point from its
             // bottom, hence 300 minus the middle.
             model->mouseDown(Point{control.midX(), 300 - control.midY()});
         },
         true},
        {"the same rectangle dragged",
         [&](RunHarness& run, const DisplayImages& images) {
             run.openSelection(images);
             run.drag(1, editor);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness run;
        run.windowList->list = windows;
        c.start(run, stills(run));
        run.settle();
        ASSERT_EQ(run.state(), Kind::recognizing);
        // All five ways select the same rectangle, so the difference in the image can only come
        // from how it was chosen.
        ASSERT_EQ(run.coordinator->lastSelection(), (SelectionResult{run.display(1), editor}));
        const QImage read = run.ocr->calls.back().image;
        ASSERT_EQ(read.size(), QSize(600, 400));

        const QImage covered = read.copy(coveredPixels);
        // One probe on the dialog's page and one on its ink, relative to the covered part. Both
        // must show for a dragged region.
        const bool dialogShows = covered.pixel(100, 20) == dialogPage && covered.pixel(150, 210) == qRgb(0, 0, 0);
        EXPECT_EQ(dialogShows, !c.coveredLeftOut);
        if (c.coveredLeftOut) {
            // Probes a grid of 5 px. The dialog's bar is 20 px high, so it could not slip through.
            for (int y = 0; y < covered.height(); y += 5)
                for (int x = 0; x < covered.width(); x += 5)
                    ASSERT_EQ(covered.pixel(x, y), page) << x << ", " << y;
            EXPECT_TRUE(
                run.recorder.take().contains(u"log: Left out what other windows cover: x 300 y 0 w 300 h 300 px"_s));
        }
        EXPECT_EQ(read.pixel(editorInk.center()), QColor(Qt::darkBlue).rgb()) << "the window's own text stays";

        // A one-line paragraph an em left of the covered part is not widened into it (a dragged
        // region has room there).
        run.read({line(u"Open the file"_s, Rect(200, 100, 60, 30))});
        ASSERT_TRUE(run.reach(Kind::translating));
        const auto context = run.coordinator->runContext();
        ASSERT_TRUE(context);
        // Display-local here, unlike the window list: y = 300 − 100 − 150 = 50.
        EXPECT_EQ(context->covered, c.coveredLeftOut ? QList<Rect>{Rect(200, 50, 150, 150)} : QList<Rect>{});
        const QList<std::optional<StyledBlock>> styled = run.coordinator->styledBlocks(
            {TranslatedBlock{context->blocks[0], u"Abrir el archivo ahora"_s, true}}, *context);
        ASSERT_EQ(styled.size(), 1);
        EXPECT_EQ(styled[0] && styled[0]->rect.maxX() > 200, !c.coveredLeftOut);
    }
}

// Of a picked window's lines, those that run on under the window in front (ending at its edge,
// crossing it, cut by its lower edge) are left as they are, and no translation painted over the
// others reaches over the window in front. Dragged over the same place, every line is read.
TEST(CaptureCoordinatorTest, LinesThatRunUnderAWindowInFrontAreLeftAsTheyAre)
{
    // As above: the dialog covers the editor's capture (600 × 400 px) from (300, 0) to (600, 300).
    const Rect dialog(200, 100, 200, 150);
    const Rect editor(50, 50, 300, 200);
    const Rect coveredLocal(200, 50, 150, 150);
    const QList<WindowInfo> windows = {WindowInfo{dialog, false}, WindowInfo{editor, true, {Rect(200, 100, 150, 150)}}};
    // The covered part spans x 300–600 and y 0–300. The first line ends at 292, just short of its
    // left edge; the second runs from 250 to 450, across that edge; the third starts at y 301,
    // right under its lower edge.
    const QList<TextLine> underWindows = {
        line(u"Put on your hat, without permission,"_s, Rect(20, 40, 272, 30)),
        line(u"infringement under the computer"_s, Rect(250, 100, 200, 30)),
        line(u"in the evening the lights go out"_s, Rect(320, 301, 200, 24)),
    };
    // Clear of the covered part: the first ends at x 220, 80 px before it, and the second starts
    // at y 345, 45 px below it.
    const QList<TextLine> whole = {
        line(u"The cat sleeps on the chair."_s, Rect(20, 200, 200, 30)),
        line(u"My friend reads a book every morning."_s, Rect(20, 345, 500, 30)),
    };

    for (const bool picked : {true, false}) {
        SCOPED_TRACE(picked ? "picked with Space and a click" : "the same rectangle dragged");
        RunHarness run;
        run.windowList->list = windows;
        run.openSelection(run.stills());
        if (picked) {
            ASSERT_TRUE(run.press(Slot::space));
            const auto model = run.selection->model(1);
            model->mouseMoved(Point{100, 80});
            model->mouseDown(Point{100, 80});
            model->mouseUp(Point{100, 80});
        } else {
            run.drag(1, editor);
        }
        run.settle();
        ASSERT_EQ(run.state(), Kind::recognizing);
        run.recorder.take();
        run.read(underWindows + whole);
        ASSERT_TRUE(run.reach(Kind::translating));
        const auto context = run.coordinator->runContext();
        ASSERT_TRUE(context);

        QStringList texts;
        for (const TextBlock& block : context->blocks)
            texts << block.text;
        // Lines may be joined into blocks, so the texts are searched as one string and not
        // compared block by block.
        const QString read = texts.join(u" | ");
        for (const TextLine& cut : underWindows)
            EXPECT_EQ(read.contains(cut.text), !picked) << cut.text.toStdString();
        for (const TextLine& shown : whole)
            EXPECT_TRUE(read.contains(shown.text)) << read.toStdString();
        EXPECT_EQ(run.recorder.take().contains(
                      u"log: Left 3 lines that run under windows in front as they are on screen, at x 20 y 40 w 272 "
                      "h 30; x 250 y 100 w 200 h 30; x 320 y 301 w 200 h 24 px"_s),
                  picked);
        if (!picked)
            continue;

        // Nothing painted reaches over the dialog, however long the translations.
        QList<TranslatedBlock> translated;
        // Makes the translations longer than their originals, so that the blocks would want to
        // grow towards the dialog.
        for (const TextBlock& block : context->blocks)
            translated.append(TranslatedBlock{block, block.text + u" y algo más largo que antes"_s, true});
        const QList<std::optional<StyledBlock>> styled = run.coordinator->styledBlocks(translated, *context);
        const double p = ResultOverlayViewModel::patchPadding;
        // What is painted is larger than the block's rectangle by the padding on each side.
        // Checking the rectangle alone would miss a patch whose rim covers the dialog.
        const auto patch = [&](const Rect& rect) {
            return Rect(rect.minX() - p, rect.minY() - p, rect.width() + 2 * p, rect.height() + 2 * p);
        };
        ASSERT_EQ(styled.size(), context->blocks.size());
        for (const std::optional<StyledBlock>& block : styled) {
            ASSERT_TRUE(block);
            EXPECT_FALSE(patch(block->rect).intersects(coveredLocal))
                << block->text.toStdString() << " at " << describe(block->rect).toStdString();
        }
    }
}

// Four failures, three of the live capture and one of the recognition, end alike: the message goes
// to the log, the status panel, the state and the side panel, one failure event is sent and the
// run is over. A missing permission also brings up the permission window.
TEST(CaptureCoordinatorTest, CaptureAndRecognitionFailuresEndInTheirMessage)
{
    using Reason = AnalyticsEvent::FailureReason;
    struct Case
    {
        const char* name;
        std::function<void(RunHarness&)> fail;
        QString message;
        Reason reason;
        bool showsPermissionWindow;
    };
    // Makes the failing step for a given error. The error is copied into the returned function,
    // because the reference points to a temporary that is gone by the time the table is run.
    const auto live = [](const ScreenCaptureError& error) {
        return [error](RunHarness& run) {
            run.openSelection(std::nullopt);
            run.drag(1, Rect(20, 170, 200, 100));
            run.settle();
            run.recorder.take();
            run.failLiveCapture(error);
        };
    };
    const Case cases[] = {
        {"no access", live(ScreenCaptureError::permissionDenied()), u"Korvane needs Screen Recording access."_s,
         Reason::permission, true},
        {"display gone", live(ScreenCaptureError::displayNotFound()), u"That display is no longer connected."_s,
         Reason::capture, false},
        {"capture failed", live(ScreenCaptureError::captureFailed(u"xcb"_s)), u"The screen could not be captured."_s,
         Reason::capture, false},
        {"recognition failed",
         [](RunHarness& run) {
             run.toRecognizing();
             run.recorder.take();
             run.failReading();
         },
         u"Text could not be read."_s, Reason::recognition, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness run;
        c.fail(run);
        run.settle();

        // The state that was left: the live captures fail while capturing, the reading one step
        // later.
        const QString from = c.reason == Reason::recognition ? u"recognizing"_s : u"capturing"_s;
        QStringList expected = {u"error: Run failed: %1"_s.arg(c.message),
                                u"statusPanel.show error(%1) on 1"_s.arg(c.message),
                                u"log: Capture state: %1 → error(%2)"_s.arg(from, c.message), u"panel.show"_s};
        if (c.showsPermissionWindow)
            expected << u"permission.show"_s;
        EXPECT_EQ(testing::EventRecorder::withoutSignposts(run.recorder.take()), expected);
        EXPECT_EQ(run.coordinator->state(), CaptureState::error(c.message));
        // The event carries the reason only, never the text of the message.
        EXPECT_EQ(run.analytics->events,
                  std::vector{AnalyticsEvent::translationFailed(AnalyticsEvent::Trigger::area, c.reason)});
        // The panel opens for the message although the panel setting is off.
        ASSERT_TRUE(run.panel->shown);
        EXPECT_EQ(run.panel->shown->content(), TranslationPanelViewModel::Content::message(c.message, QString()));
        // The badge must not stay behind as if work went on; the selection itself is kept, so the
        // user can still widen it.
        EXPECT_FALSE(run.coordinator->activeSelection()->workingIndicatorRect());
        EXPECT_FALSE(run.coordinator->hasCurrentRun());
        EXPECT_FALSE(run.coordinator->resultOverlay());
    }
}

// A black image without text is told apart from an empty page. The run goes straight from
// recognizing to the result, with neither a translating state nor an overlay, and the panel
// explains why nothing was read.
TEST(CaptureCoordinatorTest, ABlackCaptureWithoutTextIsNothingReadable)
{
    RunHarness run;
    run.toRecognizing(Rect(20, 170, 200, 100), qRgb(0, 0, 0));
    // Time spent waiting for the reading. It puts the first paint into the "1000-2000" bucket
    // although no translation is painted.
    run.clock->advance(std::chrono::milliseconds(1200));
    run.recorder.take();

    run.read({});
    ASSERT_TRUE(run.reach(Kind::showingResult));

    EXPECT_EQ(testing::EventRecorder::withoutSignposts(run.recorder.take()),
              (QStringList{u"statusPanel.clear"_s, u"log: Capture state: recognizing → showingResult"_s,
                           u"panel.show"_s, u"log: Capture was black: nothing readable"_s}));
    AnalyticsEvent::Translation translation;
    translation.trigger = AnalyticsEvent::Trigger::area;
    translation.outcome = AnalyticsEvent::Outcome::nothingReadable;
    translation.targetLanguage = u"en"_s;
    translation.blocks = u"0"_s;
    translation.firstPaintMilliseconds = u"1000-2000"_s;
    EXPECT_EQ(run.analytics->events, std::vector{AnalyticsEvent::translation(translation)});
    EXPECT_FALSE(run.coordinator->resultOverlay());
    EXPECT_EQ(run.overlay->shows, 0);
    ASSERT_TRUE(run.panel->shown);
    EXPECT_EQ(
        run.panel->shown->content(),
        TranslationPanelViewModel::Content::message(u"Nothing readable here"_s,
                                                    u"This area captures as black, as protected video and some secure "
                                                    u"windows do, so there is no text to read."_s));
    EXPECT_FALSE(run.statusPanel->status);
    EXPECT_FALSE(run.coordinator->hasCurrentRun());
    EXPECT_FALSE(run.coordinator->activeSelection()->workingIndicatorRect());
    // None, and not done: with nothing painted there is no result for the selection to offer
    // controls for.
    for (const auto& model : run.coordinator->selectionViewModels())
        EXPECT_EQ(model->runPhase(), SelectionViewModel::RunPhase::none);
}

// Lines that are not text (noise, a picture, writing in a script that is not read) come back at
// low confidence: only they, and the run has nothing readable; beside real text, they are left out.
TEST(CaptureCoordinatorTest, RecognisedLinesThatAreNotTextAreNothingReadable)
{
    {
        RunHarness run;
        run.toRecognizing();
        run.recorder.take();
        // With confidences of 0.35 and 0.6 neither line passes as text. The reading was not empty,
        // so the panel names a picture or a foreign script as the cause and not a black capture.
        run.read({TextLine{u"nn ee a."_s, Rect(10, 10, 120, 20), 0.35f},
                  TextLine{u"n77'727 Naya 0070"_s, Rect(10, 40, 160, 20), 0.6f}});
        ASSERT_TRUE(run.reach(Kind::showingResult));
        EXPECT_EQ(testing::EventRecorder::withoutSignposts(run.recorder.take()),
                  (QStringList{u"statusPanel.clear"_s, u"log: Capture state: recognizing → showingResult"_s,
                               u"panel.show"_s, u"log: No recognised line was text: nothing readable"_s}));
        ASSERT_EQ(run.analytics->events.size(), 1u);
        EXPECT_EQ(run.overlay->shows, 0);
        ASSERT_TRUE(run.panel->shown);
        EXPECT_EQ(run.panel->shown->content(),
                  TranslationPanelViewModel::Content::message(
                      u"Nothing readable here"_s,
                      u"What Korvane recognised here is not text it can read: it looks like a picture, or like "
                      u"writing in a script Korvane does not read."_s));
        EXPECT_FALSE(run.coordinator->hasCurrentRun());
    }
    {
        RunHarness run;
        run.toRecognizing();
        run.recorder.take();
        // Of three lines two are kept. The last one has an odd text and a confidence of only 0.69,
        // yet it stays, which guards against a filter that throws away technical names.
        run.read({TextLine{u"nn ee a."_s, Rect(10, 10, 120, 20), 0.35f}, line(u"Hello all"_s, Rect(10, 40, 160, 20)),
                  TextLine{u"Qt6 QCoro ICU72"_s, Rect(10, 70, 160, 20), 0.69f}});
        ASSERT_TRUE(run.reach(Kind::translating));
        const QStringList events = run.recorder.take();
        EXPECT_TRUE(std::ranges::any_of(events, [](const QString& event) {
            return event.startsWith(u"log: Recognised 2 lines in"_s);
        })) << events.join(u'\n').toStdString();
        // Said, and left as it is on screen: no block holds it, so nothing is painted over it.
        EXPECT_TRUE(events.contains(u"log: Left 1 lines unread as they are on screen, at x 10 y 10 w 120 h 20 px"_s))
            << events.join(u'\n').toStdString();
        ASSERT_TRUE(run.coordinator->runContext());
        for (const TextBlock& block : run.coordinator->runContext()->blocks)
            EXPECT_FALSE(block.text.contains(u"nn ee"_s)) << block.text.toStdString();
    }
}

// Rows the recogniser cannot read between readable lines, read by the real recogniser: Arabic, which
// no model reads; a row of dots, in which no text is found at all; a wavy line, read as letters
// too unsure to use. The readable lines are translated; each such row is left as it is on screen,
// under no painted block, and said.
TEST(CaptureCoordinatorTest, RowsThatCannotBeReadAreLeftAsTheyAreAndSaidBesideTranslatedLines)
{
    RunHarness run;
    DisplayImages images = run.stills(qRgb(255, 255, 255));
    // In display 1's pixels (scale 2); the run takes the whole display.
    const QRect arabic(40, 160, 600, 40);
    const QRect dots(40, 240, 600, 40);
    const QRect wave(40, 320, 600, 40);
    {
        QPainter painter(&images[1]);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont font(u"DejaVu Sans"_s);
        // A size in pixels keeps the text equally large whatever resolution the screen reports, so
        // the recogniser gets the same image on different machines.
        font.setPixelSize(24);
        painter.setFont(font);
        const QColor ink(0x22, 0x22, 0x22);
        painter.setPen(ink);
        painter.drawText(QPointF(40, 110), u"Die Sitzung wurde auf Donnerstag verschoben."_s);
        painter.drawText(arabic, Qt::AlignLeft | Qt::AlignVCenter, u"تم نقل الاجتماع إلى بعد ظهر يوم الخميس"_s);
        QPainterPath path;
        // Circles of 24 px every 36 px, centred in the 40 px row. The row's last pixel column is
        // 639, so the last circle starts at x 580 and there are 16 of them.
        for (int x = dots.left(); x + 24 <= dots.right(); x += 36)
            path.addEllipse(QRect(x, dots.top() + 8, 24, 24));
        painter.fillPath(path, ink);
        // Hides the helper function of the same name until the end of this block.
        QPainterPath line(QPointF(wave.left(), wave.center().y()));
        // Each 12 px piece starts and ends on the row's middle, with one control point near the
        // top and one near the bottom. The pieces join into one even wave.
        for (int x = wave.left(); x + 12 <= wave.right(); x += 12)
            line.cubicTo(x + 4, wave.top() + 4, x + 8, wave.bottom() - 4, x + 12, wave.center().y());
        painter.strokePath(line, QPen(ink, 3));
        painter.drawText(QPointF(40, 430), u"Bitte bringen Sie die Unterlagen morgen mit."_s);
    }
    run.openSelection(images);
    run.drag(1, run.display(1).frame);
    run.settle();
    ASSERT_FALSE(run.ocr->calls.empty());
    // The harness's recogniser only notes the call and the image. The real one reads that very
    // image next, and its lines are then handed back as the answer to the pending call.
    const QImage captured = run.ocr->calls.back().image;
    ASSERT_EQ(captured.size(), QSize(800, 600));

    const auto lines = LiveOCRService::recognizeAll(*platform::makeTesseractRecognizer(), captured, {});
    ASSERT_TRUE(lines) << lines.error().description.toStdString();
    // The paragraphs are German, as the language guess of the text read says.
    const QList<TextBlock> readable = TextBlock::blocks(TextReadability::readableLines(*lines));
    QStringList texts;
    for (const TextBlock& block : readable) {
        texts << block.text;
        // Guesses are found by exact text, so the blocks have to be formed just as the run forms
        // them. The joined text is registered below as well, for a guess made on the whole
        // reading.
        run.languageIdentification->guesses[block.text] = {platform::Language::fromIdentifier(u"de"), 0.95};
    }
    run.languageIdentification->guesses[texts.join(u'\n')] = {platform::Language::fromIdentifier(u"de"), 0.95};
    run.recorder.take();
    run.read(*lines);
    ASSERT_TRUE(run.reach(Kind::translating));

    // Said, with the boxes of what was left: each row that could not be read is among them.
    const QStringList events = run.recorder.take();
    const auto said = std::ranges::find_if(events, [](const QString& event) {
        return event.startsWith(u"log: Left "_s) && event.contains(u" unread "_s);
    });
    ASSERT_NE(said, events.end()) << events.join(u'\n').toStdString();
    QList<QRect> unread;
    // Reads the boxes back from the form describe() gives them. Several boxes stand in one log
    // line, and x and y may be negative.
    static const QRegularExpression box(u"x (-?\\d+) y (-?\\d+) w (\\d+) h (\\d+)"_s);
    for (auto match = box.globalMatch(*said); match.hasNext();) {
        const auto found = match.next();
        unread << QRect(found.captured(1).toInt(), found.captured(2).toInt(), found.captured(3).toInt(),
                        found.captured(4).toInt());
    }
    for (const QRect& row : {arabic, dots, wave})
        EXPECT_TRUE(std::ranges::any_of(unread, [&](const QRect& left) { return left.intersects(row); }))
            << said->toStdString();

    // The readable lines, and only they, are translated and painted, none of them over those rows.
    ASSERT_EQ(run.engine->calls.size(), 1u);
    const QStringList sent = run.engine->calls[0].texts;
    EXPECT_TRUE(sent.join(u' ').contains(u"Sitzung"_s)) << sent.join(u'|').toStdString();
    EXPECT_TRUE(sent.join(u' ').contains(u"Unterlagen"_s)) << sent.join(u'|').toStdString();
    QStringList translations;
    for (qsizetype i = 0; i < sent.size(); ++i)
        translations << u"Translated %1"_s.arg(i + 1);
    run.engine->calls[0].answer.complete(translations);
    ASSERT_TRUE(run.reach(Kind::showingResult));
    run.settle();
    ASSERT_TRUE(run.overlay->shown);
    const auto painted = run.overlay->shown->blocks();
    ASSERT_EQ(painted.size(), sent.size());
    for (const auto& block : painted) {
        EXPECT_TRUE(block.text && block.text->startsWith(u"Translated"_s));
        // Points of display 1 are two of its pixels.
        const Rect& r = block.rect;
        // The run takes the whole display, so local points times 2 are the still's pixels with no
        // corner to add.
        const QRectF pixels(2 * r.minX(), 2 * r.minY(), 2 * r.width(), 2 * r.height());
        // Leaves 8 px free at the top and bottom of a row: of the row at y 160–200 the band
        // 168–192 counts. In the row of dots that is just the height of the circles.
        for (const QRect& row : {arabic, dots, wave})
            EXPECT_FALSE(pixels.intersects(QRectF(row).adjusted(0, 8, 0, -8)))
                << "painted over a row left unread at " << row.y();
    }
}

// Unlike a black capture, an empty page goes through the translating state with zero blocks and
// ends there without asking the engine. An overlay model exists but is never shown, and no history
// record is made.
TEST(CaptureCoordinatorTest, ACaptureWithoutTextThatIsNotBlackEndsInNoTextFoundWithAnUnshownOverlay)
{
    RunHarness run;
    run.toRecognizing();
    run.recorder.take();

    run.read({});
    ASSERT_TRUE(run.reach(Kind::showingResult));

    // The text after "from" is empty as there is no source language, and the times are 0 because
    // the clock never moved.
    EXPECT_EQ(testing::EventRecorder::withoutSignposts(run.recorder.take()),
              (QStringList{u"log: Recognised 0 lines in 0 blocks"_s, u"statusPanel.show working(Translating…) on 1"_s,
                           u"log: Capture state: recognizing → translating"_s,
                           u"log: Translated 0 of 0 blocks in 0 batches from "_s,
                           u"log: Timing: capture 0 ms, OCR 0 ms, translation 0 ms, first paint 0 ms"_s,
                           u"statusPanel.clear"_s, u"log: Capture state: translating → showingResult"_s,
                           u"panel.show"_s, u"keys.removeCopy"_s}));
    ASSERT_TRUE(run.coordinator->resultOverlay());
    EXPECT_TRUE(run.coordinator->resultOverlay()->blocks().isEmpty());
    EXPECT_EQ(run.overlay->shows, 0);
    EXPECT_TRUE(run.coordinator->runContext()->blocks.isEmpty());
    // The panel opens with its message although the panel setting is off; nothing to copy, no bar.
    ASSERT_TRUE(run.panel->shown);
    EXPECT_EQ(run.panel->shown->content(),
              TranslationPanelViewModel::Content::message(u"No text found"_s,
                                                          u"Korvane could not read any text in the selected area."_s));
    EXPECT_FALSE(run.hotkeys->keys.isLive(Slot::copy));
    EXPECT_FALSE(run.bar->shown);
    EXPECT_TRUE(run.engine->calls.empty());
    EXPECT_TRUE(run.history->records().isEmpty());
}

// A line the selection's edge runs through is left as it is and said. Alone it leaves nothing to
// read, which is no sign that the region holds something unreadable; beside readable lines those
// are translated.
TEST(CaptureCoordinatorTest, ALineCutByTheSelectionsEdgeIsLeftAsItIsAndIsNoUnreadableText)
{
    // Has no text and zero confidence, as an unreadable line might; it is the last flag that marks
    // it as cut by the edge. The tests below check that this leads to a different log line and a
    // different message.
    const TextLine cut{QString(), Rect(10, 92, 400, 8), 0, false, true};
    {
        RunHarness run;
        run.toRecognizing();
        run.recorder.take();
        run.read({cut});
        ASSERT_TRUE(run.reach(Kind::showingResult));
        const QStringList events = testing::EventRecorder::withoutSignposts(run.recorder.take());
        EXPECT_TRUE(events.contains(
            u"log: Left 1 lines cut by the selection's edge as they are on screen, at x 10 y 92 w 400 h 8 px"_s))
            << events.join(u'\n').toStdString();
        ASSERT_TRUE(run.panel->shown);
        // The message for an empty page. Treating the cut line as unreadable would show "Nothing
        // readable here" instead.
        EXPECT_EQ(run.panel->shown->content(),
                  TranslationPanelViewModel::Content::message(
                      u"No text found"_s, u"Korvane could not read any text in the selected area."_s));
        EXPECT_EQ(run.overlay->shows, 0);
    }
    {
        RunHarness run;
        run.toRecognizing();
        run.recorder.take();
        run.read({line(u"Hello all"_s, Rect(10, 40, 160, 20)), cut});
        ASSERT_TRUE(run.reach(Kind::translating));
        ASSERT_TRUE(run.coordinator->runContext());
        ASSERT_EQ(run.coordinator->runContext()->blocks.size(), 1);
        EXPECT_EQ(run.coordinator->runContext()->blocks[0].text, u"Hello all"_s);
    }
}

// Space turns window picking on and off for all displays at once, and only between the start of a
// selection and the choice of a region. Turning it on is counted as a use of the feature, turning
// it off is not.
TEST(CaptureCoordinatorTest, SpaceSwitchesWindowPickingWhileSelecting)
{
    RunHarness run;
    run.settings->stored.dismissBehavior = DismissBehavior::escOnly;
    run.settings->stored.dimOpacity = 0.4;
    const Rect editor(10, 10, 300, 200);
    const Rect other(500, 50, 200, 100);
    run.windowList->list = {WindowInfo{editor, true}, WindowInfo{other, false}};
    // The pointer rests over the editor: (50, 250) from display 1's top-left is (50, 50) globally.
    run.selection->pointerAt = std::pair{1u, Point{50, 250}};

    run.coordinator->toggleWindowMode();
    EXPECT_EQ(run.recorder.take(), QStringList{}) << "ignored outside a selection";

    run.openSelection(run.stills());
    const auto first = run.selection->model(1);
    const auto second = run.selection->model(2);
    // The models take the selection's settings and the windows on their own display.
    for (const auto& model : {first, second}) {
        EXPECT_FALSE(model->dismissesOnClick());
        EXPECT_EQ(model->dimOpacity(), 0.4);
    }
    // Each display's model gets the windows on it, still in global coordinates; the highlight
    // below is in local ones.
    EXPECT_EQ(first->windowFrames(), QList<Rect>{editor});
    EXPECT_EQ(second->windowFrames(), QList<Rect>{other});
    run.recorder.take();

    ASSERT_TRUE(run.press(Slot::space));
    EXPECT_EQ(run.recorder.take(), QStringList{u"statusPanel.show pickingWindow on 1"_s});
    EXPECT_TRUE(first->isWindowMode() && second->isWindowMode());
    // The window under the resting pointer is found at once, without waiting for a mouse move.
    EXPECT_EQ(first->hoveredWindow(), editor);
    // The editor (10, 10, 300, 200) measured from the display's top: y = 300 − 10 − 200 = 90.
    EXPECT_EQ(first->windowHighlight(), Rect(10, 90, 300, 200));
    EXPECT_FALSE(second->windowHighlight());
    EXPECT_EQ(run.analytics->events, std::vector{AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::windowMode)});

    ASSERT_TRUE(run.press(Slot::space));
    EXPECT_EQ(run.recorder.take(), QStringList{u"statusPanel.show selecting on 1"_s});
    EXPECT_FALSE(first->isWindowMode() || second->isWindowMode());
    EXPECT_FALSE(first->hoveredWindow());
    EXPECT_FALSE(first->windowHighlight());
    EXPECT_EQ(run.analytics->events.size(), 1u) << "switching off sends nothing";

    // A region dragged in window mode counts as a window run; Space is done once it is chosen.
    ASSERT_TRUE(run.press(Slot::space));
    // A drag still works in window mode. The trigger follows the mode that was on, not the
    // gesture.
    run.drag(1, Rect(20, 20, 100, 100));
    EXPECT_EQ(run.coordinator->runTrigger(), AnalyticsEvent::Trigger::window);
    EXPECT_FALSE(run.hotkeys->keys.isLive(Slot::space));
    run.coordinator->toggleWindowMode();
    EXPECT_TRUE(first->isWindowMode()) << "ignored once the region is chosen";
}

// A session that lists no windows (a Wayland desktop) offers no window picking: no front-window
// shortcut, no Space while selecting; the region shortcuts go on as before.
TEST(CaptureCoordinatorTest, WhereNoWindowIsListedNeitherSpaceNorTheFrontWindowIsOffered)
{
    RunHarness run;
    // Has to be set before start(), which decides there which shortcuts to register.
    run.windowList->listsWindows = false;
    run.coordinator->start();
    EXPECT_FALSE(run.coordinator->offersWindowPicking());
    EXPECT_TRUE(run.hotkeys->keys.isLive(FakeHotkeys::Slot::translateRegion));
    EXPECT_TRUE(run.hotkeys->keys.isLive(FakeHotkeys::Slot::translateAgain));
    EXPECT_FALSE(run.hotkeys->keys.isLive(FakeHotkeys::Slot::translateWindow));

    run.recorder.take();
    // Called directly, as the shortcut is not live: the request itself has to refuse as well.
    run.coordinator->translateFrontWindow();
    EXPECT_EQ(run.coordinator->state().kind(), CaptureState::Kind::idle);
    EXPECT_EQ(run.recorder.take(),
              QStringList{u"log: Ignored: this session lists no windows, so there is no front window to translate"_s});

    run.openSelection(run.stills());
    ASSERT_EQ(run.coordinator->state().kind(), CaptureState::Kind::selecting);
    EXPECT_FALSE(run.hotkeys->keys.isLive(FakeHotkeys::Slot::space));
    // The same goes for the switch that Space would have called.
    run.coordinator->toggleWindowMode();
    EXPECT_FALSE(run.coordinator->isWindowMode());
    EXPECT_FALSE(run.selection->model(1)->isWindowMode());
}

// With the setting on, the panel shows the progress in place of the badge. The second half checks
// a lifetime: the close button ends the run that owns the panel's model while that model's own
// handler is still running.
TEST(CaptureCoordinatorTest, WithThePanelSettingTheSidePanelFollowsTheRunAndItsCloseButtonEndsIt)
{
    RunHarness run;
    run.settings->stored.showsTranslationPanel = true;
    run.toRecognizing();

    ASSERT_TRUE(run.panel->shown);
    const std::weak_ptr<TranslationPanelViewModel> panel = run.panel->shown;
    EXPECT_EQ(panel.lock()->content(), TranslationPanelViewModel::Content::progress(u"Reading text…"_s));
    EXPECT_FALSE(run.coordinator->activeSelection()->workingIndicatorRect()) << "no badge beside a panel";
    run.read({line(u"Hola"_s, Rect(5, 5, 50, 20))});
    ASSERT_TRUE(run.reach(Kind::translating));
    EXPECT_EQ(panel.lock()->content(), TranslationPanelViewModel::Content::progress(u"Translating…"_s));

    // The close button ends the run from inside the panel's own handler: the panel model outlives it.
    TranslationPanelViewModel* raw = panel.lock().get();
    run.panel->shown.reset();
    raw->pressClose();
    EXPECT_EQ(run.state(), Kind::idle);
    EXPECT_FALSE(panel.expired());
    // After the handler has returned, the next turns of the event loop let the model go; it must
    // not be kept for good.
    run.settle();
    EXPECT_TRUE(panel.expired());
}

// The same lifetime rule for the selection's model: the right click arrives in the model, ends the
// run and makes the window drop the model, all within one call.
TEST(CaptureCoordinatorTest, ARightClickThatEndsTheSelectionDoesNotFreeItsModelUnderIt)
{
    RunHarness run;
    // Makes the harness's window let go of its models during the dismissal, the earliest moment
    // possible.
    run.selection->releasesAtOnce = true;
    run.openSelection(run.stills());
    // A plain pointer, as a shared one held by the test would keep the model alive and hide the
    // problem.
    SelectionViewModel* raw = run.selection->model(1).get();
    const std::weak_ptr<SelectionViewModel> model = run.selection->model(1);

    raw->rightMouseDown();

    EXPECT_EQ(run.state(), Kind::idle);
    EXPECT_FALSE(model.expired());
    run.settle();
    EXPECT_TRUE(model.expired());
}

// Places the 30 pt badge 6 pt above the region, flush with its right edge, then below the region
// when there is no room above, and in the end moves it into the display.
TEST(CaptureCoordinatorTest, TheWorkingBadgeSitsAboveTheRegionElseBelowItInsideTheDisplay)
{
    struct Case
    {
        const char* name;
        Rect local; // display 1 is 400 × 300 points
        Rect badge;
    };
    const Case cases[] = {
        {"room above", Rect(100, 200, 150, 60), Rect(220, 164, 30, 30)},
        {"less than 36 pt below the top", Rect(100, 20, 100, 50), Rect(170, 76, 30, 30)},
        {"narrower than the badge at the left edge", Rect(0, 100, 20, 20), Rect(0, 64, 30, 30)},
        {"the whole display", Rect(0, 0, 400, 300), Rect(370, 270, 30, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness run;
        run.openSelection(run.stills());
        // The table is in local points while a drag is given in global ones, so the rectangle is
        // flipped first.
        run.drag(1, Geometry::globalRect(c.local, run.display(1).frame));
        EXPECT_EQ(run.coordinator->activeSelection()->workingIndicatorRect(), c.badge);
    }
}

// Widening reuses the frozen still and the open selection: the old result is cleared away, and the
// run goes once more from selecting to recognizing on the new rectangle. No freeze, no new
// presentation and no live capture take place.
TEST(CaptureCoordinatorTest, WideningRestartsTheRunOnTheWholeDisplayFromTheFrozenStill)
{
    struct Case
    {
        const char* name;
        std::function<void(RunHarness&)> reach;
        QString from;
        bool toWindow; // a window that fills the display
    };
    const Case cases[] = {
        {"from an error", toFailedReading, u"error(Text could not be read.)"_s, false},
        {"from a result", toNothingReadable, u"showingResult"_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness run;
        c.reach(run);
        run.settle();
        const auto model = run.coordinator->activeSelection();
        const Rect whole = run.display(1).frame;
        // The target and the control's rectangle are set by hand, so the test does not depend on
        // how the controls are laid out. The window flag changes only the wording of the log line
        // here.
        model->setExpansionTarget(whole);
        model->setExpandsToWindow(c.toWindow);
        model->setWholeScreenButtonRect(Rect(300, 10, 30, 30));
        // The pointer has moved to display 2: the selecting status shows there, the work on display 1.
        run.screens->pointer = Point{600, 100};
        const auto regionCalls = run.capture->regionCalls.size();
        run.recorder.take();

        // The widen control, pressed at (315, 25) from the display's top-left.
        model->mouseDown(Point{315, 275});
        run.settle();

        EXPECT_EQ(testing::EventRecorder::withoutSignposts(run.recorder.take()),
                  (QStringList{
                      u"keys.removeCopy"_s,
                      u"overlay.hide"_s,
                      u"panel.hide"_s,
                      u"bar.hide"_s,
                      u"log: Expanding to the whole %1"_s.arg(c.toWindow ? u"window"_s : u"screen"_s),
                      u"statusPanel.show selecting on 2"_s,
                      u"log: Capture state: %1 → selecting"_s.arg(c.from),
                      u"keys.removeSpace"_s,
                      u"log: Selection on display 1 (scale 2.000000): display-local top-left x 0 y 0 w 400 h 300 pt; "
                      u"global, bottom-left origin x 0 y 0 w 400 h 300 pt"_s,
                      u"statusPanel.show working(Capturing…) on 1"_s,
                      u"log: Capture state: selecting → capturing"_s,
                      u"log: Captured 800 × 600 px"_s,
                      u"statusPanel.show working(Reading text…) on 1"_s,
                      u"log: Capture state: capturing → recognizing"_s,
                      u"ocr.recognize 800 × 600"_s,
                  }));
        EXPECT_EQ(run.capture->regionCalls.size(), regionCalls) << "the frozen still is cropped again";
        EXPECT_EQ(run.coordinator->runTrigger(), AnalyticsEvent::Trigger::expand);
        EXPECT_EQ(run.coordinator->lastSelection(), (SelectionResult{run.display(1), whole}));
        // The panel that was open for the message goes with the old result, and with the panel
        // setting off no new one comes for the reading.
        EXPECT_FALSE(run.coordinator->panel());
        EXPECT_TRUE(model->hasExpanded());
    }
}

// The painted text is hidden only while the button is held. A press sends one event and the
// release none.
TEST(CaptureCoordinatorTest, HoldingTheEyeControlHidesThePaintedTextAndCountsEachPress)
{
    RunHarness run;
    run.toRecognizing();
    run.read({line(u"Hallo"_s, Rect(5, 5, 60, 20))});
    ASSERT_TRUE(run.reach(Kind::translating));
    const auto model = run.coordinator->activeSelection();
    const auto overlay = run.coordinator->resultOverlay();
    model->setPeekButtonRect(Rect(200, 90, 30, 30));
    // The middle of the control set above, (215, 105) from the top, turned into an event point
    // that counts from the bottom.
    const Point onEye{215, 300 - 105};

    model->mouseDown(onEye);
    EXPECT_TRUE(overlay->isPeeking());
    model->mouseUp(onEye);
    EXPECT_FALSE(overlay->isPeeking());
    EXPECT_EQ(run.analytics->events, std::vector{AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::peek)});

    // Without an overlay a press is still counted.
    run.press(Slot::cancel);
    ASSERT_FALSE(run.coordinator->resultOverlay());
    run.coordinator->setPeeking(true);
    EXPECT_EQ(run.analytics->events.size(), 2u);
}

// An error on a selection for which no larger target was set: the call has to return before it
// clears anything, or the message would vanish with nothing in its place.
TEST(CaptureCoordinatorTest, WideningWithoutATargetChangesNothing)
{
    RunHarness run;
    toFailedReading(run);
    run.recorder.take();

    run.coordinator->expand();

    EXPECT_EQ(run.recorder.take(), QStringList{});
    EXPECT_EQ(run.coordinator->runTrigger(), AnalyticsEvent::Trigger::area);
    EXPECT_EQ(run.state(), Kind::error);
    EXPECT_TRUE(run.coordinator->panel());
}

// Halves go away from zero in both directions: 12.5 becomes 13, −0.5 becomes −1, and 2.5 becomes
// 3, where rounding to even would give 2. A value such as −0.4 is written as a plain 0 without a
// sign. The log lines and the pattern that reads boxes back rely on these whole numbers.
TEST(CaptureCoordinatorTest, RectanglesAreDescribedInWholeNumbersRoundedAwayFromZero)
{
    EXPECT_EQ(describe(Rect(12.5, -3.4, 300.2, 41.5)), u"x 13 y -3 w 300 h 42"_s);
    EXPECT_EQ(describe(Rect(-0.5, -0.4, 0.5, 2.5)), u"x -1 y 0 w 1 h 3"_s);
}

} // namespace

} // namespace korvane
