#pragma once

#include "services/AnalyticsEvent.h"
#include "services/AppSettings.h"
#include "capture/BlockLooks.h"
#include "capture/CaptureControlling.h"
#include "capture/CaptureState.h"
#include "geometry/Geometry.h"
#include "capture/ResultOverlayViewModel.h"
#include "capture/ScreenCaptureService.h"
#include "capture/SelectionOutcome.h"
#include "geometry/SelectionResult.h"
#include "capture/TextFitting.h"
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

// Owns one translation run from the request to the result: refuses requests while a run is on
// screen, checks screen-recording access, warms the recogniser and the translator, freezes every
// display, opens one selection per display, then captures, reads and samples the chosen region, lays
// placeholders over its paragraphs, translates them batch by batch and paints the result or shows
// the failure; on a shown result it copies, downloads a missing pair and translates into another
// target. Main thread only.
//
// Every task it starts holds it weakly and carries its own stop token. After each await a step goes
// on only while the coordinator is alive, its token is not stopped and the state is still the one
// the step belongs to; otherwise it does nothing at all, since whatever ended or replaced the run
// has already put the screen in order.
class CaptureCoordinator final : public QObject, public CaptureControlling
{
    Q_OBJECT

public:
    // One paragraph's colours and alignment as sampled from the capture.
    using BlockLook = BlockLooks::Look;

    // What a result on screen keeps for fitting and retranslation.
    struct RunContext
    {
        SelectionResult selection;
        // In the order grouping produced them.
        QList<TextBlock> blocks;
        // One per block.
        QList<BlockLook> looks;
        // One per block: the union of its lines' boxes, in display-local points.
        QList<Rect> rects;
        // The selected region in display-local points.
        Rect bounds;
        // The display's pixels per point.
        double scale = 1;
        // The parts of a picked window that other windows cover, in display-local points: nothing
        // is read there, and no translation grows into them.
        QList<Rect> covered = {};
        // Lines recognised too unsure to be painted over: not translated, but copied with the rest.
        QList<TextLine> unreadLines = {};
    };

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
    void cancel();

    // Takes a selection's outcome: a region starts the run, a cancel ends it. Only while selecting.
    void startRun(SelectionOutcome outcome);

    // Actions on a shown result. Ctrl+C: every paragraph's shown text, an empty line between them.
    // Copies the shown paragraphs and the recognised lines left unread, in their order on screen.
    void copyResult(const QList<TranslatedBlock>& blocks, const QList<TextLine>& unreadLines = {});
    // The side panel's download button: the language bar downloads the missing pair.
    void beginPackDownload(platform::Language source);
    // The language bar's download failed with this text.
    void packDownloadFailed(const QString& text);
    // Translates the shown paragraphs again into `target`, without a new capture or recognition.
    void chooseTarget(const platform::Language& target);

    // Called when a run reaches a result.
    void setOnTranslated(std::function<void()> onTranslated) { onTranslated_ = std::move(onTranslated); }

    // Reading the run (for the shell and for tests).
    const CaptureState& state() const { return state_; }
    const std::optional<SelectionResult>& lastSelection() const { return lastSelection_; }
    const QList<std::shared_ptr<SelectionViewModel>>& selectionViewModels() const { return selectionViewModels_; }
    const std::shared_ptr<SelectionViewModel>& activeSelection() const { return activeSelection_; }
    const std::shared_ptr<TranslationPanelViewModel>& panel() const { return panel_; }
    const std::shared_ptr<ResultOverlayViewModel>& resultOverlay() const { return resultOverlay_; }
    const std::shared_ptr<LanguageBarViewModel>& languageBar() const { return languageBar_; }
    const std::optional<RunContext>& runContext() const { return runContext_; }
    const DisplayImages& frozenImages() const { return frozenImages_; }
    const QList<WindowInfo>& windows() const { return windows_; }
    const AppSettings& settings() const { return settings_; }
    AnalyticsEvent::Trigger runTrigger() const { return runTrigger_; }
    bool isWindowMode() const { return isWindowMode_; }
    bool resultHasTranslations() const { return resultHasTranslations_; }
    const std::optional<QDateTime>& lastWarmth() const { return lastWarmth_; }
    bool isFreezing() const { return freezeTask_.has_value(); }
    bool hasCurrentRun() const { return currentRun_.has_value(); }

    // A run's plan, its main source language, and whether it keeps a paragraph for being in the
    // target's language already (rather than only figures, code or text of no language found).
    struct RunPlan
    {
        TranslationPlanner::Plan plan;
        std::optional<platform::Language> source;
        bool keepsTargetLanguage = false;
    };
    // Which paragraphs are translated from which language, from the guesses of the whole selection and
    // of each paragraph and from what this machine translates into the target; and the run's main
    // source language.
    RunPlan plan(const QList<TextBlock>& blocks, const TranslationPlanner::Directions& directions = {});
    // The paragraphs and their fitted translations: none for a paragraph kept as recognised.
    QList<std::optional<StyledBlock>> styledBlocks(const QList<TranslatedBlock>& blocks,
                                                   const RunContext& context) const;

private:
    // What capture and recognition hand to the rest of the run.
    struct Reading
    {
        QList<TextLine> lines;
        QList<TextBlock> blocks;
        QList<BlockLook> looks;
        std::optional<QColorSpace> colorSpace;
        // No line was recognised and the image is nearly all black.
        bool isBlank = false;
        // Lines were recognised, but none of them is text (noise, a picture, an unread script).
        bool isUnreadable = false;
        // Boxes of the recognised lines too unsure to be text, and of rows of ink in which no text
        // was found: not translated, left as they are.
        QList<Rect> unread;
        // Boxes of lines the selection's edge runs through: left as they are too.
        QList<Rect> cut;
        // The parts of a picked window that other windows cover, in display-local points.
        QList<Rect> covered;
        // The recognised lines among them.
        QList<TextLine> unreadLines = {};
    };

    // The instants of one run on its steady clock, and the id tying its signposted intervals.
    struct RunTiming
    {
        platform::TimePoint start;
        platform::TimePoint captureEnd;
        platform::TimePoint recognitionEnd;
        std::uint64_t signpostID = 0;
    };

    // The region request also says how to end the run on screen.
    enum class BusyText { withHint, plain };
    using Continuation = void (CaptureCoordinator::*)();

    void begin(AnalyticsEvent::Trigger trigger, Continuation then, BusyText busyText);
    bool refuseWhileBusy(BusyText busyText);
    bool ensureScreenRecordingPermission();
    void showPermissionWindow();
    // The freeze found no image where the run cannot go on without one: back to idle, and the
    // permission window or the failure.
    void freezeFailed(const ScreenCaptureError& error);
    void warmUpIfNeeded();
    void warmUp(std::function<std::pair<platform::Language, platform::Language>()> direction);
    // Once no run has been on screen for a while: hands back the memory runs freed, then the
    // recogniser's spare engines and the translators of directions not in use.
    void relaxWhenIdle();
    // Soon after a run's result is on screen: hands back the memory its reading freed (the images
    // and the engines' buffers), unless another run starts first.
    void releaseAfterRun();
    void freezeScreens(Continuation then);
    void beginSelection();
    std::shared_ptr<SelectionViewModel> makeSelectionViewModel(const ScreenDescriptor& screen, bool dismissesOnClick,
                                                               double dimOpacity, const QList<Rect>& windowFrames,
                                                               const DisplayImages& frozenImages);
    void reselectLastRegion();
    void translateFrontWindowSelection();

    void setState(CaptureState state);
    void updateStatusPanel(const CaptureState& state);
    void tearDown();
    void registerCancel();

    void logSelection(const SelectionResult& selection);
    void showWorkingBadge();
    std::shared_ptr<TranslationPanelViewModel> makePanel(const SelectionResult& selection,
                                                         const QString& progressLabel);
    // The run's panel, made, stored and shown when there is none yet: a message shows even with the
    // panel setting off.
    TranslationPanelViewModel& panelForMessage(const SelectionResult& selection);
    void showMessage(const SelectionResult& selection, const QString& title, const QString& detail);

    // The steps of one run, each a task that holds the coordinator weakly.
    // `covered`: what other windows hide of a picked window (global points), read as nothing.
    static QCoro::Task<void> run(QPointer<CaptureCoordinator> self, SelectionResult selection, QList<Rect> covered,
                                 std::stop_token token);
    static QCoro::Task<std::optional<std::pair<Reading, RunTiming>>> captureAndRead(QPointer<CaptureCoordinator> self,
                                                                                    SelectionResult selection,
                                                                                    QList<Rect> covered,
                                                                                    RunTiming timing,
                                                                                    std::stop_token token);
    static QCoro::Task<void> didRead(QPointer<CaptureCoordinator> self, Reading reading, SelectionResult selection,
                                     RunTiming timing, std::stop_token token);
    // Where the run goes on once its placeholders are shown and the state is translating: plans the
    // paragraphs, translates them batch by batch and shows the result or the failure.
    static QCoro::Task<void> planAndTranslate(QPointer<CaptureCoordinator> self, RunContext context, RunTiming timing,
                                              std::stop_token token);
    // Sends the plan's batches one after another; a failed batch keeps its paragraphs as recognised.
    // Fails with the first batch's error only when every batch failed, and at once when the run ended
    // meanwhile (the caller drops that).
    static QCoro::Task<std::expected<QList<TranslatedBlock>, TranslationEngineError>> translate(
        QPointer<CaptureCoordinator> self, QList<TextBlock> blocks, TranslationPlanner::Plan plan,
        std::stop_token token);
    // The languages with a pair into the current target, and the last run's source, for planning.
    static QCoro::Task<TranslationPlanner::Directions> directions(QPointer<CaptureCoordinator> self,
                                                                  std::stop_token token);
    // The shown paragraphs translated again after a change of target.
    static QCoro::Task<void> retranslate(QPointer<CaptureCoordinator> self, RunContext context, std::stop_token token);
    // Whether a step that resumed may go on: the coordinator is alive, the step's own task was not
    // stopped and the state is still the one the step belongs to.
    static bool stillOn(const QPointer<CaptureCoordinator>& self, const std::stop_token& token,
                        CaptureState::Kind expected);

    void captureFailed(const ScreenCaptureError& error, const SelectionResult& selection);
    void runFailed(const QString& message, AnalyticsEvent::FailureReason reason, const SelectionResult& selection);
    // Why a capture has nothing to read: it is black, or what was recognised in it is not text.
    enum class NothingReadable { black, notText };
    void finishNothingReadable(const SelectionResult& selection, NothingReadable why = NothingReadable::black);
    void finishRun(const QList<TranslatedBlock>& blocks, const RunContext& context,
                   const std::optional<platform::Language>& source, bool keepsTargetLanguage);
    void showLanguageBar(const std::optional<platform::Language>& source, const SelectionResult& selection);
    void offerDownload(const TranslationEngineError& error);
    void recordOutcome(AnalyticsEvent::Outcome outcome, const std::optional<platform::Language>& source,
                       qsizetype blockCount);
    qint64 millisecondsSince(platform::TimePoint instant) const;

    // Lets go of run models on a later turn of the event loop, so that one whose own handler ended
    // the run is not destroyed under it.
    template <typename... Models> void releaseLater(Models&&... models);

    // What the composition root gave, kept as given. First, so that it outlives every field below
    // that may use it.
    const Services services_;
    // The fields, in the order the run's description gives them.
    CaptureState state_;
    std::optional<SelectionResult> lastSelection_;
    // The whole frame of the window the last selection was picked as, if it was.
    std::optional<Rect> lastWindow_;
    std::optional<platform::TaskHandle> currentRun_;
    std::shared_ptr<LanguageBarViewModel> languageBar_;
    std::optional<RunContext> runContext_;
    std::shared_ptr<ResultOverlayViewModel> resultOverlay_;
    AppSettings settings_;
    QList<std::shared_ptr<SelectionViewModel>> selectionViewModels_;
    std::shared_ptr<TranslationPanelViewModel> panel_;
    std::shared_ptr<SelectionViewModel> activeSelection_;
    platform::Logger logger_;
    DisplayImages frozenImages_;
    QList<WindowInfo> windows_;
    AnalyticsEvent::Trigger runTrigger_ = AnalyticsEvent::Trigger::area;
    std::optional<platform::TimePoint> runStart_;
    std::optional<platform::TaskHandle> freezeTask_;
    platform::TaskHandle warmUp_;
    platform::TaskHandle relaxTask_;
    std::optional<QDateTime> lastWarmth_;
    std::shared_ptr<platform::Signposter> signposter_;
    bool isWindowMode_ = false;
    bool resultHasTranslations_ = false;
    std::function<void()> onTranslated_;
};

// The translation direction a warm-up gets going: the last translated run's source into the target,
// else English into the target, or the preferred source when the target is English.
std::pair<platform::Language, platform::Language> warmUpDirection(const AppSettings& settings);

// Rectangle text for logs: "x 13 y -3 w 300 h 42", each value rounded half away from zero.
QString describe(const Rect& rect);

} // namespace korvane
