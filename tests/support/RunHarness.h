#pragma once

#include "services/PermissionService.h"
#include "capture/CaptureCoordinator.h"
#include "capture/HotkeyService.h"
#include "capture/LanguageBarViewModel.h"
#include "capture/PermissionViewModel.h"
#include "capture/ResultOverlayViewModel.h"
#include "capture/TranslationHistoryService.h"
#include "capture/TranslationPanelViewModel.h"
#include "fakes/EventRecorder.h"
#include "fakes/FakeAnalyticsService.h"
#include "fakes/FakeClipboard.h"
#include "fakes/FakeHotkeys.h"
#include "fakes/FakeLanguageIdentification.h"
#include "fakes/FakeLanguagePackService.h"
#include "fakes/FakeOCRService.h"
#include "fakes/FakeRunPresenters.h"
#include "fakes/FakeScreenCaptureService.h"
#include "fakes/FakeScreens.h"
#include "fakes/FakeSettingsStore.h"
#include "fakes/FakeTextMeasurer.h"
#include "fakes/FakeTranslationEngine.h"
#include "fakes/FakeTranslator.h"
#include "fakes/FakeWindowListService.h"

#include <QDateTime>
#include <QImage>
#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

namespace korvane::testing {

// The shortcuts as the run registers them, each call recorded ("keys.onCancel", "keys.removeSpace",
// …); presses go through the fake.
class TracedHotkeys final : public HotkeyService
{
public:
    explicit TracedHotkeys(EventRecorder& recorder) : recorder_(recorder) {}

    FakeHotkeys keys;

    void onTranslateRegion(Handler handler) override
    {
        trace(u"onTranslateRegion");
        keys.onTranslateRegion(std::move(handler));
    }
    void onTranslateAgain(Handler handler) override
    {
        trace(u"onTranslateAgain");
        keys.onTranslateAgain(std::move(handler));
    }
    void onTranslateWindow(Handler handler) override
    {
        trace(u"onTranslateWindow");
        keys.onTranslateWindow(std::move(handler));
    }
    void onCancel(Handler handler) override
    {
        trace(u"onCancel");
        keys.onCancel(std::move(handler));
    }
    void removeCancel() override
    {
        trace(u"removeCancel");
        keys.removeCancel();
    }
    void onCopy(Handler handler) override
    {
        trace(u"onCopy");
        keys.onCopy(std::move(handler));
    }
    void removeCopy() override
    {
        trace(u"removeCopy");
        keys.removeCopy();
    }
    void onSpace(Handler handler) override
    {
        trace(u"onSpace");
        keys.onSpace(std::move(handler));
    }
    void removeSpace() override
    {
        trace(u"removeSpace");
        keys.removeSpace();
    }

private:
    void trace(QStringView call) { recorder_.record(QStringLiteral("keys.") + call.toString()); }
    EventRecorder& recorder_;
};

// Screen-recording access as the test sets it: the preflight's answer and the request's.
class TracedPermissionService final : public PermissionService
{
public:
    explicit TracedPermissionService(EventRecorder& recorder) : recorder_(recorder) {}

    bool preflight = true;
    bool grantsOnRequest = false;

    bool hasScreenRecordingAccess() override
    {
        recorder_.record(QStringLiteral("permission.preflight"));
        return preflight;
    }
    bool requestScreenRecordingAccess() override
    {
        recorder_.record(QStringLiteral("permission.request"));
        return grantsOnRequest;
    }
    bool openScreenRecordingSettings() override { return false; }

private:
    EventRecorder& recorder_;
};

// A capture coordinator on fakes of everything it is given, with two displays: display 1 of 400 × 300
// points at scale 2 (the primary, under the pointer) and display 2 of 600 × 400 points at scale 1 on
// its right. Steps drive a run the way the user and the services would.
class RunHarness
{
public:
    // `makeLanguageBar`, when given, makes the language bar the run shows instead of `bar`.
    explicit RunHarness(const std::function<std::shared_ptr<LanguageBarPresenting>(RunHarness&)>& makeLanguageBar = {});
    ~RunHarness();

    EventRecorder recorder;
    // One thread for the run's looks and blank test, which a test may hold to keep them pending.
    QThreadPool background;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    QDateTime wallNow = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::shared_ptr<TracedHotkeys> hotkeys = std::make_shared<TracedHotkeys>(recorder);
    std::shared_ptr<FakeSelectionPresenter> selection = std::make_shared<FakeSelectionPresenter>(recorder, screens);
    std::shared_ptr<TracedPermissionService> permission = std::make_shared<TracedPermissionService>(recorder);
    std::shared_ptr<FakeModelPresenter<PermissionViewModel, PermissionPresenting>> permissionWindow =
        std::make_shared<FakeModelPresenter<PermissionViewModel, PermissionPresenting>>(recorder,
                                                                                        QStringLiteral("permission"));
    std::shared_ptr<FakeScreenCaptureService> capture = std::make_shared<FakeScreenCaptureService>(recorder);
    std::shared_ptr<FakeOCRService> ocr = std::make_shared<FakeOCRService>(recorder);
    std::shared_ptr<FakeTranslationEngine> engine = std::make_shared<FakeTranslationEngine>(recorder);
    std::shared_ptr<FakeLanguageIdentification> languageIdentification = std::make_shared<FakeLanguageIdentification>();
    std::shared_ptr<FakeModelPresenter<TranslationPanelViewModel, TranslationPanelPresenting>> panel =
        std::make_shared<FakeModelPresenter<TranslationPanelViewModel, TranslationPanelPresenting>>(
            recorder, QStringLiteral("panel"));
    std::shared_ptr<FakeModelPresenter<ResultOverlayViewModel, ResultOverlayPresenting>> overlay =
        std::make_shared<FakeModelPresenter<ResultOverlayViewModel, ResultOverlayPresenting>>(
            recorder, QStringLiteral("overlay"));
    std::shared_ptr<FakeTextMeasurer> measurer = std::make_shared<FakeTextMeasurer>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeLanguagePackService> packs = std::make_shared<FakeLanguagePackService>(clock);
    // Behind the language bar: its languages and pack downloads.
    std::shared_ptr<FakeTranslator> translator = std::make_shared<FakeTranslator>();
    std::shared_ptr<FakeLanguageBarPresenter> bar = std::make_shared<FakeLanguageBarPresenter>(recorder);
    std::shared_ptr<FakeStatusPanelPresenter> statusPanel = std::make_shared<FakeStatusPanelPresenter>(recorder);
    std::shared_ptr<InMemoryTranslationHistoryService> history = std::make_shared<InMemoryTranslationHistoryService>();
    std::shared_ptr<FakeSettingsStore> settings = std::make_shared<FakeSettingsStore>(recorder);
    std::shared_ptr<FakeWindowListService> windowList = std::make_shared<FakeWindowListService>(recorder);
    std::shared_ptr<FakeAnalyticsService> analytics = std::make_shared<FakeAnalyticsService>();
    // How often the coordinator handed freed memory back to the system.
    std::atomic<int> memoryReleases = 0;
    std::unique_ptr<CaptureCoordinator> coordinator;

    // The displays' descriptors, primary first.
    ScreenDescriptor display(std::uint32_t id) const;
    CaptureState::Kind state() const { return coordinator->state().kind(); }
    bool press(FakeHotkeys::Slot slot) { return hotkeys->keys.press(slot); }

    // Runs what the event loop has queued (deferred task starts, releases, late cancellations).
    static void settle();
    // Lets the work done off the main thread finish and hands its results back.
    void drainBackground();
    // Keeps the looks and the blank test queued until released.
    void holdBackground();
    void releaseBackground();

    // A still image of every display at its scale in one colour.
    DisplayImages stills(QRgb color = qRgb(240, 240, 240)) const;
    // Completes the newest capture of all displays; none: the capture failed.
    void freeze(std::optional<DisplayImages> images);
    // A region request that reaches the open selection panels over `images`.
    void openSelection(std::optional<DisplayImages> images);
    // Drags out `global` (points) on a display's panel.
    void drag(std::uint32_t displayID, const Rect& global);
    // Completes the newest recognition.
    void read(QList<TextLine> lines);
    void failReading();
    // Completes the newest live capture.
    void captureLive(QImage image);
    void failLiveCapture(ScreenCaptureError error);
    // Runs the event loop until the state is `kind` (the looks and the blank test come back off the
    // main thread); false when it never gets there.
    bool reach(CaptureState::Kind kind);

    // A region run on display 1 up to the recognition it awaits.
    void toRecognizing(const Rect& global = Rect(20, 170, 200, 100), QRgb page = qRgb(240, 240, 240));

private:
    QSemaphore gate_;
    int held_ = 0;
    int released_ = 0;
    std::atomic<int> gatesEntered_ = 0;
};

} // namespace korvane::testing
