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
#include "capture/ReleaseLater.h"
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
#include <cmath>

namespace korvane {

using namespace Qt::StringLiterals;
using Kind = CaptureState::Kind;
using Trigger = AnalyticsEvent::Trigger;

namespace {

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
      run_(std::make_unique<RunSession>(
          RunSession::Services{
              .hotkeyService = services_.hotkeyService,
              .captureService = services_.captureService,
              .ocrService = services_.ocrService,
              .translationEngine = services_.translationEngine,
              .languageIdentification = services_.languageIdentification,
              .translationPanelPresenter = services_.translationPanelPresenter,
              .resultOverlayPresenter = services_.resultOverlayPresenter,
              .textMeasuring = services_.textMeasuring,
              .clipboard = services_.clipboard,
              .languagePacks = services_.languagePacks,
              .languageBarPresenter = services_.languageBarPresenter,
              .translator = services_.translator,
              .history = services_.history,
              .settingsStore = services_.settingsStore,
              .analytics = services_.analytics,
              .logSubsystem = services_.logSubsystem,
              .now = services_.now,
              .clock = services_.clock,
              .backgroundPool = services_.backgroundPool,
          },
          static_cast<RunSession::Host&>(*this))),
      keeper_(WarmUpKeeper::Services{
          .ocrService = services_.ocrService,
          .translationEngine = services_.translationEngine,
          .translator = services_.translator,
          .logSubsystem = services_.logSubsystem,
          .now = services_.now,
          .clock = services_.clock,
          .backgroundPool = services_.backgroundPool,
          .releaseFreeMemory = services_.releaseFreeMemory,
          .isIdle = [this] { return state_.kind() == Kind::idle; },
      })
{}

CaptureCoordinator::~CaptureCoordinator()
{
    // The tasks would find the coordinator gone at their next step; stopping them now also stops
    // the services' work for them.
    if (freezeTask_)
        freezeTask_->cancel();
    run_->stop();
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
    // The coordinator's own copy of the settings holds the defaults until the first run.
    keeper_.warmUpAtLaunch(warmUpDirection(services_.settingsStore->load()));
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
    run_->setTrigger(Trigger::again);
    keeper_.holdOff();
    freezeScreens(&CaptureCoordinator::reselectLastRegion);
}

void CaptureCoordinator::begin(Trigger trigger, Continuation then, BusyText busyText)
{
    if (refuseWhileBusy(busyText) || !ensureScreenRecordingPermission())
        return;
    run_->setTrigger(trigger);
    keeper_.holdOff();
    // The settings as the freeze, started right after this, reloads them: the warm-up's first step
    // comes after it.
    keeper_.warmUpIfNeeded([self = QPointer(this)] { return warmUpDirection(self ? self->settings_ : AppSettings{}); });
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
            AnalyticsEvent::translationFailed(run_->trigger(), AnalyticsEvent::FailureReason::capture));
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
    run_->setTrigger(Trigger::area);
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

    if (const auto label = state_.progressLabel())
        run_->showProgress(*label);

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
        phase = run_->hasTranslations() ? Phase::done : Phase::none;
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
        keeper_.releaseAfterRun();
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
        if (run_->hasTranslations())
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
    run_->setPeeking(peeking);
}

void CaptureCoordinator::expand()
{
    if (state_.kind() != Kind::showingResult && state_.kind() != Kind::error)
        return;
    // Checked before anything changes: without a target the result stays as it is.
    if (!activeSelection_ || !activeSelection_->expansionTarget())
        return;
    run_->setTrigger(Trigger::expand);
    run_->clear();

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
    run_->stop();
    tearDown();
    // The model or panel whose handler called us may still be on the stack.
    releaseLater(std::exchange(selectionViewModels_, {}), std::exchange(activeSelection_, nullptr), run_->takePanel());
    setState(CaptureState::idle());
    keeper_.relaxWhenIdle();
}

void CaptureCoordinator::tearDown()
{
    services_.selectionPresenter->dismiss();
    run_->hideResult();
    services_.hotkeyService->removeCancel();
    services_.hotkeyService->removeCopy();
    services_.hotkeyService->removeSpace();
    run_->dropResult();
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
    if (run_->trigger() == Trigger::area && activeSelection_ && activeSelection_->isWindowMode())
        run_->setTrigger(Trigger::window);
    // A picked window is read as it shows: what the windows in front of it cover is left out.
    lastWindow_ = activeSelection_ ? activeSelection_->pickedWindow() : std::nullopt;
    QList<Rect> covered;
    if (lastWindow_) {
        const auto window = std::ranges::find(windows_, *lastWindow_, &WindowInfo::frame);
        if (window != windows_.cend())
            covered = window->covered;
    }
    for (const auto& model : QList(selectionViewModels_)) {
        model->setIsFinished(true);
        model->setStatus(SelectionViewModel::Status::finished);
    }
    run_->start(selection, std::move(covered));
}

bool CaptureCoordinator::stillOn(const QPointer<CaptureCoordinator>& self, const std::stop_token& token,
                                 CaptureState::Kind expected)
{
    return self && !token.stop_requested() && self->state_.kind() == expected;
}

QImage CaptureCoordinator::frozenImage(std::uint32_t displayID) const
{
    const auto frozen = frozenImages_.find(displayID);
    return frozen != frozenImages_.end() ? frozen->second : QImage();
}

void CaptureCoordinator::servicesWarmed()
{
    keeper_.servicesWarmed();
}

} // namespace korvane
