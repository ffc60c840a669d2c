/*
 * Builds a CaptureCoordinator on fake services and drives it through a run step by step. The step
 * methods first settle the event loop, so that the coordinator gets as far as its next request,
 * then answer the latest call recorded by the fake concerned. Background work goes to a pool of
 * one thread, which tests can hold and release to fix its order against the main loop. Time comes
 * from a manual clock and a settable wall time. The order of steps matters: answering a request
 * that was not made trips an assertion.
 */
#include "support/RunHarness.h"

#include "support/AsyncTesting.h"

#include <QThread>
#include <QThreadPool>

#include <cmath>

namespace korvane::testing {

RunHarness::RunHarness(const std::function<std::shared_ptr<LanguageBarPresenting>(RunHarness&)>& makeLanguageBar)
{
    const auto display = [](std::uint32_t id, QRect native, double scale) {
        platform::Display made;
        made.id = id;
        made.name = QString::number(id);
        made.nativeGeometry = native;
        made.scale = scale;
        return made;
    };
    screens->setDisplays({display(1, QRect(0, 0, 800, 600), 2), display(2, QRect(800, 0, 600, 400), 1)});
    screens->pointer = Point{50, 250};
    // Half an em per character on one line, 1.25 em high.
    measurer->rule = [](const QString& text, double fontSize, double) {
        // Ten characters at size 16 measure 80 by 20. The last argument is ignored, so text of any
        // length stays on one line.
        return Size{std::ceil(double(text.size()) * fontSize * 0.5), std::ceil(fontSize * 1.25)};
    };

    CaptureCoordinator::Services services;
    services.hotkeyService = hotkeys;
    services.selectionPresenter = selection;
    services.permissionService = permission;
    services.permissionPresenter = permissionWindow;
    services.captureService = capture;
    services.ocrService = ocr;
    services.translationEngine = engine;
    services.languageIdentification = languageIdentification;
    services.translationPanelPresenter = panel;
    services.resultOverlayPresenter = overlay;
    services.textMeasuring = measurer;
    services.clipboard = clipboard;
    services.languagePacks = packs;
    // The factory can use the harness's fakes, but not its coordinator, which is created only at
    // the end of this constructor.
    services.languageBarPresenter = makeLanguageBar ? makeLanguageBar(*this) : bar;
    services.translator = translator;
    services.statusPanelPresenter = statusPanel;
    services.history = history;
    services.settingsStore = settings;
    services.logSubsystem = QStringLiteral("korvane.test");
    // Read through the harness at each call, so a test can change wallNow in the middle of a run.
    services.now = [this] { return wallNow; };
    services.windowList = windowList;
    services.analytics = analytics;
    services.screens = screens;
    services.clock = clock;
    services.backgroundPool = &background;
    services.releaseFreeMemory = [this] { ++memoryReleases; };
    // A single thread is what lets one blocked task hold up everything queued after it, as
    // holdBackground() needs.
    background.setMaxThreadCount(1);
    coordinator = std::make_unique<CaptureCoordinator>(std::move(services));
}

RunHarness::~RunHarness()
{
    coordinator.reset();
    // Opens every gate still closed and sets the count to zero; otherwise the pool's thread would
    // stay blocked and drainBackground() would skip its wait.
    gate_.release(std::exchange(held_, 0));
    // Whatever the run still waits for ends now, as a real service ends once its caller is gone,
    // and finds the coordinator gone; the fakes outlive it.
    const auto failure = ScreenCaptureError::captureFailed(QStringLiteral("ended"));
    // Goes over every recorded call, including those the test has already answered.
    for (const auto& call : capture->allDisplaysCalls)
        call.answer.complete(std::unexpected(failure));
    for (const auto& call : capture->regionCalls)
        call.answer.complete(std::unexpected(failure));
    for (const auto& call : ocr->calls)
        call.answer.complete(std::unexpected(OCRError::recognitionFailed(QStringLiteral("ended"))));
    for (const auto& call : engine->calls)
        call.answer.complete(std::unexpected(TranslationEngineError::failed(QStringLiteral("ended"))));
    drainBackground();
    // Timers still asleep on the manual clock (the panel's "Copied", the bar's pack re-checks) wake
    // and find their models gone or unused, rather than staying suspended past the test.
    for (int step = 0; step < 100 && clock->pendingSleeps() > 0; ++step) {
        // At most 100 steps of 10 s, or 1000 virtual seconds, so a sleep that keeps renewing
        // itself cannot trap the destructor here.
        clock->advance(std::chrono::seconds(10));
        settle();
    }
}

ScreenDescriptor RunHarness::display(std::uint32_t id) const
{
    for (const platform::Display& display : screens->displays())
        if (display.id == id)
            return display.descriptor();
    // An unknown id gives a default descriptor, not a failure.
    return {};
}

void RunHarness::settle()
{
    // The second pass picks up work that was queued while the first one ran.
    processEvents();
    processEvents();
}

void RunHarness::drainBackground()
{
    // A held thread finishes nothing more until released.
    if (held_ == 0)
        background.waitForDone();
    // Delivers to the main loop what the finished background work posted to it.
    settle();
}

void RunHarness::holdBackground()
{
    // Returns without waiting for the thread to reach the gate: work queued earlier still runs
    // first, and work queued later waits behind it.
    ++held_;
    background.start([this] {
        ++gatesEntered_;
        gate_.acquire();
    });
}

void RunHarness::releaseBackground()
{
    if (held_ == 0)
        return;
    // The one thread runs its queue in order: once the next hold is entered, everything queued
    // between the two holds has run.
    --held_;
    ++released_;
    gate_.release();
    if (held_ == 0) {
        background.waitForDone();
    } else {
        // With two holds, the first release makes released_ 1, and the loop spins until
        // gatesEntered_ is 2, when the thread stands at the second gate.
        while (gatesEntered_ <= released_)
            QThread::yieldCurrentThread();
    }
    settle();
}

DisplayImages RunHarness::stills(QRgb color) const
{
    DisplayImages images;
    for (const platform::Display& display : screens->displays()) {
        // Sized in native pixels, not in points, as a grab of the whole display.
        QImage image(display.nativeGeometry.size(), QImage::Format_RGB32);
        image.fill(color);
        images[display.id] = image;
    }
    return images;
}

void RunHarness::freeze(std::optional<DisplayImages> images)
{
    // Lets the coordinator make its capture request before the latest one is answered; no images
    // stands for a failed grab.
    settle();
    Q_ASSERT(!capture->allDisplaysCalls.empty());
    const auto answer = capture->allDisplaysCalls.back().answer;
    if (images)
        answer.complete(std::move(*images));
    else
        answer.complete(std::unexpected(ScreenCaptureError::captureFailed(QStringLiteral("grab failed"))));
}

void RunHarness::openSelection(std::optional<DisplayImages> images)
{
    coordinator->translateRegion();
    freeze(std::move(images));
}

void RunHarness::drag(std::uint32_t displayID, const Rect& global)
{
    const auto model = selection->model(displayID);
    Q_ASSERT(model);
    // Pointer events are in points from the display's bottom-left corner.
    const Rect& frame = model->screen().frame;
    // The drag runs from the rectangle's minimum corner to its maximum one. On a frame starting at
    // (400, 0), a 100 x 50 rectangle at (450, 20) is pressed at (50, 20) and released at (150,
    // 70).
    model->mouseDown(Point{global.minX() - frame.minX(), global.minY() - frame.minY()});
    model->mouseDragged(Point{global.maxX() - frame.minX(), global.maxY() - frame.minY()});
    model->mouseUp(Point{global.maxX() - frame.minX(), global.maxY() - frame.minY()});
}

void RunHarness::read(QList<TextLine> lines)
{
    settle();
    Q_ASSERT(!ocr->calls.empty());
    ocr->calls.back().answer.complete(std::move(lines));
}

void RunHarness::failReading()
{
    settle();
    Q_ASSERT(!ocr->calls.empty());
    ocr->calls.back().answer.complete(std::unexpected(OCRError::recognitionFailed(QStringLiteral("no model"))));
}

void RunHarness::captureLive(QImage image)
{
    settle();
    Q_ASSERT(!capture->regionCalls.empty());
    capture->regionCalls.back().answer.complete(std::move(image));
}

void RunHarness::failLiveCapture(ScreenCaptureError error)
{
    settle();
    Q_ASSERT(!capture->regionCalls.empty());
    capture->regionCalls.back().answer.complete(std::unexpected(std::move(error)));
}

bool RunHarness::reach(CaptureState::Kind kind)
{
    // Waits in real time, up to runUntil()'s default bound, and leaves the manual clock alone, so
    // a state that depends on a virtual delay needs the clock advanced separately.
    return runUntil([&] { return state() == kind; });
}

void RunHarness::toRecognizing(const Rect& global, QRgb page)
{
    // The selection must be open before the drag, which asserts that the display has a model.
    // Reading is left unanswered, for read() or failReading() to end.
    openSelection(stills(page));
    drag(1, global);
    settle();
}

} // namespace korvane::testing
