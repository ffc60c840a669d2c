#pragma once

#include "services/AnalyticsEvent.h"
#include "services/AppSettings.h"
#include "capture/BlockLooks.h"
#include "capture/CaptureControlling.h"
#include "capture/CaptureState.h"
#include "geometry/Geometry.h"
#include "capture/ResultOverlayViewModel.h"
#include "capture/RunSession.h"
#include "capture/ScreenCaptureService.h"
#include "capture/SelectionOutcome.h"
#include "capture/SelectionSession.h"
#include "geometry/SelectionResult.h"
#include "capture/TextFitting.h"
#include "capture/WarmUpKeeper.h"
#include "capture/WindowInfo.h"
#include "platform/core/Concurrency.h"
#include "platform/core/Log.h"
#include "platform/core/Memory.h"
#include "reading/TextBlock.h"
#include "reading/TextLine.h"
#include "reading/TranslatedBlock.h"
#include "reading/TranslationEngine.h"
#include "reading/TranslationPlanner.h"

#include <QColorSpace>
#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace korvane {

class AnalyticsService;
class ClipboardService;
class HotkeyService;
class LanguageBarPresenting;
class LanguageBarViewModel;
class LanguageIdentificationService;
class LanguagePackService;
class StatusPanelPresenting;
class OCRService;
class PermissionPresenting;
class PermissionService;
class ResultOverlayPresenting;
class SelectionPresenting;
class SelectionViewModel;
class SettingsStore;
class TextMeasuringService;
class TranslationEngine;
class TranslationHistoryService;
class TranslationPanelPresenting;
class TranslationPanelViewModel;
class WindowListService;

namespace platform {
class Screens;
class Translator;
} // namespace platform

// Owns the translation run from the request to the result: refuses requests while a run is on
// screen, checks screen-recording access, and wires three objects that own their parts of it: the
// warm-up keeper (warm-up, idle release), the selection session (freeze, one selection per display,
// window picking, widening) and the run session (capture, reading, translation, the result and what
// is done with it). It holds the run's state, and every change of it goes through here, with what
// it shows. Main thread only.
//
// Every task it starts holds it weakly and carries its own stop token. After each await a step goes
// on only while the coordinator is alive, its token is not stopped and the state is still the one
// the step belongs to; otherwise it does nothing at all, since whatever ended or replaced the run
// has already put the screen in order.
class CaptureCoordinator final : public QObject, public CaptureControlling, private RunSession::Host
{
    Q_OBJECT

public:
    // One paragraph's colours and alignment as sampled from the capture.
    using BlockLook = RunSession::BlockLook;
    // What a result on screen keeps for fitting and retranslation.
    using RunContext = RunSession::RunContext;
    using RunPlan = RunSession::RunPlan;

    // What the composition root gives the coordinator. Those marked optional may be null.
    struct Services
    {
        std::shared_ptr<HotkeyService> hotkeyService;
        std::shared_ptr<SelectionPresenting> selectionPresenter;
        std::shared_ptr<PermissionService> permissionService;
        std::shared_ptr<PermissionPresenting> permissionPresenter;
        std::shared_ptr<ScreenCaptureService> captureService;
        std::shared_ptr<OCRService> ocrService;
        std::shared_ptr<TranslationEngine> translationEngine;
        std::shared_ptr<LanguageIdentificationService> languageIdentification;
        std::shared_ptr<TranslationPanelPresenting> translationPanelPresenter;
        std::shared_ptr<ResultOverlayPresenting> resultOverlayPresenter;
        std::shared_ptr<TextMeasuringService> textMeasuring;
        std::shared_ptr<ClipboardService> clipboard;
        std::shared_ptr<LanguagePackService> languagePacks;
        std::shared_ptr<LanguageBarPresenting> languageBarPresenter;
        // Lists the languages and downloads packs for the language bar.
        std::shared_ptr<platform::Translator> translator;
        std::shared_ptr<StatusPanelPresenting> statusPanelPresenter; // optional: no status panel updates without it
        std::shared_ptr<TranslationHistoryService> history;          // optional
        std::shared_ptr<SettingsStore> settingsStore;
        // The subsystem of the run's log and signposts.
        QString logSubsystem = platform::defaultLogSubsystem();
        // The wall clock of the warm-up interval.
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        std::shared_ptr<WindowListService> windowList; // optional: no windows without it
        std::shared_ptr<AnalyticsService> analytics;   // optional
        // The displays and the pointer, for the status panel's display.
        std::shared_ptr<platform::Screens> screens;
        // The steady clock of the run's timings, signposts and panel timers.
        std::shared_ptr<platform::Clock> clock;
        // Where the looks and the blank test are computed.
        QThreadPool* backgroundPool = QThreadPool::globalInstance();
        // Hands memory the app freed back to the system; run on the background pool.
        std::function<void()> releaseFreeMemory = platform::releaseFreeMemory;
    };

    explicit CaptureCoordinator(Services services, QObject* parent = nullptr);
    ~CaptureCoordinator() override;

    // Registers the handlers of the user shortcuts (the front-window one only where windows are
    // listed); calling it again replaces them.
    void start();
    // Whether this session lets a run pick a window: Space while selecting, and the front-window
    // request. Without a window list neither is offered.
    bool offersWindowPicking() const;
    // Warms the recogniser and the translator in the background at launch, so that the first run
    // is as quick as the next, in the direction the user's runs take; afterwards, once nothing has
    // run for a while, gives back what an idle app need not keep.
    void warmUpAtLaunch();

    // The three requests. Each is refused while a run is on screen (the state is not idle) and
    // without screen-recording access; the front-window one also where no window is listed.
    void translateRegion() override;
    void translateFrontWindow();
    // The last selected region again, without a drag, when its display is still the same.
    void translateAgain();

    // Switches the selection between dragging and picking a window (Space, while selecting).
    void toggleWindowMode();
    // Hides (true) or shows again (false) the painted translations.
    void setPeeking(bool peeking);
    // Starts a new run on the whole window or display around a shown result.
    void expand();
    // Ends whatever run is on screen.
    void cancel() override;

    // Takes a selection's outcome: a region starts the run, a cancel ends it. Only while selecting.
    void startRun(SelectionOutcome outcome);

    // Actions on a shown result (see RunSession). Ctrl+C: every paragraph's shown text, an empty
    // line between them, with the recognised lines left unread in their order on screen.
    void copyResult(const QList<TranslatedBlock>& blocks, const QList<TextLine>& unreadLines = {})
    {
        run_->copyResult(blocks, unreadLines);
    }
    void beginPackDownload(platform::Language source) { run_->beginPackDownload(std::move(source)); }
    void packDownloadFailed(const QString& text) { run_->packDownloadFailed(text); }
    void chooseTarget(const platform::Language& target) { run_->chooseTarget(target); }

    // Called when a run reaches a result.
    void setOnTranslated(std::function<void()> onTranslated) { run_->setOnTranslated(std::move(onTranslated)); }

    // Reading the run (for the shell and for tests).
    const CaptureState& state() const override { return state_; }
    const std::optional<SelectionResult>& lastSelection() const { return selection_.lastSelection(); }
    const QList<std::shared_ptr<SelectionViewModel>>& selectionViewModels() const { return selection_.models(); }
    const std::shared_ptr<SelectionViewModel>& activeSelection() const { return selection_.activeSelection(); }
    const std::shared_ptr<TranslationPanelViewModel>& panel() const { return run_->panel(); }
    const std::shared_ptr<ResultOverlayViewModel>& resultOverlay() const { return run_->resultOverlay(); }
    const std::shared_ptr<LanguageBarViewModel>& languageBar() const { return run_->languageBar(); }
    const std::optional<RunContext>& runContext() const { return run_->runContext(); }
    const DisplayImages& frozenImages() const { return selection_.frozenImages(); }
    const QList<WindowInfo>& windows() const { return selection_.windows(); }
    const AppSettings& settings() const { return settings_; }
    AnalyticsEvent::Trigger runTrigger() const { return run_->trigger(); }
    bool isWindowMode() const { return selection_.isWindowMode(); }
    bool resultHasTranslations() const { return run_->hasTranslations(); }
    const std::optional<QDateTime>& lastWarmth() const { return keeper_.lastWarmth(); }
    bool isFreezing() const { return selection_.isFreezing(); }
    bool hasCurrentRun() const { return run_->isRunning(); }

    // Which paragraphs are translated from which language, and the run's main source language.
    RunPlan plan(const QList<TextBlock>& blocks, const TranslationPlanner::Directions& directions = {})
    {
        return run_->plan(blocks, directions);
    }
    // The paragraphs and their fitted translations: none for a paragraph kept as recognised.
    QList<std::optional<StyledBlock>> styledBlocks(const QList<TranslatedBlock>& blocks,
                                                   const RunContext& context) const
    {
        return run_->styledBlocks(blocks, context);
    }

private:
    // The region request also says how to end the run on screen.
    enum class BusyText { withHint, plain };
    using Continuation = void (CaptureCoordinator::*)();

    void begin(AnalyticsEvent::Trigger trigger, Continuation then, BusyText busyText);
    bool refuseWhileBusy(BusyText busyText);
    bool ensureScreenRecordingPermission();
    void showPermissionWindow() override;
    // The freeze found no image where the run cannot go on without one: back to idle, and the
    // permission window or the failure.
    void freezeFailed(const ScreenCaptureError& error);
    void freezeScreens(Continuation then);
    void beginSelection();
    void reselectLastRegion();
    void translateFrontWindowSelection();

    void setState(CaptureState state) override;
    AppSettings& runSettings() override { return settings_; }
    SelectionViewModel* chosenSelection() const override { return selection_.activeSelection().get(); }
    QImage frozenImage(std::uint32_t displayID) const override { return selection_.frozenImage(displayID); }
    void servicesWarmed() override { keeper_.servicesWarmed(); }
    void updateStatusPanel(const CaptureState& state);
    void tearDown();
    void registerCancel();

    // What the composition root gave, kept as given. First, so that it outlives every field below
    // that may use it.
    const Services services_;
    // The run's state, and the settings as the run started (reloaded at the freeze and at the
    // selection; a target chosen on a result changes its target).
    CaptureState state_;
    AppSettings settings_;
    platform::Logger logger_;
    // The freeze, the selection models and the last region chosen.
    SelectionSession selection_;
    // The run from the chosen region to its result. After the fields it reads through the host, so
    // that its task stops before they go.
    std::unique_ptr<RunSession> run_;
    // Warms the services for runs and lets them go between runs.
    WarmUpKeeper keeper_;
};

} // namespace korvane
