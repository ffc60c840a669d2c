#include "capture/CaptureCoordinator.h"

#include "services/AnalyticsService.h"
#include "services/PermissionService.h"
#include "services/SettingsStore.h"
#include "capture/HotkeyService.h"
#include "capture/PermissionPresenting.h"
#include "capture/PermissionViewModel.h"
#include "capture/ReleaseLater.h"
#include "capture/SelectionPresenting.h"
#include "capture/SelectionViewModel.h"
#include "capture/StatusPanelPresenting.h"
#include "platform/Screens.h"

namespace korvane {

using namespace Qt::StringLiterals;
using Kind = CaptureState::Kind;
using Trigger = AnalyticsEvent::Trigger;

namespace {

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
      selection_(
          SelectionSession::Services{
              .selectionPresenter = services_.selectionPresenter,
              .captureService = services_.captureService,
              .windowList = services_.windowList,
              .analytics = services_.analytics,
              .statusPanelPresenter = services_.statusPanelPresenter,
              .screens = services_.screens,
              .logSubsystem = services_.logSubsystem,
          },
          SelectionSession::Handlers{
              .choose = [this](SelectionOutcome outcome) { startRun(std::move(outcome)); },
              .cancel = [this] { cancel(); },
              .peek = [this](bool peeking) { setPeeking(peeking); },
              .expand = [this] { expand(); },
              .isSelecting = [this] { return state_.kind() == Kind::selecting; },
              .freezeFailed = [this](const ScreenCaptureError& error) { freezeFailed(error); },
          }),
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
    selection_.forgetScreen();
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
    return selection_.offersWindowPicking();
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
    selection_.listWindows();
    settings_ = services_.settingsStore->load();
    setState(CaptureState::selecting());
    registerCancel();
    // The session calls back only while it, and so the coordinator, is alive.
    selection_.freeze([this, then] { (this->*then)(); });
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
    if (offersWindowPicking())
        services_.hotkeyService->onSpace(weakly(this, &CaptureCoordinator::toggleWindowMode));
    selection_.present(settings_);
}

void CaptureCoordinator::reselectLastRegion()
{
    beginSelection();
    if (const std::optional<SelectionResult> last = selection_.reselectLast()) {
        startRun(SelectionOutcome::selected(*last));
        return;
    }
    logger_.log("No earlier selection on a connected display; drag one");
    run_->setTrigger(Trigger::area);
}

void CaptureCoordinator::translateFrontWindowSelection()
{
    beginSelection();
    if (const std::optional<SelectionResult> selection = selection_.frontWindowOrScreen())
        startRun(SelectionOutcome::selected(*selection));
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
    selection_.setRunPhase(phase);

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
        if (const std::shared_ptr<SelectionViewModel>& chosen = selection_.activeSelection())
            return chosen->screen().displayID;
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
    selection_.toggleWindowMode();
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
    if (!selection_.canWiden())
        return;
    run_->setTrigger(Trigger::expand);
    run_->clear();

    // The model whose widen control called us stays alive through the new run's start.
    const std::shared_ptr<SelectionViewModel> model = selection_.activeSelection();
    const std::optional<SelectionResult> widened = selection_.widen();
    if (!widened)
        return;
    setState(CaptureState::selecting());
    startRun(SelectionOutcome::selected(*widened));
}

void CaptureCoordinator::cancel()
{
    if (state_.kind() == Kind::idle)
        return;
    selection_.forgetScreen();
    run_->stop();
    tearDown();
    // The model or panel whose handler called us may still be on the stack.
    auto [models, chosen] = selection_.takeModels();
    releaseLater(std::move(models), std::move(chosen), run_->takePanel());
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

// The chosen region: the selection is finished and the run session takes it on.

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
    SelectionSession::Choice choice = selection_.choose(selection);
    if (run_->trigger() == Trigger::area && choice.inWindowMode)
        run_->setTrigger(Trigger::window);
    run_->start(selection, std::move(choice.covered));
}

} // namespace korvane
