#include "capture/CaptureCoordinator.h"

#include "capture/CoveredParts.h"
#include "services/AnalyticsService.h"
#include "services/PermissionService.h"
#include "services/SettingsStore.h"
#include "capture/HotkeyService.h"
#include "capture/LanguageBarPresenting.h"
#include "capture/LanguageBarViewModel.h"
#include "capture/StatusPanelPresenting.h"
#include "capture/PermissionPresenting.h"
#include "capture/PermissionViewModel.h"
#include "capture/ResultOverlayPresenting.h"
#include "capture/ResultOverlayViewModel.h"
#include "capture/SelectionPresenting.h"
#include "capture/SelectionViewModel.h"
#include "capture/TranslationPanelPresenting.h"
#include "capture/TranslationPanelViewModel.h"
#include "capture/WindowListService.h"
#include "platform/core/Memory.h"
#include "platform/Screens.h"
#include "platform/Translation.h"
#include "platform/WindowLevels.h"
#include "reading/OCRService.h"
#include "reading/TextReadability.h"
#include "reading/TranslationEngine.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QRect>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace korvane {

using namespace Qt::StringLiterals;
using Kind = CaptureState::Kind;
using Trigger = AnalyticsEvent::Trigger;

namespace {

// A warm-up or a finished recognition keeps the recogniser and the translator warm this long.
constexpr qint64 warmthMilliseconds = 120'000;
// After a run ends, the memory it freed goes back to the system this much later.
constexpr auto memoryReleaseDelay = std::chrono::seconds(2);

// The blank test: a capture is black when 98 % of a 64 × 64 grid of pixels are at most 16 in every
// channel.
constexpr int blackThreshold = 16;
constexpr std::int64_t blackGridSteps = 64;
constexpr double blackFraction = 0.98;

// A coordinate as the window log writes it: the shortest text that reads back the same, with ".0"
// on whole numbers.
QString coordinateText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += u".0"_s;
    return text;
}

QString rectText(const Rect& rect)
{
    return u"(%1, %2, %3, %4)"_s.arg(coordinateText(rect.origin.x), coordinateText(rect.origin.y),
                                     coordinateText(rect.size.width), coordinateText(rect.size.height));
}

double area(const Rect& rect)
{
    return rect.isNull() ? 0 : rect.width() * rect.height();
}

// Pairs each rectangle with its block's look; the shorter list sets the count.
QList<ResultOverlayViewModel::Placeholder> placeholders(const QList<Rect>& rects, const QList<BlockLooks::Look>& looks)
{
    QList<ResultOverlayViewModel::Placeholder> result;
    const qsizetype count = std::min(rects.size(), looks.size());
    for (qsizetype i = 0; i < count; ++i)
        result.push_back({rects[i], looks[i].background, looks[i].foreground});
    return result;
}

// A coordinator method behind a callback that holds the coordinator weakly.
std::function<void()> weakly(CaptureCoordinator* coordinator, void (CaptureCoordinator::*method)())
{
    return [self = QPointer(coordinator), method] {
        if (self)
            (self.data()->*method)();
    };
}

} // namespace

CaptureCoordinator::CaptureCoordinator(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      logger_(services_.logSubsystem, u"CaptureCoordinator"_s),
      signposter_(platform::Signposter::make(services_.logSubsystem, services_.clock))
{}

CaptureCoordinator::~CaptureCoordinator()
{
    // The tasks would find the coordinator gone at their next step; stopping them now also stops
    // the services' work for them.
    if (freezeTask_)
        freezeTask_->cancel();
    if (currentRun_)
        currentRun_->cancel();
    warmUp_.cancel();
    relaxTask_.cancel();
}

// From a request to the selection: the refusals, the access check, the warm-up and the freeze.

void CaptureCoordinator::start()
{
    services_.hotkeyService->onTranslateRegion(weakly(this, &CaptureCoordinator::translateRegion));
    services_.hotkeyService->onTranslateAgain(weakly(this, &CaptureCoordinator::translateAgain));
    if (offersWindowPicking())
        services_.hotkeyService->onTranslateWindow(weakly(this, &CaptureCoordinator::translateFrontWindow));
}

bool CaptureCoordinator::offersWindowPicking() const
{
    // Only a list service that says so takes picking away; without one the run still offers it, and
    // the front-window request falls back to the display.
    return !services_.windowList || services_.windowList->canListWindows();
}

void CaptureCoordinator::warmUpAtLaunch()
{
    lastWarmth_ = services_.now();
    // The coordinator's own copy of the settings holds the defaults until the first run.
    auto direction = warmUpDirection(services_.settingsStore->load());
    warmUp([direction] { return direction; });
    relaxWhenIdle();
}

void CaptureCoordinator::translateRegion()
{
    begin(Trigger::area, &CaptureCoordinator::beginSelection, BusyText::withHint);
}

void CaptureCoordinator::translateFrontWindow()
{
    if (!offersWindowPicking()) {
        logger_.log("Ignored: this session lists no windows, so there is no front window to translate");
        return;
    }
    begin(Trigger::frontWindow, &CaptureCoordinator::translateFrontWindowSelection, BusyText::plain);
}

void CaptureCoordinator::translateAgain()
{
    // The region was read moments ago or not at all: no warm-up.
    if (refuseWhileBusy(BusyText::plain) || !ensureScreenRecordingPermission())
        return;
    runTrigger_ = Trigger::again;
    relaxTask_.cancel();
    freezeScreens(&CaptureCoordinator::reselectLastRegion);
}

void CaptureCoordinator::begin(Trigger trigger, Continuation then, BusyText busyText)
{
    if (refuseWhileBusy(busyText) || !ensureScreenRecordingPermission())
        return;
    runTrigger_ = trigger;
    relaxTask_.cancel();
    warmUpIfNeeded();
    freezeScreens(then);
}

bool CaptureCoordinator::refuseWhileBusy(BusyText busyText)
{
    if (state_.kind() == Kind::idle)
        return false;
    if (busyText == BusyText::withHint)
        logger_.log("Ignored: a run is on screen (%{public}s); click outside or press Esc to end it",
                    {state_.description()});
    else
        logger_.log("Ignored: a run is on screen (%{public}s)", {state_.description()});
    return true;
}

bool CaptureCoordinator::ensureScreenRecordingPermission()
{
    if (services_.permissionService->hasScreenRecordingAccess())
        return true;
    logger_.log("Screen Recording access not granted; requesting it");
    if (services_.permissionService->requestScreenRecordingAccess())
        return true;
    showPermissionWindow();
    return false;
}

void CaptureCoordinator::showPermissionWindow()
{
    auto viewModel = std::make_shared<PermissionViewModel>(services_.permissionService, [self = QPointer(this)] {
        if (self)
            self->services_.permissionPresenter->hide();
    });
    services_.permissionPresenter->show(std::move(viewModel));
}

void CaptureCoordinator::warmUpIfNeeded()
{
    const QDateTime now = services_.now();
    // A clock that went backwards gives a negative interval, which also counts as warm.
    if (lastWarmth_ && lastWarmth_->msecsTo(now) < warmthMilliseconds)
        return;
    lastWarmth_ = now;
    // The settings as the freeze, started right after this, reloads them: the warm-up's first step
    // comes after it.
    warmUp([self = QPointer(this)] { return warmUpDirection(self ? self->settings_ : AppSettings{}); });
}

void CaptureCoordinator::warmUp(std::function<std::pair<platform::Language, platform::Language>()> direction)
{
    // Tests of quitting hold the warm-up on its thread for good, as a busy machine holds it for seconds.
    const bool heldForTest = qEnvironmentVariableIsSet("KORVANE_TEST_HOLD_WARM_UP");
    // Nothing waits for it and it touches no field of the coordinator after its first step; only
    // the coordinator's end stops it, so no warm-up outlives the application's services.
    warmUp_ = platform::spawnOnMain([ocr = services_.ocrService, engine = services_.translationEngine,
                                     direction = std::move(direction), heldForTest,
                                     subsystem = services_.logSubsystem](std::stop_token token) -> QCoro::Task<void> {
        const auto [source, target] = direction();
        if (heldForTest)
            co_await platform::runOffMain([subsystem] {
                platform::Logger(subsystem, u"CaptureCoordinator"_s).log("Warm-up held until the process ends");
                for (;;)
                    std::this_thread::sleep_for(std::chrono::hours(1));
            });
        co_await ocr->warmUp(token);
        if (token.stop_requested())
            co_return;
        co_await engine->warmUp(source, target, token);
    });
}

std::pair<platform::Language, platform::Language> warmUpDirection(const AppSettings& settings)
{
    const platform::Language& target = settings.targetLanguage;
    if (settings.lastSourceLanguage && !settings.lastSourceLanguage->isSameLanguage(target))
        return {*settings.lastSourceLanguage, target};
    const platform::Language english = platform::Language::fromIdentifier(u"en");
    return {target.isSameLanguage(english) ? settings.preferredSourceLanguage : english, target};
}

void CaptureCoordinator::freezeScreens(Continuation then)
{
    windows_ = services_.windowList ? services_.windowList->windows() : QList<WindowInfo>{};
    const auto front = std::count_if(windows_.cbegin(), windows_.cend(),
                                     [](const WindowInfo& window) { return window.isFrontmostApp; });
    logger_.log("Windows on screen: %{public}ld, front app's: %{public}ld", {windows_.size(), front});
    settings_ = services_.settingsStore->load();
    setState(CaptureState::selecting());
    registerCancel();
    freezeTask_ = platform::spawnOnMain([self = QPointer(this), then](std::stop_token token) -> QCoro::Task<void> {
        if (!stillOn(self, token, Kind::selecting))
            co_return;
        const auto captureService = self->services_.captureService;
        auto images = co_await captureService->captureAllDisplays(token);
        if (!stillOn(self, token, Kind::selecting))
            co_return;
        self->freezeTask_.reset();
        // Where the run's surfaces show the frozen screen instead of the screen itself (Wayland), a
        // selection without it would be drawn over nothing: the run ends here and says why.
        if (!images && !platform::placesWindows()) {
            self->freezeFailed(images.error());
            co_return;
        }
        // Without images the selection goes on over the live screen, and the region is captured live.
        self->frozenImages_ = images ? std::move(*images) : DisplayImages{};
        (self.data()->*then)();
    });
}

void CaptureCoordinator::freezeFailed(const ScreenCaptureError& error)
{
    const bool refused = error.kind == ScreenCaptureError::Kind::permissionDenied;
    logger_.error("Screen capture failed before the selection: %{public}s",
                  {error.description.isEmpty() ? u"access refused"_s : error.description});
    if (!refused && services_.analytics)
        services_.analytics->track(
            AnalyticsEvent::translationFailed(runTrigger_, AnalyticsEvent::FailureReason::capture));
    cancel();
    if (refused) {
        // Like the gate before the run: the next request asks again where the desktop asks.
        showPermissionWindow();
        return;
    }
    services_.permissionPresenter->show(PermissionViewModel::forFailedCapture(
        services_.permissionService,
        error.description.isEmpty() ? u"The screen could not be captured."_s : error.description,
        [self = QPointer(this)] {
            if (self)
                self->services_.permissionPresenter->hide();
        }));
}

void CaptureCoordinator::registerCancel()
{
    services_.hotkeyService->onCancel(weakly(this, &CaptureCoordinator::cancel));
}

void CaptureCoordinator::beginSelection()
{
    settings_ = services_.settingsStore->load();
    setState(CaptureState::selecting());
    registerCancel();
    releaseLater(std::exchange(selectionViewModels_, {}));
    isWindowMode_ = false;
    if (offersWindowPicking())
        services_.hotkeyService->onSpace(weakly(this, &CaptureCoordinator::toggleWindowMode));

    const bool dismissesOnClick = settings_.dismissBehavior == DismissBehavior::clickOutsideOrEsc;
    const double dimOpacity = settings_.dimOpacity;
    QList<Rect> windowFrames;
    for (const WindowInfo& window : std::as_const(windows_))
        windowFrames.push_back(window.frame);
    const DisplayImages frozenImages = frozenImages_;
    // The presenter calls the factory only before present() returns.
    services_.selectionPresenter->present(
        [this, dismissesOnClick, dimOpacity, windowFrames, frozenImages](const ScreenDescriptor& screen) {
            return makeSelectionViewModel(screen, dismissesOnClick, dimOpacity, windowFrames, frozenImages);
        });
}

std::shared_ptr<SelectionViewModel> CaptureCoordinator::makeSelectionViewModel(const ScreenDescriptor& screen,
                                                                               bool dismissesOnClick, double dimOpacity,
                                                                               const QList<Rect>& windowFrames,
                                                                               const DisplayImages& frozenImages)
{
    const auto image = frozenImages.find(screen.displayID);
    QList<Rect> framesOnScreen;
    for (const Rect& frame : windowFrames)
        if (frame.intersects(screen.frame))
            framesOnScreen.push_back(frame);

    const QPointer self(this);
    auto model = std::make_shared<SelectionViewModel>(
        screen, image != frozenImages.end() ? image->second : QImage(), framesOnScreen, dimOpacity, dismissesOnClick,
        [self](SelectionOutcome outcome) {
            if (self)
                self->startRun(std::move(outcome));
        },
        weakly(this, &CaptureCoordinator::cancel),
        [self](bool peeking) {
            if (self)
                self->setPeeking(peeking);
        },
        weakly(this, &CaptureCoordinator::expand));
    selectionViewModels_.push_back(model);
    return model;
}

void CaptureCoordinator::reselectLastRegion()
{
    beginSelection();
    if (lastSelection_) {
        const SelectionResult last = *lastSelection_;
        for (const auto& model : std::as_const(selectionViewModels_)) {
            if (model->screen() == last.screen) {
                model->setHole(last.rectInScreenPoints);
                // A window read before is read as a window again while it is where it was.
                const bool windowStays = lastWindow_ && std::ranges::any_of(windows_, [&](const WindowInfo& window) {
                                             return window.frame == *lastWindow_;
                                         });
                model->setPickedWindow(windowStays ? lastWindow_ : std::nullopt);
                startRun(SelectionOutcome::selected(last));
                return;
            }
        }
    }
    logger_.log("No earlier selection on a connected display; drag one");
    runTrigger_ = Trigger::area;
}

void CaptureCoordinator::translateFrontWindowSelection()
{
    beginSelection();
    const std::optional<WindowInfo> window = WindowInfo::frontWindow(windows_);
    if (window && !selectionViewModels_.isEmpty()) {
        // The display holding the larger part of the window; the earlier one on a tie.
        std::shared_ptr<SelectionViewModel> chosen = selectionViewModels_.first();
        double largest = area(window->frame.intersected(chosen->screen().frame));
        for (const auto& model : std::as_const(selectionViewModels_)) {
            const double shared = area(window->frame.intersected(model->screen().frame));
            if (shared > largest) {
                largest = shared;
                chosen = model;
            }
        }
        const ScreenDescriptor screen = chosen->screen();
        if (const auto rect = Geometry::clippedWindowRect(window->frame, screen.frame, screen.devicePixelRatio)) {
            chosen->setHole(*rect);
            chosen->setPickedWindow(window->frame);
            logger_.log("Translating the front window: %{public}s", {rectText(*rect)});
            startRun(SelectionOutcome::selected(SelectionResult{screen, *rect}));
            return;
        }
    }

    // The whole display under the pointer instead.
    if (selectionViewModels_.isEmpty())
        return;
    std::shared_ptr<SelectionViewModel> model = selectionViewModels_.first();
    for (const auto& candidate : std::as_const(selectionViewModels_)) {
        if (candidate->pointerLocation()) {
            model = candidate;
            break;
        }
    }
    model->expandToWholeScreen();
    logger_.log("No front window: translating the whole screen");
    const ScreenDescriptor screen = model->screen();
    startRun(SelectionOutcome::selected(SelectionResult{screen, screen.frame}));
}

// The state and what each change of it shows; the selection's own controls; the end of a run on screen.

void CaptureCoordinator::setState(CaptureState state)
{
    // Never compares: setting the same state again repeats every effect, the log line included.
    const CaptureState old = std::exchange(state_, std::move(state));

    if (const auto label = state_.progressLabel(); label && panel_) {
        panel_->setMessageAction(std::nullopt);
        panel_->setOnMessageAction(nullptr);
        panel_->setContent(TranslationPanelViewModel::Content::progress(*label));
    }

    updateStatusPanel(state_);

    using Phase = SelectionViewModel::RunPhase;
    Phase phase = Phase::none;
    switch (state_.kind()) {
    case Kind::capturing:
    case Kind::recognizing:
        phase = Phase::reading;
        break;
    case Kind::translating:
        phase = Phase::translating;
        break;
    case Kind::showingResult:
        phase = resultHasTranslations_ ? Phase::done : Phase::none;
        break;
    case Kind::idle:
    case Kind::selecting:
    case Kind::error:
        break;
    }
    // A run's end: its reading's memory is no longer needed, whatever stays on screen.
    const bool running =
        old.kind() == Kind::capturing || old.kind() == Kind::recognizing || old.kind() == Kind::translating;
    if (running && (state_.kind() == Kind::showingResult || state_.kind() == Kind::error))
        releaseAfterRun();
    for (const auto& model : QList(selectionViewModels_))
        model->setRunPhase(phase);

    logger_.log("Capture state: %{public}s → %{public}s", {old.description(), state_.description()});
}

void CaptureCoordinator::updateStatusPanel(const CaptureState& state)
{
    if (!services_.statusPanelPresenter)
        return;
    const auto pointerDisplay = [this]() -> std::optional<std::uint32_t> {
        return services_.screens ? services_.screens->pointerDisplayID() : std::nullopt;
    };
    // The display of the chosen region, else the one under the pointer.
    const auto runDisplay = [&]() -> std::optional<std::uint32_t> {
        if (activeSelection_)
            return activeSelection_->screen().displayID;
        return pointerDisplay();
    };

    switch (state.kind()) {
    case Kind::idle:
        services_.statusPanelPresenter->clearStatus();
        break;
    case Kind::selecting:
        services_.statusPanelPresenter->showStatus(StatusPanelStatus::selecting(), pointerDisplay());
        break;
    case Kind::capturing:
    case Kind::recognizing:
    case Kind::translating:
        services_.statusPanelPresenter->showStatus(
            StatusPanelStatus::working(state.progressLabel().value_or(QString())), runDisplay());
        break;
    case Kind::showingResult:
        if (resultHasTranslations_)
            services_.statusPanelPresenter->showStatus(StatusPanelStatus::done(), runDisplay());
        else
            services_.statusPanelPresenter->clearStatus();
        break;
    case Kind::error:
        services_.statusPanelPresenter->showStatus(StatusPanelStatus::errorFor(state.message()), runDisplay());
        break;
    }
}

void CaptureCoordinator::toggleWindowMode()
{
    if (state_.kind() != Kind::selecting || !offersWindowPicking())
        return;
    isWindowMode_ = !isWindowMode_;
    if (isWindowMode_ && services_.analytics)
        services_.analytics->track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::windowMode));
    for (const auto& model : QList(selectionViewModels_)) {
        model->setIsWindowMode(isWindowMode_);
        if (isWindowMode_) {
            // A pointer at rest over a window highlights it at once.
            if (const auto pointer = model->pointerLocation()) {
                const Rect& frame = model->screen().frame;
                model->updateWindowHover(Point{frame.minX() + pointer->x, frame.maxY() - pointer->y});
            }
        } else {
            model->setHoveredWindow(std::nullopt);
            if (model->windowHighlight())
                model->setWindowHighlight(std::nullopt);
        }
    }
    if (services_.statusPanelPresenter)
        services_.statusPanelPresenter->showStatus(
            isWindowMode_ ? StatusPanelStatus::pickingWindow() : StatusPanelStatus::selecting(),
            services_.screens ? services_.screens->pointerDisplayID() : std::nullopt);
}

void CaptureCoordinator::setPeeking(bool peeking)
{
    if (resultOverlay_)
        resultOverlay_->setIsPeeking(peeking);
    if (peeking && services_.analytics)
        services_.analytics->track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::peek));
}

void CaptureCoordinator::expand()
{
    if (state_.kind() != Kind::showingResult && state_.kind() != Kind::error)
        return;
    // Checked before anything changes: without a target the result stays as it is.
    if (!activeSelection_ || !activeSelection_->expansionTarget())
        return;
    runTrigger_ = Trigger::expand;
    if (currentRun_) {
        currentRun_->cancel();
        currentRun_.reset();
    }
    services_.hotkeyService->removeCopy();
    services_.resultOverlayPresenter->hide();
    services_.translationPanelPresenter->hide();
    services_.languageBarPresenter->hide();
    if (languageBar_)
        languageBar_->close();
    releaseLater(std::exchange(resultOverlay_, nullptr), std::exchange(languageBar_, nullptr),
                 std::exchange(panel_, nullptr));
    runContext_.reset();

    // The model whose widen control called us stays alive through the new run's start.
    const std::shared_ptr<SelectionViewModel> model = activeSelection_;
    const bool toWindow = model->expandsToWindow();
    const std::optional<Rect> target = model->expandToTarget();
    if (!target)
        return;
    logger_.log("Expanding to the whole %{public}s", {toWindow ? u"window"_s : u"screen"_s});
    setState(CaptureState::selecting());
    startRun(SelectionOutcome::selected(SelectionResult{model->screen(), *target}));
}

void CaptureCoordinator::cancel()
{
    if (state_.kind() == Kind::idle)
        return;
    if (freezeTask_) {
        freezeTask_->cancel();
        freezeTask_.reset();
    }
    frozenImages_.clear();
    windows_.clear();
    if (currentRun_) {
        currentRun_->cancel();
        currentRun_.reset();
    }
    tearDown();
    // The model or panel whose handler called us may still be on the stack.
    releaseLater(std::exchange(selectionViewModels_, {}), std::exchange(activeSelection_, nullptr),
                 std::exchange(panel_, nullptr));
    setState(CaptureState::idle());
    relaxWhenIdle();
}

void CaptureCoordinator::relaxWhenIdle()
{
    relaxTask_.cancel();
    relaxTask_ = platform::spawnOnMain([self = QPointer(this), clock = services_.clock, pool = services_.backgroundPool,
                                        release = services_.releaseFreeMemory, ocr = services_.ocrService,
                                        translator = services_.translator](std::stop_token token) -> QCoro::Task<void> {
        // The run's images and windows are let go on later turns of the event loop; once they are,
        // the allocator hands their memory back.
        if (co_await clock->sleep(memoryReleaseDelay, token) != platform::SleepResult::elapsed)
            co_return;
        co_await platform::runOffMain(release, pool);
        if (!self || token.stop_requested())
            co_return;
        // The next request after this long warms up again anyway.
        const auto idle = std::chrono::milliseconds(warmthMilliseconds) - memoryReleaseDelay;
        if (co_await clock->sleep(idle, token) != platform::SleepResult::elapsed)
            co_return;
        if (!self || token.stop_requested() || self->state_.kind() != Kind::idle)
            co_return;
        if (translator)
            translator->relax();
        co_await ocr->relax();
    });
}

void CaptureCoordinator::releaseAfterRun()
{
    relaxTask_.cancel();
    relaxTask_ =
        platform::spawnOnMain([clock = services_.clock, pool = services_.backgroundPool,
                               release = services_.releaseFreeMemory](std::stop_token token) -> QCoro::Task<void> {
            // Past the reveal, so that it never competes with the result's own animation.
            if (co_await clock->sleep(memoryReleaseDelay, token) != platform::SleepResult::elapsed)
                co_return;
            co_await platform::runOffMain(release, pool);
        });
}

void CaptureCoordinator::tearDown()
{
    services_.selectionPresenter->dismiss();
    services_.resultOverlayPresenter->hide();
    services_.translationPanelPresenter->hide();
    services_.hotkeyService->removeCancel();
    services_.hotkeyService->removeCopy();
    services_.hotkeyService->removeSpace();
    services_.languageBarPresenter->hide();
    if (languageBar_)
        languageBar_->close();
    releaseLater(std::exchange(resultOverlay_, nullptr), std::exchange(languageBar_, nullptr));
    runContext_.reset();
}

template <typename... Models> void CaptureCoordinator::releaseLater(Models&&... models)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [... kept = std::forward<Models>(models)] {}, Qt::QueuedConnection);
}

// The run: from the chosen region through capture and recognition to the placeholders.

void CaptureCoordinator::startRun(SelectionOutcome outcome)
{
    if (state_.kind() != Kind::selecting)
        return;
    if (outcome.isCancelled()) {
        cancel();
        return;
    }
    const SelectionResult selection = *outcome.selection();
    services_.hotkeyService->removeSpace();
    lastSelection_ = selection;
    activeSelection_ = nullptr;
    for (const auto& model : std::as_const(selectionViewModels_)) {
        if (model->screen() == selection.screen) {
            activeSelection_ = model;
            break;
        }
    }
    if (runTrigger_ == Trigger::area && activeSelection_ && activeSelection_->isWindowMode())
        runTrigger_ = Trigger::window;
    // A picked window is read as it shows: what the windows in front of it cover is left out.
    lastWindow_ = activeSelection_ ? activeSelection_->pickedWindow() : std::nullopt;
    QList<Rect> covered;
    if (lastWindow_) {
        const auto window = std::ranges::find(windows_, *lastWindow_, &WindowInfo::frame);
        if (window != windows_.cend())
            covered = window->covered;
    }
    runStart_ = services_.clock->now();
    for (const auto& model : QList(selectionViewModels_)) {
        model->setIsFinished(true);
        model->setStatus(SelectionViewModel::Status::finished);
    }
    logSelection(selection);
    if (settings_.showsTranslationPanel) {
        panel_ = makePanel(selection, u"Capturing…"_s);
        services_.translationPanelPresenter->show(panel_);
    } else {
        showWorkingBadge();
    }
    setState(CaptureState::capturing());
    // Starts on the next turn of the event loop, so the handle is stored before the run's first step.
    currentRun_ = platform::spawnOnMain([self = QPointer(this), selection, covered](std::stop_token token) {
        return run(self, selection, covered, std::move(token));
    });
}

void CaptureCoordinator::logSelection(const SelectionResult& selection)
{
    const Rect local = Geometry::displayLocalRect(selection.rectInScreenPoints, selection.screen.frame);
    logger_.log("Selection on display %{public}u (scale %{public}f): display-local top-left %{public}s pt; "
                "global, bottom-left origin %{public}s pt",
                {selection.screen.displayID, selection.screen.devicePixelRatio, describe(local),
                 describe(selection.rectInScreenPoints)});
}

QString describe(const Rect& rect)
{
    const auto number = [](double value) {
        // Rounded first, then written as an integer: never "-0".
        const double rounded = std::round(value);
        return std::isfinite(rounded) ? QString::number(static_cast<long long>(rounded)) : QString::number(rounded);
    };
    return u"x %1 y %2 w %3 h %4"_s.arg(number(rect.minX()), number(rect.minY()), number(rect.width()),
                                        number(rect.height()));
}

void CaptureCoordinator::showWorkingBadge()
{
    if (!activeSelection_)
        return;
    const std::optional<Rect> hole = activeSelection_->holeRect();
    if (!hole) {
        activeSelection_->setWorkingIndicatorRect(std::nullopt);
        return;
    }
    constexpr double size = SelectionViewModel::controlSize;
    constexpr double gap = SelectionViewModel::controlGap;
    const double x = hole->maxX() - size;
    double y = hole->minY() - gap - size;
    // Above the top edge (or not a number): below the region instead.
    if (!(y >= 0))
        y = hole->maxY() + gap;
    const Rect& frame = activeSelection_->screen().frame;
    activeSelection_->setWorkingIndicatorRect(
        Geometry::clamp(Rect(x, y, size, size), Rect(0, 0, frame.width(), frame.height())));
}

std::shared_ptr<TranslationPanelViewModel> CaptureCoordinator::makePanel(const SelectionResult& selection,
                                                                         const QString& progressLabel)
{
    return std::make_shared<TranslationPanelViewModel>(selection, progressLabel,
                                                       weakly(this, &CaptureCoordinator::cancel), services_.clock);
}

TranslationPanelViewModel& CaptureCoordinator::panelForMessage(const SelectionResult& selection)
{
    if (!panel_) {
        panel_ = makePanel(selection, u"Translating…"_s);
        services_.translationPanelPresenter->show(panel_);
    }
    return *panel_;
}

void CaptureCoordinator::showMessage(const SelectionResult& selection, const QString& title, const QString& detail)
{
    TranslationPanelViewModel& panel = panelForMessage(selection);
    panel.setMessageAction(std::nullopt);
    panel.setOnMessageAction(nullptr);
    panel.setContent(TranslationPanelViewModel::Content::message(title, detail));
}

bool CaptureCoordinator::stillOn(const QPointer<CaptureCoordinator>& self, const std::stop_token& token,
                                 CaptureState::Kind expected)
{
    return self && !token.stop_requested() && self->state_.kind() == expected;
}

QCoro::Task<void> CaptureCoordinator::run(QPointer<CaptureCoordinator> self, SelectionResult selection,
                                          QList<Rect> covered, std::stop_token token)
{
    if (!stillOn(self, token, Kind::capturing))
        co_return;
    const std::shared_ptr<const platform::Signposter> signposter = self->signposter_;
    RunTiming timing;
    timing.start = self->services_.clock->now();
    timing.signpostID = signposter->makeSignpostID();
    // Ends when the run task ends, whichever way.
    const platform::SignpostInterval runInterval = signposter->beginInterval(u"Run"_s, timing.signpostID);

    auto read = co_await captureAndRead(self, selection, std::move(covered), timing, token);
    if (!read || !stillOn(self, token, Kind::recognizing))
        co_return;
    co_await didRead(self, std::move(read->first), std::move(selection), read->second, token);
}

QCoro::Task<std::optional<std::pair<CaptureCoordinator::Reading, CaptureCoordinator::RunTiming>>>
CaptureCoordinator::captureAndRead(QPointer<CaptureCoordinator> self, SelectionResult selection, QList<Rect> covered,
                                   RunTiming timing, std::stop_token token)
{
    using Result = std::optional<std::pair<Reading, RunTiming>>;
    if (!stillOn(self, token, Kind::capturing))
        co_return Result();
    const std::shared_ptr<const platform::Signposter> signposter = self->signposter_;
    const std::shared_ptr<platform::Clock> clock = self->services_.clock;

    platform::SignpostInterval captureInterval = signposter->beginInterval(u"Capture"_s, timing.signpostID);
    // The frozen image holds exactly what the user saw; a live capture is only the fallback.
    QImage image;
    if (const auto frozen = self->frozenImages_.find(selection.screen.displayID); frozen != self->frozenImages_.end()) {
        const QImage& still = frozen->second;
        const Rect crop = Geometry::pixelRect(selection, still.width(), still.height());
        if (!crop.isEmpty())
            image = still.copy(QRect(int(crop.minX()), int(crop.minY()), int(crop.width()), int(crop.height())));
    }
    if (image.isNull()) {
        const std::shared_ptr<ScreenCaptureService> captureService = self->services_.captureService;
        auto live = co_await captureService->capture(selection, token);
        captureInterval.end();
        if (!stillOn(self, token, Kind::capturing))
            co_return Result();
        if (!live) {
            self->captureFailed(live.error(), selection);
            co_return Result();
        }
        image = std::move(*live);
    }
    captureInterval.end();
    if (!stillOn(self, token, Kind::capturing))
        co_return Result();

    timing.captureEnd = clock->now();
    self->logger_.log("Captured %{public}ld × %{public}ld px", {image.width(), image.height()});
    const QList<QRect> hidden = CoveredParts::imageRects(selection, image.size(), covered);
    if (!hidden.isEmpty()) {
        QStringList parts;
        for (const QRect& part : hidden)
            parts << describe(Rect(part.x(), part.y(), part.width(), part.height()));
        self->logger_.log("Left out what other windows cover: %{public}s px", {parts.join(u"; "_s)});
        image = CoveredParts::paintedOver(std::move(image), hidden);
    }
    self->setState(CaptureState::recognizing());

    platform::SignpostInterval ocrInterval = signposter->beginInterval(u"OCR"_s, timing.signpostID);
    const std::shared_ptr<OCRService> ocrService = self->services_.ocrService;
    auto lines = co_await ocrService->recognizeText(image, token);
    ocrInterval.end();
    if (!stillOn(self, token, Kind::recognizing))
        co_return Result();
    if (!lines) {
        self->runFailed(u"Text could not be read."_s, AnalyticsEvent::FailureReason::recognition, selection);
        co_return Result();
    }

    timing.recognitionEnd = clock->now();
    // A run that read its region has warmed the services as well as a warm-up would.
    self->lastWarmth_ = self->services_.now();
    Reading reading;
    reading.covered = CoveredParts::localRects(selection, covered);
    reading.lines = TextReadability::readableLines(*lines);
    // A line the selection's edge runs through says nothing of whether the rest is text: alone, it
    // leaves nothing to read, not something unreadable.
    reading.isUnreadable =
        reading.lines.isEmpty() && std::ranges::any_of(*lines, [](const TextLine& line) { return !line.cutByEdge; });
    for (const TextLine& line : std::as_const(*lines)) {
        if (line.cutByEdge) {
            reading.cut.push_back(line.boxInImagePixels);
        } else if (!reading.lines.contains(line)) {
            reading.unread.push_back(line.boxInImagePixels);
            reading.unreadLines.push_back(line);
        }
    }
    reading.blocks = TextBlock::blocks(reading.lines);

    // Only one of the two has work to do: looks need paragraphs, and only a capture without a line
    // is tested for black (protected video and some secure windows capture as black).
    if (!reading.lines.isEmpty()) {
        BlockLooks::Sampled looks =
            co_await BlockLooks::sampleOffMain(reading.blocks, image, self->services_.backgroundPool);
        if (!stillOn(self, token, Kind::recognizing))
            co_return Result();
        reading.looks = std::move(looks.looks);
        reading.colorSpace = std::move(looks.colorSpace);
    } else if (!reading.isUnreadable) {
        reading.isBlank = co_await platform::runOffMain(
            [image] {
                const std::optional<BlockLooks::SamplingBitmap> bitmap = BlockLooks::rgbaBitmap(image);
                return bitmap
                    && BlockLooks::isMostlyBlack(bitmap->bytes, bitmap->width, bitmap->height, blackThreshold,
                                                 blackGridSteps, blackFraction);
            },
            self->services_.backgroundPool);
        if (!stillOn(self, token, Kind::recognizing))
            co_return Result();
    }
    co_return Result(std::pair{std::move(reading), timing});
}

QCoro::Task<void> CaptureCoordinator::didRead(QPointer<CaptureCoordinator> self, Reading reading,
                                              SelectionResult selection, RunTiming timing, std::stop_token token)
{
    if (!stillOn(self, token, Kind::recognizing))
        co_return;
    if (reading.lines.isEmpty() && (reading.isBlank || reading.isUnreadable)) {
        self->finishNothingReadable(selection, reading.isBlank ? NothingReadable::black : NothingReadable::notText);
        co_return;
    }

    // Line boxes are in pixels of the capture; the display's scale turns them into points.
    const Rect local = Geometry::displayLocalRect(selection.rectInScreenPoints, selection.screen.frame);
    const double scale = selection.screen.devicePixelRatio;
    QList<Rect> rects;
    for (const TextBlock& block : std::as_const(reading.blocks)) {
        const Rect box = BlockLooks::lineBoxUnion(block.lines);
        rects.push_back(Rect(local.minX() + box.minX() / scale, local.minY() + box.minY() / scale, box.width() / scale,
                             box.height() / scale));
    }

    self->releaseLater(std::exchange(self->resultOverlay_,
                                     std::make_shared<ResultOverlayViewModel>(selection.screen, reading.colorSpace,
                                                                              placeholders(rects, reading.looks))));
    if (!reading.lines.isEmpty())
        self->services_.resultOverlayPresenter->show(self->resultOverlay_);
    self->logger_.log("Recognised %{public}ld lines in %{public}ld blocks",
                      {reading.lines.size(), reading.blocks.size()});
    // A line that could not be read is not painted over: its original stays on screen, and it is
    // said here, so that nothing goes missing without a word.
    if (!reading.unread.isEmpty()) {
        QStringList boxes;
        for (const Rect& box : std::as_const(reading.unread))
            boxes << describe(box);
        self->logger_.log("Left %{public}ld lines unread as they are on screen, at %{public}s px",
                          {reading.unread.size(), boxes.join(u"; "_s)});
    }
    if (!reading.cut.isEmpty()) {
        QStringList boxes;
        for (const Rect& box : std::as_const(reading.cut))
            boxes << describe(box);
        self->logger_.log("Left %{public}ld lines cut by the selection's edge as they are on screen, at %{public}s px",
                          {reading.cut.size(), boxes.join(u"; "_s)});
    }

    RunContext context{selection, reading.blocks, reading.looks,   rects,
                       local,     scale,          reading.covered, reading.unreadLines};
    self->runContext_ = context;
    self->setState(CaptureState::translating());
    co_await planAndTranslate(self, std::move(context), timing, std::move(token));
}

// A run that ends in a failure or with nothing to read, and what every run records at its end.

void CaptureCoordinator::captureFailed(const ScreenCaptureError& error, const SelectionResult& selection)
{
    using Reason = AnalyticsEvent::FailureReason;
    switch (error.kind) {
    case ScreenCaptureError::Kind::permissionDenied:
        runFailed(u"Korvane needs Screen Recording access."_s, Reason::permission, selection);
        showPermissionWindow();
        break;
    case ScreenCaptureError::Kind::displayNotFound:
        runFailed(u"That display is no longer connected."_s, Reason::capture, selection);
        break;
    case ScreenCaptureError::Kind::captureFailed:
        runFailed(u"The screen could not be captured."_s, Reason::capture, selection);
        break;
    }
}

void CaptureCoordinator::runFailed(const QString& message, AnalyticsEvent::FailureReason reason,
                                   const SelectionResult& selection)
{
    if (services_.analytics)
        services_.analytics->track(AnalyticsEvent::translationFailed(runTrigger_, reason));
    currentRun_.reset();
    logger_.error("Run failed: %{public}s", {message});
    setState(CaptureState::error(message));
    if (activeSelection_)
        activeSelection_->setWorkingIndicatorRect(std::nullopt);
    if (resultOverlay_)
        resultOverlay_->update({});
    // The side panel shows the first line as the title and the rest as the detail.
    const qsizetype lineBreak = message.indexOf(u'\n');
    showMessage(selection, lineBreak < 0 ? message : message.left(lineBreak),
                lineBreak < 0 ? QString() : message.mid(lineBreak + 1));
}

void CaptureCoordinator::finishNothingReadable(const SelectionResult& selection, NothingReadable why)
{
    currentRun_.reset();
    resultHasTranslations_ = false;
    recordOutcome(AnalyticsEvent::Outcome::nothingReadable, std::nullopt, 0);
    setState(CaptureState::showingResult());
    if (activeSelection_)
        activeSelection_->setWorkingIndicatorRect(std::nullopt);
    releaseLater(std::exchange(resultOverlay_, nullptr));
    if (why == NothingReadable::notText) {
        showMessage(selection, u"Nothing readable here"_s,
                    u"What Korvane recognised here is not text it can read: it looks like a picture, or like "
                    u"writing in a script Korvane does not read."_s);
        logger_.log("No recognised line was text: nothing readable");
        return;
    }
    showMessage(selection, u"Nothing readable here"_s,
                u"This area captures as black, as protected video and some secure windows do, so there is no text "
                u"to read."_s);
    logger_.log("Capture was black: nothing readable");
}

void CaptureCoordinator::recordOutcome(AnalyticsEvent::Outcome outcome, const std::optional<platform::Language>& source,
                                       qsizetype blockCount)
{
    if (outcome == AnalyticsEvent::Outcome::translated) {
        if (const std::function<void()> translated = onTranslated_)
            translated();
    }
    if (!services_.analytics)
        return;
    AnalyticsEvent::Translation translation;
    translation.trigger = runTrigger_;
    translation.outcome = outcome;
    if (source)
        translation.sourceLanguages = {source->minimalIdentifier()};
    translation.targetLanguage = settings_.targetLanguage.minimalIdentifier();
    translation.blocks = AnalyticsEvent::bucket(blockCount);
    translation.firstPaintMilliseconds = AnalyticsEvent::durationBucket(runStart_ ? millisecondsSince(*runStart_) : 0);
    services_.analytics->track(AnalyticsEvent::translation(std::move(translation)));

    // The first translated run while statistics are on sends its own event, once.
    if (outcome == AnalyticsEvent::Outcome::translated && services_.analytics->isActive()) {
        AppSettings stored = services_.settingsStore->load();
        if (!stored.hasTranslatedBefore) {
            stored.hasTranslatedBefore = true;
            services_.settingsStore->save(stored);
            services_.analytics->track(AnalyticsEvent::firstTranslation());
        }
    }
}

qint64 CaptureCoordinator::millisecondsSince(platform::TimePoint instant) const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(services_.clock->now() - instant).count();
}

} // namespace korvane
