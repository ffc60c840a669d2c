/*
 * Takes one screen selection from pixels to a translated result: it crops or captures the region,
 * recognises its text, lays placeholders over it, translates the blocks batch by batch and shows
 * the outcome in the overlay, the side panel and the language bar. The steps are coroutines that
 * pass a Reading and then a RunContext along, while the host's CaptureState goes from capturing
 * through recognizing and translating to showingResult or error. They hold the session by
 * QPointer, since it may be gone after an await, and ask stillOn before they touch it again. The
 * stored RunContext lets chooseTarget translate the same blocks again without a new capture.
 */
#include "capture/RunSession.h"

#include "services/AnalyticsService.h"
#include "services/SettingsStore.h"
#include "capture/ClipboardService.h"
#include "capture/CoveredParts.h"
#include "capture/HotkeyService.h"
#include "capture/LanguageBarPresenting.h"
#include "capture/LanguageBarViewModel.h"
#include "capture/ReleaseLater.h"
#include "capture/ResultOverlayPresenting.h"
#include "capture/SelectionViewModel.h"
#include "capture/TranslationHistoryService.h"
#include "capture/TranslationPanelPresenting.h"
#include "capture/TranslationPanelViewModel.h"
#include "capture/TranslationRecord.h"
#include "reading/LanguageIdentificationService.h"
#include "reading/LanguageReach.h"
#include "reading/OCRService.h"
#include "reading/TextMeasuringService.h"
#include "reading/TextReadability.h"
#include "platform/language/UnicodeText.h"

#include <QRect>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace korvane {

using namespace Qt::StringLiterals;
using Kind = CaptureState::Kind;
using Reason = AnalyticsEvent::FailureReason;

namespace {

// A run whose failed batches hold more than this many times the text that was translated shows the
// failure: what came back is a stray line beside the text the user selected (a pager's prompt next to
// a Russian page), not a translation of it.
constexpr qsizetype strayTranslationShare = 4;

// The blank test: a capture is black when 98 % of a 64 × 64 grid of pixels are at most 16 in every
// channel.
constexpr int blackThreshold = 16;
constexpr std::int64_t blackGridSteps = 64;
// On a full grid of 64 × 64 = 4096 samples, up to 81 may be brighter and the capture still counts
// as black (4015 / 4096 is just over 0.98), so a pointer or a thin frame does not spoil the test.
constexpr double blackFraction = 0.98;

// Pairs each rectangle with its block's look; the shorter list sets the count.
QList<ResultOverlayViewModel::Placeholder> placeholders(const QList<Rect>& rects, const QList<BlockLooks::Look>& looks)
{
    QList<ResultOverlayViewModel::Placeholder> result;
    const qsizetype count = std::min(rects.size(), looks.size());
    for (qsizetype i = 0; i < count; ++i)
        result.push_back({rects[i], looks[i].background, looks[i].foreground});
    return result;
}

// How long the panel says "Copied" after Ctrl+C.
constexpr auto copiedConfirmation = std::chrono::milliseconds(1500);

// Cuts toward zero, so 1.9 ms gives 1. The parts of a logged timing can therefore add up to a
// little less than its total.
qint64 wholeMilliseconds(platform::Duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// For the log of a failed batch.
QString errorText(const TranslationEngineError& error)
{
    using ErrorKind = TranslationEngineError::Kind;
    // A lambda, so that the names are put together only for the two kinds whose text mentions the
    // language pair.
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
    // Reached only by a kind the switch does not list. Without a default label, the compiler can
    // warn when a new kind is added and forgotten here.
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
    // Strict on both sides: boxes that merely touch, one ending at x 100 and the other starting
    // there, do not share a column.
    return a.minX() < b.maxX() && b.minX() < a.maxX();
}

// The shown paragraphs' texts in their order, with each recognised line left unread (one holding a
// letter or a digit: marks alone are a border's or an icon's) among them where it stands on screen:
// after the last paragraph above it in its column, else before the first one below it, else by
// height alone.
QStringList copiedTexts(const QList<TranslatedBlock>& blocks, const QList<TextLine>& unreadLines)
{
    // The index is the second half of the sort key, so that lines with the same top keep the
    // recogniser's order.
    QList<std::pair<double, qsizetype>> fromTop; // each line's top and its place in the recogniser's order
    for (qsizetype i = 0; i < unreadLines.size(); ++i)
        if (std::ranges::any_of(unreadLines[i].text, [](QChar c) { return c.isLetterOrNumber(); }))
            fromTop.append({unreadLines[i].boxInImagePixels.minY(), i});
    std::ranges::sort(fromTop);
    QList<TextLine> unread;
    for (const auto& [top, i] : std::as_const(fromTop))
        unread.append(unreadLines[i]);

    // These boxes are in image pixels, as the unread lines' boxes are. The overlay's rectangles
    // are in points and could not be compared with them.
    QList<Rect> boxes;
    for (const TranslatedBlock& block : blocks)
        boxes.append(BlockLooks::lineBoxUnion(block.block.lines));
    // Where each unread line goes: before the paragraph at that position (blocks.size(): at the end).
    QList<qsizetype> slots;
    for (const TextLine& line : std::as_const(unread)) {
        const Rect& box = line.boxInImagePixels;
        std::optional<qsizetype> slot;
        // Searches from the end, so the last paragraph in reading order that starts at or above
        // the line wins. With paragraphs at tops 10 and 100 in one column, a line at 50 fails
        // against 100, matches 10 and gets slot 1, between the two.
        for (qsizetype i = boxes.size() - 1; i >= 0 && !slot; --i)
            if (overlapsHorizontally(boxes[i], box) && boxes[i].minY() <= box.minY())
                slot = i + 1;
        // Runs only when nothing in the line's column starts above it: the line then goes in front
        // of the first paragraph of that column.
        for (qsizetype i = 0; i < boxes.size() && !slot; ++i)
            if (overlapsHorizontally(boxes[i], box))
                slot = i;
        // The line shares no column with any paragraph, so only the tops are compared. If this
        // finds nothing either, the line stands above everything and takes slot 0.
        for (qsizetype i = boxes.size() - 1; i >= 0 && !slot; --i)
            if (boxes[i].minY() <= box.minY())
                slot = i + 1;
        slots.append(slot.value_or(0));
    }

    QStringList texts;
    // Runs one step past the last paragraph, because slot blocks.size() holds the lines that go at
    // the very end. With no paragraphs at all, that one step still writes every unread line.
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
    // Title and detail travel as one string up to runFailed, which splits it at the first line
    // break. A title must therefore never contain a line break of its own.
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
    // The engine's own message is left out for this kind; it reaches only the log, through
    // errorText. The translatorUnusable case above does show its message to the user.
    case ErrorKind::failed:
        break;
    }
    return u"Translation failed\nPlease try again."_s;
}

// The reason analytics give for a failed translation.
Reason failureReason(const TranslationEngineError& error)
{
    using ErrorKind = TranslationEngineError::Kind;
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

// The logger and the signposter read the member services_, not the parameter, which has been moved
// from by then. Members are initialised in the order of their declaration, so services_ must stay
// declared before both.
RunSession::RunSession(Services services, Host& host)
    : services_(std::move(services)),
      host_(host),
      // One log for the whole run, from the request to the result.
      logger_(services_.logSubsystem, u"CaptureCoordinator"_s),
      signposter_(platform::Signposter::make(services_.logSubsystem, services_.clock))
{}

RunSession::~RunSession()
{
    // The run's task would find the session gone at its next step; stopping it now also stops the
    // services' work for it.
    if (currentRun_)
        currentRun_->cancel();
}

// The run: from the chosen region through capture and recognition to the placeholders.

void RunSession::start(const SelectionResult& selection, QList<Rect> covered)
{
    // The start that analytics measure from. The logged timings use RunTiming::start instead,
    // which is taken later, when the task makes its first step.
    runStart_ = services_.clock->now();
    logSelection(selection);
    if (host_.runSettings().showsTranslationPanel) {
        panel_ = makePanel(selection, u"Capturing…"_s);
        services_.translationPanelPresenter->show(panel_);
    } else {
        showWorkingBadge();
    }
    // Must be set before the task runs: the first stillOn check in run expects the capturing state
    // and would end the run without a word.
    host_.setState(CaptureState::capturing());
    // Starts on the next turn of the event loop, so the handle is stored before the run's first step.
    currentRun_ =
        platform::spawnOnMain([self = QPointer(this), selection, covered = std::move(covered)](std::stop_token token) {
            // The lambda is no coroutine itself; it only hands its captures to run, whose by-value
            // parameters live in the coroutine's own frame. So nothing in the run depends on the
            // lambda staying alive.
            return run(self, selection, covered, std::move(token));
        });
}

// Only asks the run to end. The run learns of it at its next stillOn check through the token, and
// the state, the windows and the view models are left as they are for the caller to deal with.
void RunSession::stop()
{
    if (currentRun_) {
        currentRun_->cancel();
        currentRun_.reset();
    }
}

void RunSession::showProgress(const QString& label)
{
    if (!panel_)
        return;
    // An action left from an earlier message, such as a download button, has no place beside a
    // progress label, so it goes before the content changes.
    panel_->setMessageAction(std::nullopt);
    panel_->setOnMessageAction(nullptr);
    panel_->setContent(TranslationPanelViewModel::Content::progress(label));
}

// Ends the run and takes everything off the screen. The run is stopped first, so that it cannot
// put a new result up behind the cleanup, and Ctrl+C is given back before the result it would copy
// is dropped.
void RunSession::clear()
{
    stop();
    services_.hotkeyService->removeCopy();
    services_.resultOverlayPresenter->hide();
    services_.translationPanelPresenter->hide();
    services_.languageBarPresenter->hide();
    if (languageBar_)
        languageBar_->close();
    // The members are emptied before the objects are handed on, so callbacks that test panel_,
    // languageBar_ or resultOverlay_ find nothing from here on and do nothing.
    releaseLater(std::exchange(resultOverlay_, nullptr), std::exchange(languageBar_, nullptr),
                 std::exchange(panel_, nullptr));
    runContext_.reset();
}

// Takes the windows away but keeps the view models, the language bar, the copy hotkey and a run in
// progress; clear or dropResult is needed to let go of the result itself.
void RunSession::hideResult()
{
    services_.resultOverlayPresenter->hide();
    services_.translationPanelPresenter->hide();
}

// Lets go of the overlay, the language bar and the run context, but neither stops a run nor
// touches the side panel. Without the context, chooseTarget returns early, so nothing can be
// translated again until a new region has been read.
void RunSession::dropResult()
{
    services_.languageBarPresenter->hide();
    if (languageBar_)
        languageBar_->close();
    releaseLater(std::exchange(resultOverlay_, nullptr), std::exchange(languageBar_, nullptr));
    runContext_.reset();
}

// Counts the start of a peek and not its end, so holding and letting go is one use of the feature.
void RunSession::setPeeking(bool peeking)
{
    if (resultOverlay_)
        resultOverlay_->setIsPeeking(peeking);
    if (peeking && services_.analytics)
        services_.analytics->track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::peek));
}

void RunSession::logSelection(const SelectionResult& selection)
{
    const Rect local = Geometry::displayLocalRect(selection.rectInScreenPoints, selection.screen.frame);
    logger_.log("Selection on display %{public}u (scale %{public}f): display-local top-left %{public}s pt; "
                "global, bottom-left origin %{public}s pt",
                {selection.screen.displayID, selection.screen.devicePixelRatio, describe(local),
                 describe(selection.rectInScreenPoints)});
}

// For the log, in whole units: a rectangle at 10.6, -0.2 with a size of 300 × 20 gives "x 11 y 0 w
// 300 h 20".
QString describe(const Rect& rect)
{
    const auto number = [](double value) {
        // Rounded first, then written as an integer: never "-0".
        const double rounded = std::round(value);
        // Infinity and NaN have no integer value and converting them is undefined behaviour, so
        // they are printed as doubles.
        return std::isfinite(rounded) ? QString::number(static_cast<long long>(rounded)) : QString::number(rounded);
    };
    return u"x %1 y %2 w %3 h %4"_s.arg(number(rect.minX()), number(rect.minY()), number(rect.width()),
                                        number(rect.height()));
}

// Puts the working indicator by the top right corner of the chosen region, outside it so that it
// hides none of the text. Without a chosen selection there is nowhere to draw it, and without a
// hole an older indicator is removed.
void RunSession::showWorkingBadge()
{
    SelectionViewModel* const chosen = host_.chosenSelection();
    if (!chosen)
        return;
    const std::optional<Rect> hole = chosen->holeRect();
    if (!hole) {
        chosen->setWorkingIndicatorRect(std::nullopt);
        return;
    }
    constexpr double size = SelectionViewModel::controlSize;
    constexpr double gap = SelectionViewModel::controlGap;
    const double x = hole->maxX() - size;
    // If the control were 28 high with a gap of 8, a region whose top is at 30 would give 30 - 8 -
    // 28 = -6, off the display, and the indicator would go under the region; a top at 100 gives 64
    // and stays above.
    double y = hole->minY() - gap - size;
    // Above the top edge (or not a number): below the region instead.
    if (!(y >= 0))
        y = hole->maxY() + gap;
    // The hole is measured from the display's own corner, so only the size of the frame is used
    // here and its origin is left out. The clamp also covers a region as tall as the display,
    // where there is no room below either.
    const Rect& frame = chosen->screen().frame;
    chosen->setWorkingIndicatorRect(Geometry::clamp(Rect(x, y, size, size), Rect(0, 0, frame.width(), frame.height())));
}

// The panel is shared with its presenter and can outlive the session, hence the QPointer in its
// cancel callback. Cancelling goes through the host and does not call stop directly.
std::shared_ptr<TranslationPanelViewModel> RunSession::makePanel(const SelectionResult& selection,
                                                                 const QString& progressLabel)
{
    return std::make_shared<TranslationPanelViewModel>(
        selection, progressLabel,
        [self = QPointer(this)] {
            if (self)
                self->host_.cancel();
        },
        services_.clock);
}

// Gives a message somewhere to appear in a run that started without the side panel. Once made, the
// panel stays in panel_, so a later translation of the same region reports there too, with
// finishRun taking its panel branch.
TranslationPanelViewModel& RunSession::panelForMessage(const SelectionResult& selection)
{
    if (!panel_) {
        panel_ = makePanel(selection, u"Translating…"_s);
        services_.translationPanelPresenter->show(panel_);
    }
    return *panel_;
}

// Removes any action of an earlier message. An action meant for this message must be set after
// this call, which is why offerDownload comes after runFailed.
void RunSession::showMessage(const SelectionResult& selection, const QString& title, const QString& detail)
{
    TranslationPanelViewModel& panel = panelForMessage(selection);
    panel.setMessageAction(std::nullopt);
    panel.setOnMessageAction(nullptr);
    panel.setContent(TranslationPanelViewModel::Content::message(title, detail));
}

// Tells a step whether it may go on: the session is alive, the run was not cancelled, and the host
// is still in the state this step belongs to. The pointer is tested first because the state is
// read through it. Ask again after each co_await, as all three can change while the coroutine is
// suspended.
bool RunSession::stillOn(const QPointer<RunSession>& self, const std::stop_token& token, CaptureState::Kind expected)
{
    return self && !token.stop_requested() && self->host_.state().kind() == expected;
}

QCoro::Task<void> RunSession::run(QPointer<RunSession> self, SelectionResult selection, QList<Rect> covered,
                                  std::stop_token token)
{
    if (!stillOn(self, token, Kind::capturing))
        co_return;
    const std::shared_ptr<const platform::Signposter> signposter = self->signposter_;
    RunTiming timing;
    timing.start = self->services_.clock->now();
    timing.signpostID = signposter->makeSignpostID();
    // Ends when the run task ends, whichever way.
    const platform::SignpostInterval runInterval = signposter->beginInterval(u"Run"_s, timing.signpostID);

    // captureAndRead moves the state on to recognizing, so that is what the check after it
    // expects, not the capturing state this method began with.
    auto read = co_await captureAndRead(self, selection, std::move(covered), timing, token);
    if (!read || !stillOn(self, token, Kind::recognizing))
        co_return;
    co_await didRead(self, std::move(read->first), std::move(selection), read->second, token);
}

QCoro::Task<std::optional<std::pair<RunSession::Reading, RunSession::RunTiming>>> RunSession::captureAndRead(
    QPointer<RunSession> self, SelectionResult selection, QList<Rect> covered, RunTiming timing, std::stop_token token)
{
    using Result = std::optional<std::pair<Reading, RunTiming>>;
    if (!stillOn(self, token, Kind::capturing))
        co_return Result();
    // Held here as a shared pointer, like the services taken out further down: a session destroyed
    // during an await must not take away the object whose coroutine is still running.
    const std::shared_ptr<const platform::Signposter> signposter = self->signposter_;
    const std::shared_ptr<platform::Clock> clock = self->services_.clock;

    platform::SignpostInterval captureInterval = signposter->beginInterval(u"Capture"_s, timing.signpostID);
    // The frozen image holds exactly what the user saw; a live capture is only the fallback.
    QImage image;
    if (const QImage still = self->host_.frozenImage(selection.screen.displayID); !still.isNull()) {
        // An empty crop leaves image null, and so a region that misses the frozen image falls
        // through to the live capture, just as a missing frozen image does.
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

    // Taken before the covered parts are painted over, so that work counts toward the recognition
    // time in the log.
    timing.captureEnd = clock->now();
    self->logger_.log("Captured %{public}ld × %{public}ld px", {image.width(), image.height()});
    // The parts other windows hide are replaced before recognition, so that their text is not read
    // as part of the selection. The painted image is also the one used later for the blocks' looks
    // and for the black test.
    const QList<QRect> hidden = CoveredParts::imageRects(selection, image.size(), covered);
    if (!hidden.isEmpty()) {
        QStringList parts;
        for (const QRect& part : hidden)
            parts << describe(Rect(part.x(), part.y(), part.width(), part.height()));
        self->logger_.log("Left out what other windows cover: %{public}s px", {parts.join(u"; "_s)});
        image = CoveredParts::paintedOver(std::move(image), hidden);
    }
    self->host_.setState(CaptureState::recognizing());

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

    // Stops the OCR time here. Sorting the lines, sampling the looks and planning come later and
    // are counted in the logged translation time.
    timing.recognitionEnd = clock->now();
    // A run that read its region has warmed the services as well as a warm-up would.
    self->host_.servicesWarmed();
    Reading reading;
    // The same covered windows are kept in two forms: hidden is in image pixels, for the lines,
    // and this is in the selection's local coordinates, for laying out the translated text.
    reading.covered = CoveredParts::localRects(selection, covered);
    // A line that runs on under a window in front shows only a piece of itself: left as it is.
    const double pixelsPerPoint = selection.rectInScreenPoints.width() > 0
        ? image.width() / selection.rectInScreenPoints.width()
        : selection.screen.devicePixelRatio;
    QList<TextLine> shown;
    // Sorts out the pieces before readability is judged, so half a line beside a window is neither
    // translated nor taken as a sign that the region is unreadable.
    for (const TextLine& line : std::as_const(*lines)) {
        if (CoveredParts::cutsLine(hidden, line.boxInImagePixels, pixelsPerPoint))
            reading.underWindows.push_back(line.boxInImagePixels);
        else
            shown.push_back(line);
    }
    reading.lines = TextReadability::readableLines(shown);
    // A line the selection's edge runs through says nothing of whether the rest is text: alone, it
    // leaves nothing to read, not something unreadable.
    reading.isUnreadable =
        reading.lines.isEmpty() && std::ranges::any_of(shown, [](const TextLine& line) { return !line.cutByEdge; });
    // Cut lines are kept only as boxes for the log. Unread lines also keep their text, because
    // Ctrl+C copies them among the paragraphs; cut lines and those under windows are not copied.
    for (const TextLine& line : std::as_const(shown)) {
        if (line.cutByEdge) {
            reading.cut.push_back(line.boxInImagePixels);
        } else if (!reading.lines.contains(line)) {
            reading.unread.push_back(line.boxInImagePixels);
            reading.unreadLines.push_back(line);
        }
    }
    reading.blocks = CoveredParts::keptClear(TextBlock::blocks(reading.lines), hidden, pixelsPerPoint);

    // Only one of the two has work to do: looks need paragraphs, and only a capture without a line
    // is tested for black (protected video and some secure windows capture as black).
    if (!reading.lines.isEmpty()) {
        // Sampling needs every block's pixels and runs on the background pool, so the run may have
        // ended by the time it is back; hence the check before the looks are taken over.
        BlockLooks::Sampled looks =
            co_await BlockLooks::sampleOffMain(reading.blocks, image, self->services_.backgroundPool);
        if (!stillOn(self, token, Kind::recognizing))
            co_return Result();
        reading.looks = std::move(looks.looks);
        reading.colorSpace = std::move(looks.colorSpace);
    } else if (!reading.isUnreadable) {
        // The lambda captures the image and nothing of the session, so it can run on a pool thread
        // whatever happens to the session. If no bitmap can be made, the answer is false and the
        // region counts as having no text, not as black.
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

// Turns a reading into placeholders and a RunContext, then goes on to translate. A region without
// text that is neither black nor unreadable does not stop here: it passes through with no blocks
// and finishRun reports it as noText.
QCoro::Task<void> RunSession::didRead(QPointer<RunSession> self, Reading reading, SelectionResult selection,
                                      RunTiming timing, std::stop_token token)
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
    // At a scale of 2, a box 200 px from the left edge of a region that starts at 50 pt lands at
    // 50 + 200 / 2 = 150 pt. One rectangle is made for each block in the same order; later steps
    // pair them by index.
    for (const TextBlock& block : std::as_const(reading.blocks)) {
        const Rect box = BlockLooks::lineBoxUnion(block.lines);
        rects.push_back(Rect(local.minX() + box.minX() / scale, local.minY() + box.minY() / scale, box.width() / scale,
                             box.height() / scale));
    }

    // An overlay is made even when there are no lines, but only one with something to cover is
    // shown.
    releaseLater(std::exchange(self->resultOverlay_,
                               std::make_shared<ResultOverlayViewModel>(selection.screen, reading.colorSpace,
                                                                        placeholders(rects, reading.looks))));
    if (!reading.lines.isEmpty())
        self->services_.resultOverlayPresenter->show(self->resultOverlay_);
    self->logger_.log("Recognised %{public}ld lines in %{public}ld blocks",
                      {reading.lines.size(), reading.blocks.size()});
    // A line that could not be read, or that shows only in part, is not painted over: its original
    // stays on screen, and it is said here, so that nothing goes missing without a word.
    const std::pair<const QList<Rect>*, const char*> leftAsTheyAre[] = {
        {&reading.unread, "Left %{public}ld lines unread as they are on screen, at %{public}s px"},
        {&reading.cut, "Left %{public}ld lines cut by the selection's edge as they are on screen, at %{public}s px"},
        {&reading.underWindows,
         "Left %{public}ld lines that run under windows in front as they are on screen, at %{public}s px"},
    };
    for (const auto& [lines, format] : leftAsTheyAre) {
        if (lines->isEmpty())
            continue;
        QStringList boxes;
        for (const Rect& box : *lines)
            boxes << describe(box);
        self->logger_.log(format, {lines->size(), boxes.join(u"; "_s)});
    }

    // The order must follow the members of RunContext, as they are filled by position; several
    // neighbours have the same type, and the compiler would not notice two of them swapped.
    RunContext context{selection, reading.blocks, reading.looks,   rects,
                       local,     scale,          reading.covered, reading.unreadLines};
    // One copy stays in the session for chooseTarget and the other travels with the coroutine, so
    // dropResult can clear the stored one without pulling data from under a running translation.
    self->runContext_ = context;
    self->host_.setState(CaptureState::translating());
    co_await planAndTranslate(self, std::move(context), timing, std::move(token));
}

// A run that ends in a failure or with nothing to read, and what every run records at its end.

void RunSession::captureFailed(const ScreenCaptureError& error, const SelectionResult& selection)
{
    // Each kind ends the run through runFailed. Only a missing permission also opens the
    // permission window, after the run has already been closed and its message shown.
    switch (error.kind) {
    case ScreenCaptureError::Kind::permissionDenied:
        runFailed(u"Korvane needs Screen Recording access."_s, Reason::permission, selection);
        host_.showPermissionWindow();
        break;
    case ScreenCaptureError::Kind::displayNotFound:
        runFailed(u"That display is no longer connected."_s, Reason::capture, selection);
        break;
    case ScreenCaptureError::Kind::captureFailed:
        runFailed(u"The screen could not be captured."_s, Reason::capture, selection);
        break;
    }
}

// Ends the run in the error state. runContext_ is kept, so the user can still pick another target
// in the language bar and try the same text again.
void RunSession::runFailed(const QString& message, AnalyticsEvent::FailureReason reason,
                           const SelectionResult& selection)
{
    if (services_.analytics)
        services_.analytics->track(AnalyticsEvent::translationFailed(trigger_, reason));
    // The run counts as over from here, although its coroutine is still on the way out: stop and
    // the destructor find nothing left to cancel.
    currentRun_.reset();
    logger_.error("Run failed: %{public}s", {message});
    host_.setState(CaptureState::error(message));
    if (SelectionViewModel* const chosen = host_.chosenSelection())
        chosen->setWorkingIndicatorRect(std::nullopt);
    if (resultOverlay_)
        resultOverlay_->update({});
    // The side panel shows the first line as the title and the rest as the detail.
    const qsizetype lineBreak = message.indexOf(u'\n');
    showMessage(selection, lineBreak < 0 ? message : message.left(lineBreak),
                lineBreak < 0 ? QString() : message.mid(lineBreak + 1));
}

// A region with nothing to read is a result and not a failure: the state becomes showingResult and
// the outcome is recorded with no source and zero blocks. didRead returns right after it, so no
// context is stored and no language bar appears.
void RunSession::finishNothingReadable(const SelectionResult& selection, NothingReadable why)
{
    currentRun_.reset();
    resultHasTranslations_ = false;
    recordOutcome(AnalyticsEvent::Outcome::nothingReadable, std::nullopt, 0);
    host_.setState(CaptureState::showingResult());
    if (SelectionViewModel* const chosen = host_.chosenSelection())
        chosen->setWorkingIndicatorRect(std::nullopt);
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

// Tells the onTranslated_ listener and the analytics how a run ended. The listener is called
// whether or not there are analytics.
void RunSession::recordOutcome(AnalyticsEvent::Outcome outcome, const std::optional<platform::Language>& source,
                               qsizetype blockCount)
{
    if (outcome == AnalyticsEvent::Outcome::translated) {
        // Called through a copy, so the listener may replace or clear onTranslated_ while it is
        // still running.
        if (const std::function<void()> translated = onTranslated_)
            translated();
    }
    if (!services_.analytics)
        return;
    AnalyticsEvent::Translation translation;
    translation.trigger = trigger_;
    translation.outcome = outcome;
    if (source)
        translation.sourceLanguages = {source->minimalIdentifier()};
    translation.targetLanguage = host_.runSettings().targetLanguage.minimalIdentifier();
    translation.blocks = AnalyticsEvent::bucket(blockCount);
    // Counts from start, or from the choice of a new target when chooseTarget set runStart_ again.
    // Without a start the duration is taken as 0.
    translation.firstPaintMilliseconds = AnalyticsEvent::durationBucket(runStart_ ? millisecondsSince(*runStart_) : 0);
    services_.analytics->track(AnalyticsEvent::translation(std::move(translation)));

    // The first translated run while statistics are on sends its own event, once.
    if (outcome == AnalyticsEvent::Outcome::translated && services_.analytics->isActive()) {
        // The flag is looked at only while statistics are active, so a first translation made with
        // them off does not use up the event. It is saved before the event is sent.
        AppSettings stored = services_.settingsStore->load();
        if (!stored.hasTranslatedBefore) {
            stored.hasTranslatedBefore = true;
            services_.settingsStore->save(stored);
            services_.analytics->track(AnalyticsEvent::firstTranslation());
        }
    }
}

qint64 RunSession::millisecondsSince(platform::TimePoint instant) const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(services_.clock->now() - instant).count();
}

// Identifies the language of the page as a whole and of each block alone, then lets the planner
// group the blocks into batches. The guesses must stay in step with the texts, one entry for each
// block even where nothing was recognised, because the planner gets them as parallel lists.
RunSession::RunPlan RunSession::plan(const QList<TextBlock>& blocks, const TranslationPlanner::Directions& directions)
{
    QStringList texts;
    for (const TextBlock& block : blocks)
        texts << block.text;
    const std::optional<LanguageGuess> pageGuess = services_.languageIdentification->identify(texts.join(u'\n'));
    QList<std::optional<LanguageGuess>> guesses;
    for (const QString& text : std::as_const(texts))
        guesses << services_.languageIdentification->identify(text);
    RunPlan result;
    result.plan = TranslationPlanner::plan(texts, guesses, pageGuess, host_.runSettings().targetLanguage,
                                           host_.runSettings().preferredSourceLanguage, directions);
    result.source = TranslationPlanner::primarySource(result.plan.batches, texts, pageGuess);
    // Made from the same inputs as the plan, so the two agree. finishRun uses it to choose between
    // "already in" and "reads the same in" when nothing was translated.
    result.keepsTargetLanguage =
        TranslationPlanner::keepsTextInTargetLanguage(texts, guesses, pageGuess, host_.runSettings().targetLanguage,
                                                      host_.runSettings().preferredSourceLanguage, directions);
    return result;
}

// Collects which source languages can be translated into the target. Without a translator or a
// language pack service, the answer holds only the last source language.
QCoro::Task<TranslationPlanner::Directions> RunSession::directions(QPointer<RunSession> self, std::stop_token token)
{
    TranslationPlanner::Directions directions;
    if (!self)
        co_return directions;
    directions.lastSource = self->host_.runSettings().lastSourceLanguage;
    const std::shared_ptr<platform::Translator> translator = self->services_.translator;
    const std::shared_ptr<LanguagePackService> packs = self->services_.languagePacks;
    if (!translator || !packs)
        co_return directions;
    // The target is read before the await, and nothing after it uses the session. That is why this
    // method has no stillOn check of its own; its callers make it.
    const platform::Language target = self->host_.runSettings().targetLanguage;
    const LanguageReach reach = co_await LanguageReach::into(translator, packs, target, PackCheck::once, token);
    // A translator that names no language at all says nothing of what it reaches.
    if (!reach.sources().isEmpty())
        directions.sources = reach.sourcesOf(target);
    co_return directions;
}

// Translates the planned batches and merges the results back into block order. Some batches may
// fail and the call still succeed, with their blocks left untranslated; the first error is
// returned only when the failed text far outweighs the translated text. A plan without batches
// succeeds with no block translated.
QCoro::Task<std::expected<QList<TranslatedBlock>, TranslationEngineError>> RunSession::translate(
    QPointer<RunSession> self, QList<TextBlock> blocks, TranslationPlanner::Plan plan,
    TranslationPlanner::Directions directions, std::stop_token token)
{
    using Result = std::expected<QList<TranslatedBlock>, TranslationEngineError>;
    QStringList texts;
    for (const TextBlock& block : std::as_const(blocks))
        texts << block.text;
    // Holds batch numbers, not block indices: a failed batch marks every block it contains.
    QSet<qsizetype> failed;
    QList<QStringList> translations;
    // The first batch's failure, and how much text every failed batch held.
    std::optional<TranslationEngineError> firstError;
    qsizetype failedCharacters = 0;
    const platform::Language target = self ? self->host_.runSettings().targetLanguage : platform::Language();

    // Strictly one batch after another: the translator sees at most one request of a run at a time.
    for (qsizetype number = 0; number < plan.batches.size(); ++number) {
        if (!stillOn(self, token, Kind::translating))
            co_return Result(std::unexpect, runEnded());
        const TranslationPlanner::Batch& batch = plan.batches[number];
        // Both counts that decide on failure measure the source text in graphemes, so an accented
        // letter written as two code points counts once and a translation's length plays no part.
        QStringList batchTexts;
        qsizetype characters = 0;
        for (const qsizetype index : batch.indices) {
            batchTexts << texts.value(index);
            characters += platform::unicode::graphemeCount(batchTexts.last());
        }
        // Nothing here translates from this language: asking the translator would only take time.
        std::expected<QStringList, TranslationEngineError> translated =
            std::unexpected(TranslationEngineError::unsupportedLanguagePair(batch.source, target));
        // When this is false, the error set above stands and the batch is handled like one the
        // engine refused, without an await.
        if (directions.reaches(batch.source)) {
            const std::shared_ptr<TranslationEngine> engine = self->services_.translationEngine;
            translated = co_await engine->translate(batchTexts, batch.source, target, token);
            // A run that ended meanwhile sends no further batch and logs nothing.
            if (!stillOn(self, token, Kind::translating))
                co_return Result(std::unexpect, translated ? runEnded() : translated.error());
        }
        if (translated) {
            translations << *translated;
            continue;
        }
        self->logger_.error("Batch from %{public}s failed: %{public}s",
                            {batch.source.minimalIdentifier(), errorText(translated.error())});
        // Only the first error is kept, since it is the one the user may see; later ones are in
        // the log.
        if (!firstError)
            firstError = translated.error();
        failedCharacters += characters;
        failed.insert(number);
        // Keeps the entries aligned with the batches.
        translations << batchTexts;
    }

    // No await lies between the loop's last check and the end of this method, so the session needs
    // no further check before its logger is used.
    const QList<TranslationPlanner::MergedText> merged =
        TranslationPlanner::merge(texts, plan.batches, translations, failed);
    qsizetype translatedCount = 0;
    qsizetype translatedCharacters = 0;
    for (qsizetype i = 0; i < merged.size(); ++i) {
        if (!merged[i].wasTranslated)
            continue;
        ++translatedCount;
        translatedCharacters += platform::unicode::graphemeCount(texts.value(i));
    }
    // With 100 characters translated, 400 failed ones still give a result and 401 give the error.
    // With nothing translated the limit is 0, so any failed text at all is a failure.
    if (firstError && failedCharacters > strayTranslationShare * translatedCharacters)
        co_return Result(std::unexpect, *firstError);
    QStringList sources;
    for (const TranslationPlanner::Batch& batch : std::as_const(plan.batches))
        sources << batch.source.minimalIdentifier();
    self->logger_.log("Translated %{public}ld of %{public}ld blocks in %{public}ld batches from %{public}s",
                      {translatedCount, blocks.size(), plan.batches.size(), sources.join(u", "_s)});
    co_return Result(translatedBlocks(blocks, merged));
}

// The first translation of a region. It plans, translates and then ends the run either way; unlike
// retranslate, it also logs the timings and puts up the language bar.
QCoro::Task<void> RunSession::planAndTranslate(QPointer<RunSession> self, RunContext context, RunTiming timing,
                                               std::stop_token token)
{
    if (!stillOn(self, token, Kind::translating))
        co_return;
    const TranslationPlanner::Directions directions = co_await RunSession::directions(self, token);
    if (!stillOn(self, token, Kind::translating))
        co_return;
    const auto [plan, source, keepsTargetLanguage] = self->plan(context.blocks, directions);
    const std::shared_ptr<platform::Clock> clock = self->services_.clock;
    platform::SignpostInterval translateInterval = self->signposter_->beginInterval(u"Translate"_s, timing.signpostID);

    const auto translated = co_await translate(self, context.blocks, plan, directions, token);
    if (!stillOn(self, token, Kind::translating))
        co_return;

    if (translated) {
        const platform::TimePoint translationEnd = clock->now();
        // Dropped before the result is shown, so that whatever reacts to the result finds no run
        // in progress.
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
            // Connected before finishRun hands the texts to the overlay, or the signal could be
            // missed. The session is the receiver, which lets chooseTarget disconnect it and ends
            // the connection when the session is destroyed.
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
        // The order matters: runFailed makes sure there is a panel and clears its action,
        // showLanguageBar creates the bar that carries out a download, and only then can
        // offerDownload add its button to the message.
        self->runFailed(errorMessage(translated.error()), failureReason(translated.error()), context.selection);
        self->showLanguageBar(source, context.selection);
        self->offerDownload(translated.error());
    }
    translateInterval.end();
}

// The result on screen, a failed translation and the language bar beside them.

QList<std::optional<StyledBlock>> RunSession::styledBlocks(const QList<TranslatedBlock>& blocks,
                                                           const RunContext& context) const
{
    // The rectangles in the context were made one for each block, so the blocks must come in the
    // same order and number as they were read. translate keeps to that.
    return TextFitting::styledBlocks(blocks, context.rects, context.looks, context.bounds, context.scale,
                                     *services_.textMeasuring,
                                     CoveredParts::grown(context.covered, ResultOverlayViewModel::patchPadding));
}

// Puts a finished translation on screen and records it, for a first run and for a new target
// alike. Each part copes with what may be missing: the panel, the overlay, the history, the chosen
// selection or the bar.
void RunSession::finishRun(const QList<TranslatedBlock>& blocks, const RunContext& context,
                           const std::optional<platform::Language>& source, bool keepsTargetLanguage)
{
    resultHasTranslations_ =
        std::ranges::any_of(blocks, [](const TranslatedBlock& block) { return block.wasTranslated; });
    host_.setState(CaptureState::showingResult());
    // No blocks is noText; three blocks of which one was translated is translated; three blocks of
    // which none was is nothingToTranslate.
    const AnalyticsEvent::Outcome outcome = blocks.isEmpty() ? AnalyticsEvent::Outcome::noText
        : resultHasTranslations_                             ? AnalyticsEvent::Outcome::translated
                                                             : AnalyticsEvent::Outcome::nothingToTranslate;
    recordOutcome(outcome, source, blocks.size());
    if (resultHasTranslations_ && source) {
        // The direction the next launch warms up.
        AppSettings stored = services_.settingsStore->load();
        // The settings were loaded fresh and only this field is changed, so other stored settings
        // are not overwritten by the run's own copy. They are saved only if the language differs.
        if (stored.lastSourceLanguage != source) {
            stored.lastSourceLanguage = *source;
            services_.settingsStore->save(stored);
        }
    }
    if (services_.history) {
        // make may return nothing, and then no entry is added.
        if (auto record = TranslationRecord::make(blocks, host_.runSettings().targetLanguage, source,
                                                  QUuid::createUuid(), services_.now()))
            services_.history->add(*record);
    }

    // A panel that is already there always gets the blocks. Without one, a panel is made only to
    // say that there was no text or nothing to translate; a translated result then needs nothing
    // but the overlay.
    if (panel_) {
        panel_->showBlocks(blocks);
    } else if (blocks.isEmpty()) {
        panelForMessage(context.selection).showBlocks(blocks);
    } else if (!resultHasTranslations_) {
        // "Already in" only of text found to be in that language: "OK", "v2.1" or a translation
        // that only repeats its original are in no language in particular.
        const QString target = host_.runSettings().targetLanguage.displayName();
        showMessage(context.selection, u"Nothing to translate"_s,
                    keepsTargetLanguage ? u"The selected text is already in "_s + target + u'.'
                                        : u"The selected text reads the same in "_s + target + u'.');
    }

    if (SelectionViewModel* const chosen = host_.chosenSelection())
        chosen->setWorkingIndicatorRect(std::nullopt);
    if (resultOverlay_)
        resultOverlay_->update(styledBlocks(blocks, context));
    if (SelectionViewModel* const chosen = host_.chosenSelection(); resultHasTranslations_ && chosen)
        chosen->layoutControls();

    // The earlier handler goes first, as it holds the earlier result. With no blocks none is set
    // again, so Ctrl+C is not taken when there are no paragraphs to copy.
    services_.hotkeyService->removeCopy();
    if (!blocks.isEmpty()) {
        // The handler keeps its own copies of the texts, so it does not depend on the run context
        // still being there when the user presses the keys.
        services_.hotkeyService->onCopy([self = QPointer(this), blocks, unread = context.unreadLines] {
            if (self)
                self->copyResult(blocks, unread);
        });
    }
    if (languageBar_)
        languageBar_->setWorking(false);
}

void RunSession::showLanguageBar(const std::optional<platform::Language>& source, const SelectionResult& selection)
{
    // One bar serves all translations of a region. Without a known source language there is no
    // pair to offer, and so no bar.
    if (languageBar_ || !source)
        return;
    // Only the bar on screen may act on the run: a replaced bar's late report is dropped.
    auto origin = std::make_shared<const LanguageBarViewModel*>(nullptr);
    const auto fromCurrentBar = [origin](const QPointer<RunSession>& self) {
        return self && self->languageBar_ && self->languageBar_.get() == *origin;
    };
    auto bar = std::make_shared<LanguageBarViewModel>(
        selection, *source, host_.runSettings().targetLanguage, services_.languagePacks, services_.translator,
        services_.analytics,
        [self = QPointer(this), fromCurrentBar](const QString& text) {
            if (fromCurrentBar(self))
                self->packDownloadFailed(text);
        },
        [self = QPointer(this), fromCurrentBar](const platform::Language& target) {
            if (fromCurrentBar(self))
                self->chooseTarget(target);
        });
    bar->setLanguagesAtHand(readLanguages(host_.runSettings().preferredSourceLanguage));
    *origin = bar.get();
    languageBar_ = bar;
    services_.languageBarPresenter->show(bar);
    // The task holds the bar by QPointer, so a pending refresh does not keep a closed bar alive.
    platform::spawnOnMain(
        [bar = QPointer<LanguageBarViewModel>(bar.get())](std::stop_token token) -> QCoro::Task<void> {
            // The lambda, and so its capture, may be gone once the coroutine first suspends.
            const QPointer<LanguageBarViewModel> shown = bar; // NOLINT(performance-unnecessary-copy-initialization)
            if (shown)
                co_await shown->refresh(std::move(token));
        });
}

// Adds a download button to the failure message, for missing languages only. It needs the panel
// that runFailed has just filled.
void RunSession::offerDownload(const TranslationEngineError& error)
{
    if (error.kind != TranslationEngineError::Kind::languagesNotInstalled)
        return;
    const QString pair = error.source.displayName() + u" → "_s + error.target.displayName();
    if (!panel_)
        return;
    panel_->setMessageAction(TranslationPanelViewModel::MessageAction{u"Download "_s + pair, u"Downloading…"_s, false});
    // Only the source language is passed on; the download itself is the language bar's work, and a
    // failure comes back through packDownloadFailed to this same button.
    panel_->setOnMessageAction([self = QPointer(this), source = error.source] {
        if (self)
            self->beginPackDownload(source);
    });
}

// What the user can do with a shown result.

void RunSession::copyResult(const QList<TranslatedBlock>& blocks, const QList<TextLine>& unreadLines)
{
    if (services_.analytics)
        services_.analytics->track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::copy));
    services_.clipboard->copy(copiedTexts(blocks, unreadLines).join(u"\n\n"_s));
    if (panel_)
        panel_->showCopied(copiedConfirmation);
    logger_.log("Copied %{public}ld blocks", {blocks.size()});
}

// Without a language bar nothing happens. The bar is there whenever the plan named a source
// language, because planAndTranslate shows it before it offers the download.
void RunSession::beginPackDownload(platform::Language source)
{
    if (languageBar_)
        languageBar_->beginDownload(std::move(source));
}

void RunSession::packDownloadFailed(const QString& text)
{
    if (panel_)
        panel_->finishMessageAction(text);
}

// Translates the stored blocks into another target, without capturing or reading again. It acts
// only once a run has ended, in a result or an error, so two translations never run side by side.
// Choosing the current target again is allowed and runs as usual; it just does not count as a
// language change.
void RunSession::chooseTarget(const platform::Language& target)
{
    if (host_.state().kind() != Kind::showingResult && host_.state().kind() != Kind::error)
        return;
    if (!runContext_)
        return;
    if (!target.isSameLanguage(host_.runSettings().targetLanguage) && services_.analytics)
        services_.analytics->track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::languageChanged));
    trigger_ = AnalyticsEvent::Trigger::retranslate;
    runStart_ = services_.clock->now();
    // Set for this run, whose planning reads it from the host, and stored below for later runs.
    host_.runSettings().targetLanguage = target;
    AppSettings stored = services_.settingsStore->load();
    stored.targetLanguage = target;
    services_.settingsStore->save(stored);
    logger_.log("Target language changed to %{public}s", {target.minimalIdentifier()});

    // The old texts leave the screen now, so Ctrl+C must not copy them while the new ones are on
    // their way. finishRun sets it again.
    services_.hotkeyService->removeCopy();
    if (resultOverlay_) {
        // The run's own texts give way before they were all shown: there is nothing to time.
        disconnect(resultOverlay_.get(), &ResultOverlayViewModel::textShown, this, nullptr);
        // The view goes back to what it was before the first translation: no peeking, and
        // placeholders where the texts stood.
        resultOverlay_->setIsPeeking(false);
        resultOverlay_->setBlocks(resultOverlay_->placeholders());
    }
    showWorkingBadge();
    if (panel_) {
        panel_->setMessageAction(std::nullopt);
        panel_->setOnMessageAction(nullptr);
        panel_->setContent(TranslationPanelViewModel::Content::progress(u"Translating…"_s));
    }
    if (languageBar_)
        languageBar_->setIsWorking(true);
    // Must come before the task's first step, since retranslate expects the translating state.
    host_.setState(CaptureState::translating());
    currentRun_ = platform::spawnOnMain([self = QPointer(this), context = *runContext_](std::stop_token token) {
        return retranslate(self, context, std::move(token));
    });
}

// Does what planAndTranslate does, but with the bar already in place and no timing to log. On
// success finishRun ends the bar's working state.
QCoro::Task<void> RunSession::retranslate(QPointer<RunSession> self, RunContext context, std::stop_token token)
{
    if (!stillOn(self, token, Kind::translating))
        co_return;
    const TranslationPlanner::Directions directions = co_await RunSession::directions(self, token);
    if (!stillOn(self, token, Kind::translating))
        co_return;
    const auto [plan, source, keepsTargetLanguage] = self->plan(context.blocks, directions);
    const auto translated = co_await translate(self, context.blocks, plan, directions, token);
    if (!stillOn(self, token, Kind::translating))
        co_return;
    if (translated) {
        self->currentRun_.reset();
        self->finishRun(*translated, context, source, keepsTargetLanguage);
        co_return;
    }
    // runFailed does not touch the language bar, so its working state is ended here; otherwise it
    // would stay busy after the failure.
    if (self->languageBar_)
        self->languageBar_->setWorking(false);
    self->runFailed(errorMessage(translated.error()), failureReason(translated.error()), context.selection);
    self->offerDownload(translated.error());
}

} // namespace korvane
