#pragma once

#include "services/AnalyticsEvent.h"
#include "services/AppSettings.h"
#include "capture/BlockLooks.h"
#include "capture/CaptureState.h"
#include "capture/ResultOverlayViewModel.h"
#include "capture/ScreenCaptureService.h"
#include "capture/TextFitting.h"
#include "geometry/Geometry.h"
#include "geometry/SelectionResult.h"
#include "platform/core/Concurrency.h"
#include "platform/core/Log.h"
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
class OCRService;
class ResultOverlayPresenting;
class SelectionViewModel;
class SettingsStore;
class TextMeasuringService;
class TranslationHistoryService;
class TranslationPanelPresenting;
class TranslationPanelViewModel;

namespace platform {
class Translator;
} // namespace platform

// One translation run from the chosen region to the result, and the result while it is on screen:
// captures, reads and samples the region, lays placeholders over its paragraphs, translates them
// batch by batch and paints the result or shows the failure; on a shown result it copies,
// downloads a missing pair and translates into another target. It owns the run's task, the side
// panel, the result overlay, the language bar and what the result keeps for retranslation; the
// state, the settings and the selection stay with its host. Main thread only.
//
// Every task it starts holds it weakly and carries its own stop token. After each await a step goes
// on only while the session is alive, its token is not stopped and the host's state is still the one
// the step belongs to; otherwise it does nothing at all, since whatever ended or replaced the run
// has already put the screen in order.
class RunSession final : public QObject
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

    // A run's plan, its main source language, and whether it keeps a paragraph for being in the
    // target's language already (rather than only figures, code or text of no language found).
    struct RunPlan
    {
        TranslationPlanner::Plan plan;
        std::optional<platform::Language> source;
        bool keepsTargetLanguage = false;
    };

    // What the session asks of the coordinator that owns it, which outlives it.
    class Host
    {
    public:
        virtual const CaptureState& state() const = 0;
        // Every change of the state goes through the host, which shows it.
        virtual void setState(CaptureState state) = 0;
        // The host's copy of the settings; a target chosen on a result changes its target.
        virtual AppSettings& runSettings() = 0;
        // The selection model of the display the region was chosen on, if any.
        virtual SelectionViewModel* chosenSelection() const = 0;
        // The frozen image of a display; a null image when there is none.
        virtual QImage frozenImage(std::uint32_t displayID) const = 0;
        // A region was read: the services are as warm as a warm-up leaves them.
        virtual void servicesWarmed() = 0;
        virtual void showPermissionWindow() = 0;
        // Ends whatever run is on screen (the side panel's close button).
        virtual void cancel() = 0;

    protected:
        ~Host() = default;
    };

    // What the session uses of the composition root's services. Those marked optional may be null.
    struct Services
    {
        std::shared_ptr<HotkeyService> hotkeyService;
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
        std::shared_ptr<platform::Translator> translator;
        std::shared_ptr<TranslationHistoryService> history; // optional
        std::shared_ptr<SettingsStore> settingsStore;
        std::shared_ptr<AnalyticsService> analytics; // optional
        QString logSubsystem;
        std::function<QDateTime()> now;
        std::shared_ptr<platform::Clock> clock;
        QThreadPool* backgroundPool = nullptr;
    };

    RunSession(Services services, Host& host);
    ~RunSession() override;

    // Starts the run on a chosen region while the host is selecting. `covered`: what other windows
    // hide of a picked window (global points), read as nothing.
    void start(const SelectionResult& selection, QList<Rect> covered);
    // Stops the run's task, if one is going on; what it shows stays.
    void stop();
    // The side panel's progress text, for a state that has one.
    void showProgress(const QString& label);
    // Stops the run and takes its result, panel and language bar off screen, for a new run on the
    // same selection.
    void clear();
    // Hides the result overlay and the side panel.
    void hideResult();
    // Takes the language bar off screen and forgets the result; the panel is the caller's to let go
    // of.
    void dropResult();
    std::shared_ptr<TranslationPanelViewModel> takePanel() { return std::exchange(panel_, nullptr); }

    // Hides (true) or shows again (false) the painted translations.
    void setPeeking(bool peeking);
    // Copies the shown paragraphs and the recognised lines left unread, in their order on screen.
    void copyResult(const QList<TranslatedBlock>& blocks, const QList<TextLine>& unreadLines = {});
    // The side panel's download button: the language bar downloads the missing pair.
    void beginPackDownload(platform::Language source);
    // The language bar's download failed with this text.
    void packDownloadFailed(const QString& text);
    // Translates the shown paragraphs again into `target`, without a new capture or recognition.
    void chooseTarget(const platform::Language& target);

    // Which paragraphs are translated from which language, from the guesses of the whole selection and
    // of each paragraph and from what this machine translates into the target; and the run's main
    // source language.
    RunPlan plan(const QList<TextBlock>& blocks, const TranslationPlanner::Directions& directions = {});
    // The paragraphs and their fitted translations: none for a paragraph kept as recognised.
    QList<std::optional<StyledBlock>> styledBlocks(const QList<TranslatedBlock>& blocks,
                                                   const RunContext& context) const;

    // What started the run, as its analytics events report it.
    AnalyticsEvent::Trigger trigger() const { return trigger_; }
    void setTrigger(AnalyticsEvent::Trigger trigger) { trigger_ = trigger; }
    // Called when a run reaches a result.
    void setOnTranslated(std::function<void()> onTranslated) { onTranslated_ = std::move(onTranslated); }

    bool isRunning() const { return currentRun_.has_value(); }
    bool hasTranslations() const { return resultHasTranslations_; }
    const std::optional<RunContext>& runContext() const { return runContext_; }
    const std::shared_ptr<TranslationPanelViewModel>& panel() const { return panel_; }
    const std::shared_ptr<ResultOverlayViewModel>& resultOverlay() const { return resultOverlay_; }
    const std::shared_ptr<LanguageBarViewModel>& languageBar() const { return languageBar_; }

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
        // Boxes of lines that run on under windows in front of a picked window: left as they are.
        QList<Rect> underWindows;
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

    void logSelection(const SelectionResult& selection);
    void showWorkingBadge();
    std::shared_ptr<TranslationPanelViewModel> makePanel(const SelectionResult& selection,
                                                         const QString& progressLabel);
    // The run's panel, made, stored and shown when there is none yet: a message shows even with the
    // panel setting off.
    TranslationPanelViewModel& panelForMessage(const SelectionResult& selection);
    void showMessage(const SelectionResult& selection, const QString& title, const QString& detail);

    // The steps of one run, each a task that holds the session weakly.
    static QCoro::Task<void> run(QPointer<RunSession> self, SelectionResult selection, QList<Rect> covered,
                                 std::stop_token token);
    static QCoro::Task<std::optional<std::pair<Reading, RunTiming>>> captureAndRead(QPointer<RunSession> self,
                                                                                    SelectionResult selection,
                                                                                    QList<Rect> covered,
                                                                                    RunTiming timing,
                                                                                    std::stop_token token);
    static QCoro::Task<void> didRead(QPointer<RunSession> self, Reading reading, SelectionResult selection,
                                     RunTiming timing, std::stop_token token);
    // Where the run goes on once its placeholders are shown and the state is translating: plans the
    // paragraphs, translates them batch by batch and shows the result or the failure.
    static QCoro::Task<void> planAndTranslate(QPointer<RunSession> self, RunContext context, RunTiming timing,
                                              std::stop_token token);
    // Sends the plan's batches one after another; a failed batch keeps its paragraphs as recognised,
    // and a batch from a language with no pair into the target (`directions`) fails without being
    // sent. Fails with the first failed batch's error when the text that could not be translated
    // outweighs what was (a stray line beside it that came back, changed or not, does not
    // make a result), and at once when the run ended meanwhile (the caller drops that).
    static QCoro::Task<std::expected<QList<TranslatedBlock>, TranslationEngineError>> translate(
        QPointer<RunSession> self, QList<TextBlock> blocks, TranslationPlanner::Plan plan,
        TranslationPlanner::Directions directions, std::stop_token token);
    // The languages with a pair into the current target, and the last run's source, for planning.
    static QCoro::Task<TranslationPlanner::Directions> directions(QPointer<RunSession> self, std::stop_token token);
    // The shown paragraphs translated again after a change of target.
    static QCoro::Task<void> retranslate(QPointer<RunSession> self, RunContext context, std::stop_token token);
    // Whether a step that resumed may go on: the session is alive, the step's own task was not
    // stopped and the state is still the one the step belongs to.
    static bool stillOn(const QPointer<RunSession>& self, const std::stop_token& token, CaptureState::Kind expected);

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

    const Services services_;
    Host& host_;
    std::optional<platform::TaskHandle> currentRun_;
    std::shared_ptr<LanguageBarViewModel> languageBar_;
    std::optional<RunContext> runContext_;
    std::shared_ptr<ResultOverlayViewModel> resultOverlay_;
    std::shared_ptr<TranslationPanelViewModel> panel_;
    platform::Logger logger_;
    AnalyticsEvent::Trigger trigger_ = AnalyticsEvent::Trigger::area;
    std::optional<platform::TimePoint> runStart_;
    std::shared_ptr<platform::Signposter> signposter_;
    bool resultHasTranslations_ = false;
    std::function<void()> onTranslated_;
};

// Rectangle text for logs: "x 13 y -3 w 300 h 42", each value rounded half away from zero.
QString describe(const Rect& rect);

} // namespace korvane
