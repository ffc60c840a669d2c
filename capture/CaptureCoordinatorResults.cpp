// The second half of a run: planning and batched translation, the shown result or failure, and the
// actions on a shown result (copy, pack download, another target language).

#include "capture/CaptureCoordinator.h"

#include "services/AnalyticsService.h"
#include "services/SettingsStore.h"
#include "capture/ClipboardService.h"
#include "capture/HotkeyService.h"
#include "capture/LanguageBarPresenting.h"
#include "capture/LanguageBarViewModel.h"
#include "capture/ResultOverlayViewModel.h"
#include "capture/SelectionViewModel.h"
#include "capture/TranslationHistoryService.h"
#include "capture/TranslationPanelPresenting.h"
#include "capture/TranslationPanelViewModel.h"
#include "capture/TranslationRecord.h"
#include "reading/LanguageIdentificationService.h"
#include "reading/LanguageReach.h"
#include "reading/TextMeasuringService.h"

#include <QSet>
#include <QUuid>

#include <algorithm>
#include <chrono>

namespace korvane {

using namespace Qt::StringLiterals;
using Kind = CaptureState::Kind;
using Reason = AnalyticsEvent::FailureReason;

namespace {

// How long the panel says "Copied" after Ctrl+C.
constexpr auto copiedConfirmation = std::chrono::milliseconds(1500);

// The cast drops the fraction, so logged parts can add up to less than their logged total: 10.6 ms
// and 20.7 ms are written as 10 and 20, their sum of 31.3 ms as 31.
qint64 wholeMilliseconds(platform::Duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// For the log of a failed batch.
QString errorText(const TranslationEngineError& error)
{
    using ErrorKind = TranslationEngineError::Kind;
    // A lambda, so the pair is put together just for the two kinds that name languages. The log
    // gets the short identifiers, while errorMessage shows the user the display names.
    const auto pair = [&] { return error.source.minimalIdentifier() + u" → "_s + error.target.minimalIdentifier(); };
    switch (error.kind) {
    case ErrorKind::languagesNotInstalled:
        return u"languages not installed ("_s + pair() + u')';
    case ErrorKind::unsupportedLanguagePair:
        return u"unsupported language pair ("_s + pair() + u')';
    case ErrorKind::failed:
        return u"failed: "_s + error.message;
    case ErrorKind::timedOut:
        return u"timed out"_s;
    case ErrorKind::translatorUnusable:
        return u"translator unusable: "_s + error.message;
    }
    // Reached only if kind holds a value outside the cases above. With no default label, the
    // compiler can warn when a new kind is left out of the switch.
    return QString();
}

// What a batch's await gives when the run ended meanwhile: never shown, since the caller drops it.
TranslationEngineError runEnded()
{
    return TranslationEngineError::failed(u"the run ended"_s);
}

// Pairs each block with its merged text by index; the shorter list sets the count.
QList<TranslatedBlock> translatedBlocks(const QList<TextBlock>& blocks,
                                        const QList<TranslationPlanner::MergedText>& merged)
{
    QList<TranslatedBlock> result;
    const qsizetype count = std::min(blocks.size(), merged.size());
    for (qsizetype i = 0; i < count; ++i)
        result.push_back(TranslatedBlock{blocks[i], merged[i].text, merged[i].wasTranslated});
    return result;
}

bool overlapsHorizontally(const Rect& a, const Rect& b)
{
    // Both comparisons are strict, so boxes that merely touch do not share a column: with spans 0
    // to 100 and 100 to 200, the second test is 100 < 100 and fails.
    return a.minX() < b.maxX() && b.minX() < a.maxX();
}

// The shown paragraphs' texts in their order, with each recognised line left unread (one holding a
// letter or a digit: marks alone are a border's or an icon's) among them where it stands on screen:
// after the last paragraph above it in its column, else before the first one below it, else by
// height alone.
QStringList copiedTexts(const QList<TranslatedBlock>& blocks, const QList<TextLine>& unreadLines)
{
    QList<std::pair<double, qsizetype>> fromTop; // each line's top and its place in the recogniser's order
    for (qsizetype i = 0; i < unreadLines.size(); ++i)
        if (std::ranges::any_of(unreadLines[i].text, [](QChar c) { return c.isLetterOrNumber(); }))
            fromTop.append({unreadLines[i].boxInImagePixels.minY(), i});
    // Pairs compare by top first and then by index, so lines at the same height keep the
    // recogniser's order although the sort itself is not stable.
    std::ranges::sort(fromTop);
    QList<TextLine> unread;
    for (const auto& [top, i] : std::as_const(fromTop))
        unread.append(unreadLines[i]);

    // Entry i is the box around the lines of blocks[i]; the slots worked out below are positions
    // in this same order.
    QList<Rect> boxes;
    for (const TranslatedBlock& block : blocks)
        boxes.append(BlockLooks::lineBoxUnion(block.block.lines));
    // Where each unread line goes: before the paragraph at that position (blocks.size(): at the end).
    QList<qsizetype> slots;
    for (const TextLine& line : std::as_const(unread)) {
        const Rect& box = line.boxInImagePixels;
        std::optional<qsizetype> slot;
        // Searches from the last paragraph back, so the latest one in the column that starts no
        // lower than the line wins. With paragraphs in one column at tops 0, 100 and 300, a line
        // at 150 fails against 300, passes against 100 (index 1) and gets slot 2, just before the
        // third.
        for (qsizetype i = boxes.size() - 1; i >= 0 && !slot; --i)
            if (overlapsHorizontally(boxes[i], box) && boxes[i].minY() <= box.minY())
                slot = i + 1;
        // Here any paragraph sharing the column starts below the line, or the first search would
        // have taken it. The line goes before the first such paragraph: a heading at 20 over a
        // paragraph at 50 with index 1 gets slot 1.
        for (qsizetype i = 0; i < boxes.size() && !slot; ++i)
            if (overlapsHorizontally(boxes[i], box))
                slot = i;
        // No paragraph shares the line's column, so only the tops are compared and the line
        // follows the last paragraph in order that starts no lower than it.
        for (qsizetype i = boxes.size() - 1; i >= 0 && !slot; --i)
            if (boxes[i].minY() <= box.minY())
                slot = i + 1;
        // Slot 0 is left for a line above everything, and for every line when there are no
        // paragraphs at all.
        slots.append(slot.value_or(0));
    }

    QStringList texts;
    // Goes one past the last paragraph, because a slot equal to blocks.size() means the end. Since
    // unread is sorted by top, lines that share a slot come out from top to bottom.
    for (qsizetype i = 0; i <= blocks.size(); ++i) {
        for (qsizetype k = 0; k < unread.size(); ++k)
            if (slots[k] == i)
                texts << unread[k].text;
        if (i < blocks.size())
            texts << blocks[i].text;
    }
    return texts;
}

// The user text of a failed translation: a title, and a detail after the first line break. Only a
// failure that may pass (a slow or broken job) asks the user to try again; the others say what would
// put it right.
QString errorMessage(const TranslationEngineError& error)
{
    using ErrorKind = TranslationEngineError::Kind;
    switch (error.kind) {
    case ErrorKind::languagesNotInstalled:
        return error.source.displayName() + u" → "_s + error.target.displayName()
            + u" is not downloaded yet\nDownload it once and translation works offline from then on."_s;
    case ErrorKind::unsupportedLanguagePair:
        return u"Can’t translate "_s + error.source.displayName() + u" to "_s + error.target.displayName()
            + u"\nThe installed translator does not support this language pair."_s;
    case ErrorKind::timedOut:
        return u"Translation took too long\nPlease try again."_s;
    case ErrorKind::translatorUnusable:
        return u"Translation failed\n"_s + error.message;
    // The engine's own message is not shown for this kind; it reaches the log through errorText,
    // and the user gets the general text below.
    case ErrorKind::failed:
        break;
    }
    return u"Translation failed\nPlease try again."_s;
}

// The reason analytics give for a failed translation.
Reason failureReason(const TranslationEngineError& error)
{
    using ErrorKind = TranslationEngineError::Kind;
    // Follows the same kinds as errorMessage, but an unusable translator is not told apart here:
    // it counts as translationFailed, like a failed job.
    switch (error.kind) {
    case ErrorKind::languagesNotInstalled:
        return Reason::notDownloaded;
    case ErrorKind::unsupportedLanguagePair:
        return Reason::unsupportedPair;
    case ErrorKind::timedOut:
        return Reason::timedOut;
    case ErrorKind::failed:
    case ErrorKind::translatorUnusable:
        break;
    }
    return Reason::translationFailed;
}

} // namespace

// Guesses a language for each paragraph and one for all the text together, then lets the planner
// sort the paragraphs into batches. The texts and guesses keep the order of the blocks, and
// translate reads the batch indices as positions in that order. The target comes from settings_,
// so a new target must be stored there before this is called.
CaptureCoordinator::RunPlan CaptureCoordinator::plan(const QList<TextBlock>& blocks,
                                                     const TranslationPlanner::Directions& directions)
{
    QStringList texts;
    for (const TextBlock& block : blocks)
        texts << block.text;
    // The joined text gives the identifier more to go on than a short paragraph does, and the line
    // break keeps the end of one paragraph from running into the next.
    const std::optional<LanguageGuess> pageGuess = services_.languageIdentification->identify(texts.join(u'\n'));
    QList<std::optional<LanguageGuess>> guesses;
    for (const QString& text : std::as_const(texts))
        guesses << services_.languageIdentification->identify(text);
    RunPlan result;
    result.plan = TranslationPlanner::plan(texts, guesses, pageGuess, settings_.targetLanguage,
                                           settings_.preferredSourceLanguage, directions);
    result.source = TranslationPlanner::primarySource(result.plan.batches, texts, pageGuess);
    // Takes the same inputs as the plan, so both answers describe the same text. finishRun uses
    // this one to choose its wording when nothing was translated.
    result.keepsTargetLanguage = TranslationPlanner::keepsTextInTargetLanguage(
        texts, guesses, pageGuess, settings_.targetLanguage, settings_.preferredSourceLanguage, directions);
    return result;
}

// Collects what the planner should know about likely source languages before a plan is made.
// Whatever is missing leaves its field at the default, so the caller can plan with an incomplete
// answer. It may suspend, so callers check that the run is still on before they use the result.
QCoro::Task<TranslationPlanner::Directions> CaptureCoordinator::directions(QPointer<CaptureCoordinator> self,
                                                                           std::stop_token token)
{
    TranslationPlanner::Directions directions;
    if (!self)
        co_return directions;
    // Set ahead of the early return below, so the planner gets the last source even without a
    // translator or a pack service.
    directions.lastSource = self->settings_.lastSourceLanguage;
    // These copies share ownership, which keeps both services alive over the await even if the
    // coordinator goes away. After the await self is not touched, so no check is needed here.
    const std::shared_ptr<platform::Translator> translator = self->services_.translator;
    const std::shared_ptr<LanguagePackService> packs = self->services_.languagePacks;
    if (!translator || !packs)
        co_return directions;
    const platform::Language target = self->settings_.targetLanguage;
    const LanguageReach reach = co_await LanguageReach::into(translator, packs, target, PackCheck::once, token);
    // A translator that names no language at all says nothing of what it reaches.
    if (!reach.sources().isEmpty())
        directions.sources = reach.sourcesOf(target);
    co_return directions;
}

// Sends the plan's batches to the engine in turn and merges the answers back into the order of the
// blocks. One failed batch does not fail the run: its paragraphs go into the merge with their
// original text, and an error comes back only if every batch failed. If the run ends midway the
// caller gets an error too, which it drops because it checks the run first.
QCoro::Task<std::expected<QList<TranslatedBlock>, TranslationEngineError>> CaptureCoordinator::translate(
    QPointer<CaptureCoordinator> self, QList<TextBlock> blocks, TranslationPlanner::Plan plan, std::stop_token token)
{
    using Result = std::expected<QList<TranslatedBlock>, TranslationEngineError>;
    QStringList texts;
    for (const TextBlock& block : std::as_const(blocks))
        texts << block.text;
    // Holds batch numbers, not paragraph indices; merge uses it to tell the original texts put in
    // for a failed batch from real translations.
    QSet<qsizetype> failed;
    QList<QStringList> translations;
    std::optional<TranslationEngineError> firstError;

    // Strictly one batch after another: the translator sees at most one request of a run at a time.
    for (qsizetype number = 0; number < plan.batches.size(); ++number) {
        if (!stillOn(self, token, Kind::translating))
            co_return Result(std::unexpect, runEnded());
        const TranslationPlanner::Batch& batch = plan.batches[number];
        QStringList batchTexts;
        for (const qsizetype index : batch.indices)
            batchTexts << texts.value(index);
        // A copy of its own, so the engine outlives the await even if the coordinator is destroyed
        // during it.
        const std::shared_ptr<TranslationEngine> engine = self->services_.translationEngine;
        auto translated = co_await engine->translate(batchTexts, batch.source, self->settings_.targetLanguage, token);
        // A run that ended meanwhile sends no further batch and logs nothing.
        if (!stillOn(self, token, Kind::translating))
            co_return Result(std::unexpect, translated ? runEnded() : translated.error());
        if (translated) {
            translations << *translated;
            continue;
        }
        self->logger_.error("Batch from %{public}s failed: %{public}s",
                            {batch.source.minimalIdentifier(), errorText(translated.error())});
        // Later errors are just logged. If the first batch lacks its pack and the second times
        // out, the run reports the missing pack, and the download can then be offered.
        if (!firstError)
            firstError = translated.error();
        failed.insert(number);
        // Keeps the entries aligned with the batches.
        translations << batchTexts;
    }
    // The test of firstError matters when the plan has no batches: both counts are then 0 and
    // equal, yet nothing failed, and the blocks should come back untranslated.
    if (firstError && failed.size() == plan.batches.size())
        co_return Result(std::unexpect, *firstError);

    const QList<TranslationPlanner::MergedText> merged =
        TranslationPlanner::merge(texts, plan.batches, translations, failed);
    const auto translatedCount =
        std::ranges::count_if(merged, [](const TranslationPlanner::MergedText& entry) { return entry.wasTranslated; });
    QStringList sources;
    for (const TranslationPlanner::Batch& batch : std::as_const(plan.batches))
        sources << batch.source.minimalIdentifier();
    self->logger_.log("Translated %{public}ld of %{public}ld blocks in %{public}ld batches from %{public}s",
                      {qsizetype(translatedCount), blocks.size(), plan.batches.size(), sources.join(u", "_s)});
    co_return Result(translatedBlocks(blocks, merged));
}

// The first translation of a run, once its text has been recognised: finds the directions, plans,
// translates, and then shows either the result or the failure. retranslate takes the same path for
// a result already on screen, without the timings. After each await the run is checked again,
// since self may be null or the state may have moved on.
QCoro::Task<void> CaptureCoordinator::planAndTranslate(QPointer<CaptureCoordinator> self, RunContext context,
                                                       RunTiming timing, std::stop_token token)
{
    if (!stillOn(self, token, Kind::translating))
        co_return;
    const TranslationPlanner::Directions directions = co_await CaptureCoordinator::directions(self, token);
    if (!stillOn(self, token, Kind::translating))
        co_return;
    // Bound by position, so the three names must follow the order of the fields in RunPlan.
    const auto [plan, source, keepsTargetLanguage] = self->plan(context.blocks, directions);
    const std::shared_ptr<platform::Clock> clock = self->services_.clock;
    // Begins after planning, so the interval leaves out the language identification and the check
    // of the packs, but it covers putting the result on screen.
    platform::SignpostInterval translateInterval = self->signposter_->beginInterval(u"Translate"_s, timing.signpostID);

    const auto translated = co_await translate(self, context.blocks, plan, token);
    if (!stillOn(self, token, Kind::translating))
        co_return;

    if (translated) {
        // Read before anything is shown. With a start at 0 ms, capture done at 40, recognition at
        // 190 and this at 690, the log says 40, 150, 500 and 690. The translation figure counts
        // from the end of recognition and so includes the planning.
        const platform::TimePoint translationEnd = clock->now();
        self->currentRun_.reset();
        self->logger_.log("Timing: capture %{public}ld ms, OCR %{public}ld ms, translation %{public}ld ms, "
                          "first paint %{public}ld ms",
                          {wholeMilliseconds(timing.captureEnd - timing.start),
                           wholeMilliseconds(timing.recognitionEnd - timing.captureEnd),
                           wholeMilliseconds(translationEnd - timing.recognitionEnd),
                           wholeMilliseconds(translationEnd - timing.start)});
        // The texts come in with an animation after that first paint; how long until they are all
        // fully on screen is logged when the overlay has shown them (not at all without one).
        if (self->resultOverlay_) {
            // Connected before finishRun hands the texts to the overlay, so the signal cannot be
            // missed. Single shot, because just the first showing is timed; chooseTarget
            // disconnects it if the texts are replaced sooner.
            connect(
                self->resultOverlay_.get(), &ResultOverlayViewModel::textShown, self.data(),
                [self, clock, start = timing.start, translationEnd] {
                    if (!self)
                        return;
                    const platform::TimePoint shown = clock->now();
                    self->logger_.log("Timing: text fully shown %{public}ld ms, %{public}ld ms after first paint",
                                      {wholeMilliseconds(shown - start), wholeMilliseconds(shown - translationEnd)});
                },
                Qt::SingleShotConnection);
        }
        self->finishRun(*translated, context, source, keepsTargetLanguage);
        self->showLanguageBar(source, context.selection);
    } else {
        // The failure goes up first and the download offer comes last: the offer needs the
        // message's panel to hold its button, and the button works through the language bar.
        self->runFailed(errorMessage(translated.error()), failureReason(translated.error()), context.selection);
        self->showLanguageBar(source, context.selection);
        self->offerDownload(translated.error());
    }
    translateInterval.end();
}

// The result on screen, a failed translation and the language bar beside them.

QList<std::optional<StyledBlock>> CaptureCoordinator::styledBlocks(const QList<TranslatedBlock>& blocks,
                                                                   const RunContext& context) const
{
    // The geometry and looks come from the run's context, so a retranslation fits its new texts
    // with what was sampled from the first capture.
    return TextFitting::styledBlocks(blocks, context.rects, context.looks, context.bounds, context.scale,
                                     *services_.textMeasuring, context.covered);
}

// The common end of a first translation and a retranslation. It records the outcome, remembers the
// source, adds to the history, and then brings the panel, selection, overlay, copy shortcut and
// language bar in line with the new blocks.
void CaptureCoordinator::finishRun(const QList<TranslatedBlock>& blocks, const RunContext& context,
                                   const std::optional<platform::Language>& source, bool keepsTargetLanguage)
{
    // Set before the state changes, so that anything asking during the change gets the answer for
    // this result and not for the one before.
    resultHasTranslations_ =
        std::ranges::any_of(blocks, [](const TranslatedBlock& block) { return block.wasTranslated; });
    setState(CaptureState::showingResult());
    // No blocks gives noText; three blocks with one translated give translated; three blocks all
    // kept as they were give nothingToTranslate.
    const AnalyticsEvent::Outcome outcome = blocks.isEmpty() ? AnalyticsEvent::Outcome::noText
        : resultHasTranslations_                             ? AnalyticsEvent::Outcome::translated
                                                             : AnalyticsEvent::Outcome::nothingToTranslate;
    recordOutcome(outcome, source, blocks.size());
    if (resultHasTranslations_ && source) {
        // The direction the next launch warms up.
        AppSettings stored = services_.settingsStore->load();
        // The change is made to a fresh load, not to settings_, so settings stored since the run
        // began are not overwritten by the run's older copy. An unchanged source costs no write.
        if (stored.lastSourceLanguage != source) {
            stored.lastSourceLanguage = *source;
            services_.settingsStore->save(stored);
        }
    }
    if (services_.history) {
        // Nothing is added when no record can be made of the blocks. A retranslation comes through
        // here as well, with a new id of its own.
        if (auto record =
                TranslationRecord::make(blocks, settings_.targetLanguage, source, QUuid::createUuid(), services_.now()))
            services_.history->add(*record);
    }

    // A panel already open takes the blocks whatever they are. Without one, a panel is opened just
    // for an empty result or one with nothing translated; translated text needs none, as the
    // overlay shows it.
    if (panel_) {
        panel_->showBlocks(blocks);
    } else if (blocks.isEmpty()) {
        panelForMessage(context.selection).showBlocks(blocks);
    } else if (!resultHasTranslations_) {
        // "Already in" only of text found to be in that language: "OK", "v2.1" or a translation
        // that only repeats its original are in no language in particular.
        const QString target = settings_.targetLanguage.displayName();
        showMessage(context.selection, u"Nothing to translate"_s,
                    keepsTargetLanguage ? u"The selected text is already in "_s + target + u'.'
                                        : u"The selected text reads the same in "_s + target + u'.');
    }

    if (activeSelection_)
        activeSelection_->setWorkingIndicatorRect(std::nullopt);
    if (resultOverlay_)
        resultOverlay_->update(styledBlocks(blocks, context));
    if (resultHasTranslations_ && activeSelection_)
        activeSelection_->layoutControls();

    // Taken off first, so that an empty result does not leave Ctrl+C copying the blocks of an
    // earlier one.
    services_.hotkeyService->removeCopy();
    if (!blocks.isEmpty()) {
        // The handler keeps its own copies of the blocks and unread lines, so it copies exactly
        // this result, and it does nothing once the coordinator is gone.
        services_.hotkeyService->onCopy([self = QPointer(this), blocks, unread = context.unreadLines] {
            if (self)
                self->copyResult(blocks, unread);
        });
    }
    if (languageBar_)
        languageBar_->setWorking(false);
}

// Puts up the bar for choosing another target and downloading packs. A bar already there stays,
// and without a known source there is none, since the bar is built around a source language.
void CaptureCoordinator::showLanguageBar(const std::optional<platform::Language>& source,
                                         const SelectionResult& selection)
{
    if (languageBar_ || !source)
        return;
    // Only the bar on screen may act on the run: a replaced bar's late report is dropped.
    auto origin = std::make_shared<const LanguageBarViewModel*>(nullptr);
    // The callbacks must exist before the bar does, so they share a pointer that is filled in
    // after construction. A report made before then finds null and is dropped; the test of
    // languageBar_ keeps null from matching null when no bar is up.
    const auto fromCurrentBar = [origin](const QPointer<CaptureCoordinator>& self) {
        return self && self->languageBar_ && self->languageBar_.get() == *origin;
    };
    auto bar = std::make_shared<LanguageBarViewModel>(
        selection, *source, settings_.targetLanguage, services_.languagePacks, services_.translator,
        services_.analytics,
        [self = QPointer(this), fromCurrentBar](const QString& text) {
            if (fromCurrentBar(self))
                self->packDownloadFailed(text);
        },
        [self = QPointer(this), fromCurrentBar](const platform::Language& target) {
            if (fromCurrentBar(self))
                self->chooseTarget(target);
        });
    *origin = bar.get();
    // Stored before the bar is shown and refreshed, because fromCurrentBar would drop reports made
    // while this field still held something else.
    languageBar_ = bar;
    services_.languageBarPresenter->show(bar);
    // Runs apart from currentRun_ and holds the bar weakly: if the bar is gone before the task
    // begins, there is nothing to refresh.
    platform::spawnOnMain(
        [bar = QPointer<LanguageBarViewModel>(bar.get())](std::stop_token token) -> QCoro::Task<void> {
            // The lambda, and so its capture, may be gone once the coroutine first suspends.
            const QPointer<LanguageBarViewModel> shown = bar; // NOLINT(performance-unnecessary-copy-initialization)
            if (shown)
                co_await shown->refresh(std::move(token));
        });
}

// Adds a download button to the failure message when a missing pack is the cause, as a download
// would not help with the other kinds.
void CaptureCoordinator::offerDownload(const TranslationEngineError& error)
{
    if (error.kind != TranslationEngineError::Kind::languagesNotInstalled)
        return;
    const QString pair = error.source.displayName() + u" → "_s + error.target.displayName();
    if (!panel_)
        return;
    panel_->setMessageAction(TranslationPanelViewModel::MessageAction{u"Download "_s + pair, u"Downloading…"_s, false});
    // The press goes through beginPackDownload to the language bar, which does the download. If
    // that fails, the bar's callback comes back through packDownloadFailed and ends the button's
    // busy state with the error text.
    panel_->setOnMessageAction([self = QPointer(this), source = error.source] {
        if (self)
            self->beginPackDownload(source);
    });
}

// What the user can do with a shown result.

void CaptureCoordinator::copyResult(const QList<TranslatedBlock>& blocks, const QList<TextLine>& unreadLines)
{
    if (services_.analytics)
        services_.analytics->track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::copy));
    // Two texts "A" and "B" come out as A, an empty line, then B. The recognised lines left unread
    // are joined in the same way, although the log below counts just the blocks.
    services_.clipboard->copy(copiedTexts(blocks, unreadLines).join(u"\n\n"_s));
    if (panel_)
        panel_->showCopied(copiedConfirmation);
    logger_.log("Copied %{public}ld blocks", {blocks.size()});
}

void CaptureCoordinator::beginPackDownload(platform::Language source)
{
    // The bar owns the download, so without one the request is dropped.
    if (languageBar_)
        languageBar_->beginDownload(std::move(source));
}

void CaptureCoordinator::packDownloadFailed(const QString& text)
{
    if (panel_)
        panel_->finishMessageAction(text);
}

// Translates the shown text again into another language from the stored context, with no new
// capture or recognition. It first clears what belongs to the old result, then starts retranslate
// as the current run.
void CaptureCoordinator::chooseTarget(const platform::Language& target)
{
    // Refused while a translation is under way, so a second choice cannot start another run beside
    // the first. A failed run qualifies too, since its text was already read.
    if (state_.kind() != Kind::showingResult && state_.kind() != Kind::error)
        return;
    if (!runContext_)
        return;
    // Compared before the target is replaced below. Choosing the same language again is not
    // counted as a change, but it still translates anew.
    if (!target.isSameLanguage(settings_.targetLanguage) && services_.analytics)
        services_.analytics->track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::languageChanged));
    runTrigger_ = AnalyticsEvent::Trigger::retranslate;
    runStart_ = services_.clock->now();
    // Both copies change: plan and translate read the run's settings_, while the stored one serves
    // later runs. The stored settings are loaded afresh so that nothing else in them is
    // overwritten.
    settings_.targetLanguage = target;
    AppSettings stored = services_.settingsStore->load();
    stored.targetLanguage = target;
    services_.settingsStore->save(stored);
    logger_.log("Target language changed to %{public}s", {target.minimalIdentifier()});

    // While the new translation runs, Ctrl+C must not copy the old one; finishRun registers the
    // shortcut again with the new blocks.
    services_.hotkeyService->removeCopy();
    if (resultOverlay_) {
        // The run's own texts give way before they were all shown: there is nothing to time.
        disconnect(resultOverlay_.get(), &ResultOverlayViewModel::textShown, this, nullptr);
        // Peeking hides the painted texts, so if it stayed on the new translations would arrive
        // unseen. The placeholders then hold their places until finishRun updates the overlay.
        resultOverlay_->setIsPeeking(false);
        resultOverlay_->setBlocks(resultOverlay_->placeholders());
    }
    showWorkingBadge();
    if (panel_) {
        // A failed run may have left a download button here; the button and its handler go before
        // the progress text takes the message's place.
        panel_->setMessageAction(std::nullopt);
        panel_->setOnMessageAction(nullptr);
        panel_->setContent(TranslationPanelViewModel::Content::progress(u"Translating…"_s));
    }
    if (languageBar_)
        languageBar_->setIsWorking(true);
    // Must come before the task is started: the first thing retranslate does is check for this
    // state, and in any other it would return without doing anything.
    setState(CaptureState::translating());
    // The lambda is not a coroutine itself. It passes self and the context by value into
    // retranslate, whose frame keeps them, so its own captures need not outlive the call.
    currentRun_ = platform::spawnOnMain([self = QPointer(this), context = *runContext_](std::stop_token token) {
        return retranslate(self, context, std::move(token));
    });
}

QCoro::Task<void> CaptureCoordinator::retranslate(QPointer<CaptureCoordinator> self, RunContext context,
                                                  std::stop_token token)
{
    if (!stillOn(self, token, Kind::translating))
        co_return;
    const TranslationPlanner::Directions directions = co_await CaptureCoordinator::directions(self, token);
    if (!stillOn(self, token, Kind::translating))
        co_return;
    // Planned anew because the target has changed: a paragraph left alone as already in the old
    // target may now need translating, and the other way round.
    const auto [plan, source, keepsTargetLanguage] = self->plan(context.blocks, directions);
    const auto translated = co_await translate(self, context.blocks, plan, token);
    if (!stillOn(self, token, Kind::translating))
        co_return;
    if (translated) {
        self->currentRun_.reset();
        self->finishRun(*translated, context, source, keepsTargetLanguage);
        co_return;
    }
    // finishRun does this on success, so the failure path has to end the bar's working state
    // itself.
    if (self->languageBar_)
        self->languageBar_->setWorking(false);
    self->runFailed(errorMessage(translated.error()), failureReason(translated.error()), context.selection);
    self->offerDownload(translated.error());
}

} // namespace korvane
