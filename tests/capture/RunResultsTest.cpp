#include "support/QtPrinting.h"

#include "support/CapturePrinting.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace korvane {

inline void PrintTo(const CaptureState& state, std::ostream* out)
{
    *out << state.description().toStdString();
}

namespace {

using testing::EventRecorder;
using testing::FakeHotkeys;
using testing::FakeTranslationEngine;
using testing::RunHarness;
using Kind = CaptureState::Kind;
using Slot = FakeHotkeys::Slot;
using Reason = AnalyticsEvent::FailureReason;
using Content = TranslationPanelViewModel::Content;
using Answer = FakeTranslationEngine::Answer;

platform::Language lang(QStringView identifier)
{
    return platform::Language::fromIdentifier(identifier);
}

// Three paragraphs in three languages, each long enough for its own guess: German and Spanish are
// translated in two batches (German first), English is already in the target and stays.
const QString german = u"Guten Morgen zusammen"_s;
const QString spanish = u"Buenos días a todos"_s;
const QString english = u"Good morning everyone"_s;
const QStringList threeLanguages = {german, spanish, english};

// A region run on display 1 whose paragraphs read `texts`, one line each and well apart.
void readParagraphs(RunHarness& run, const QStringList& texts)
{
    run.languageIdentification->guesses[german] = {lang(u"de"), 0.95};
    run.languageIdentification->guesses[spanish] = {lang(u"es"), 0.95};
    run.languageIdentification->guesses[english] = {lang(u"en"), 0.95};
    run.toRecognizing(Rect(20, 170, 200, 100));
    QList<TextLine> lines;
    for (qsizetype i = 0; i < texts.size(); ++i)
        lines << TextLine{texts[i], Rect(10, 10 + 60 * double(i), 300, 24), 0.9f};
    run.read(lines);
}

// The same, up to its first batch.
void toTranslating(RunHarness& run, const QStringList& texts)
{
    readParagraphs(run, texts);
    ASSERT_TRUE(run.reach(Kind::translating));
    run.settle();
    ASSERT_EQ(run.coordinator->runContext()->blocks.size(), texts.size());
}

// Answers the batches in order, each only once the one before it has come back.
void answerBatches(RunHarness& run, const std::vector<Answer>& answers)
{
    for (std::size_t i = 0; i < answers.size(); ++i) {
        run.settle();
        ASSERT_EQ(run.engine->calls.size(), i + 1) << "batch " << i << " is sent alone, after the one before";
        run.engine->calls[i].answer.complete(answers[i]);
    }
    run.settle();
}

QStringList paintedTexts(const RunHarness& run)
{
    QStringList texts;
    for (const auto& block : run.coordinator->resultOverlay()->blocks())
        texts << u"%1: %2"_s.arg(block.id).arg(block.text.value_or(u"(shimmering)"_s));
    return texts;
}

QStringList lines(const QStringList& events, QStringView prefix)
{
    QStringList kept;
    for (const QString& event : events)
        if (event.startsWith(prefix))
            kept << event;
    return kept;
}

AnalyticsEvent translationEvent(AnalyticsEvent::Trigger trigger, AnalyticsEvent::Outcome outcome, QStringList sources,
                                QString target, qsizetype blocks)
{
    AnalyticsEvent::Translation translation;
    translation.trigger = trigger;
    translation.outcome = outcome;
    translation.sourceLanguages = std::move(sources);
    translation.targetLanguage = std::move(target);
    translation.blocks = AnalyticsEvent::bucket(blocks);
    translation.firstPaintMilliseconds = u"<500"_s;
    return AnalyticsEvent::translation(translation);
}

const QString notDownloaded =
    u"German → English is not downloaded yet\nDownload it once and translation works offline from then on."_s;

TEST(RunResultsTest, BatchesGoOneAfterAnotherAndOnlyEveryBatchFailingFailsTheRun)
{
    struct Case
    {
        const char* name;
        std::vector<Answer> answers; // German, then Spanish
        QStringList painted;
        QStringList errors;
        QString translatedLine;
        std::optional<QString> failure; // the run's message when it fails
    };
    const Answer goodMorning = QStringList{u"Good morning all"_s};
    const Answer goodDay = QStringList{u"Good day to all"_s};
    const Case cases[] = {
        {"every batch translated",
         {goodMorning, goodDay},
         {u"0: Good morning all"_s, u"1: Good day to all"_s},
         {},
         u"log: Translated 2 of 3 blocks in 2 batches from de, es"_s,
         std::nullopt},
        {"the second batch fails",
         {goodMorning, std::unexpected(TranslationEngineError::timedOut())},
         {u"0: Good morning all"_s},
         {u"error: Batch from es failed: timed out"_s},
         u"log: Translated 1 of 3 blocks in 2 batches from de, es"_s,
         std::nullopt},
        // The later batch's translation stays with its own paragraph.
        {"the first batch fails",
         {std::unexpected(TranslationEngineError::failed(u"pipe closed"_s)), goodDay},
         {u"1: Good day to all"_s},
         {u"error: Batch from de failed: failed: pipe closed"_s},
         u"log: Translated 1 of 3 blocks in 2 batches from de, es"_s,
         std::nullopt},
        // The first error names the failure, whatever the later ones were.
        {"every batch fails",
         {std::unexpected(TranslationEngineError::languagesNotInstalled(lang(u"de"), lang(u"en"))),
          std::unexpected(TranslationEngineError::timedOut())},
         {},
         {u"error: Batch from de failed: languages not installed (de → en)"_s,
          u"error: Batch from es failed: timed out"_s, u"error: Run failed: "_s + notDownloaded},
         QString(),
         notDownloaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness run;
        toTranslating(run, threeLanguages);
        answerBatches(run, c.answers);

        const QStringList events = run.recorder.take();
        EXPECT_EQ(lines(events, u"error: "), c.errors);
        EXPECT_EQ(lines(events, u"log: Translated"),
                  c.translatedLine.isEmpty() ? QStringList{} : QStringList{c.translatedLine});
        EXPECT_EQ(run.engine->calls[0].texts, QStringList{german});
        EXPECT_EQ(run.engine->calls[1].texts, QStringList{spanish});
        EXPECT_EQ(run.engine->calls[1].source, lang(u"es"));
        EXPECT_EQ(paintedTexts(run), c.painted);
        EXPECT_FALSE(run.coordinator->hasCurrentRun());
        // The bar names the source with the most text, whatever became of its batch.
        ASSERT_TRUE(run.bar->shown);
        EXPECT_EQ(run.bar->shown->source(), lang(u"de"));
        if (c.failure) {
            EXPECT_EQ(run.coordinator->state(), CaptureState::error(*c.failure));
            EXPECT_FALSE(run.hotkeys->keys.isLive(Slot::copy));
            EXPECT_TRUE(lines(events, u"log: Timing").isEmpty());
            continue;
        }
        EXPECT_EQ(run.state(), Kind::showingResult);
        EXPECT_EQ(lines(events, u"log: Timing").size(), 1);
        // Ctrl+C copies what each paragraph shows: its translation, or its recognised text.
        ASSERT_TRUE(run.press(Slot::copy));
        QStringList shown = threeLanguages;
        for (const auto& block : run.coordinator->resultOverlay()->blocks())
            shown[block.id] = *block.text;
        EXPECT_EQ(run.clipboard->copied, QStringList{shown.join(u"\n\n"_s)});
        EXPECT_EQ(run.recorder.take(), QStringList{u"log: Copied 3 blocks"_s});
        // The history holds the translated paragraphs only.
        ASSERT_EQ(run.history->records().size(), 1);
        EXPECT_EQ(run.history->records()[0].original.count(u"\n\n"_s), qsizetype(c.painted.size() - 1));
    }
}

TEST(RunResultsTest, EachTranslationErrorEndsInItsTextAndReason)
{
    // Only a failure that may pass by itself asks the user to try again; one that needs a pack or a
    // mended program says what to do instead.
    struct Case
    {
        TranslationEngineError error;
        QString title;
        QString detail;
        bool retryMayHelp;
        Reason reason;
        std::optional<QString> button;
        QString logged;
    };
    const QString brokenProgram =
        u"Apertium’s programs for deu-eng stopped as they started (lt-proc: Permission denied). Reinstall Apertium."_s;
    const Case cases[] = {
        {TranslationEngineError::languagesNotInstalled(lang(u"de"), lang(u"en")),
         u"German → English is not downloaded yet"_s, u"Download it once and translation works offline from then on."_s,
         false, Reason::notDownloaded, u"Download German → English"_s, u"languages not installed (de → en)"_s},
        {TranslationEngineError::unsupportedLanguagePair(lang(u"de"), lang(u"en")),
         u"Can’t translate German to English"_s, u"The installed translator does not support this language pair."_s,
         false, Reason::unsupportedPair, std::nullopt, u"unsupported language pair (de → en)"_s},
        {TranslationEngineError::translatorUnusable(brokenProgram), u"Translation failed"_s, brokenProgram, false,
         Reason::translationFailed, std::nullopt, u"translator unusable: "_s + brokenProgram},
        {TranslationEngineError::failed(u"apertium exited"_s), u"Translation failed"_s, u"Please try again."_s, true,
         Reason::translationFailed, std::nullopt, u"failed: apertium exited"_s},
        {TranslationEngineError::timedOut(), u"Translation took too long"_s, u"Please try again."_s, true,
         Reason::timedOut, std::nullopt, u"timed out"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        RunHarness run;
        toTranslating(run, {german});
        run.recorder.take();
        answerBatches(run, {std::unexpected(c.error)});

        const QString message = c.title + u'\n' + c.detail;
        EXPECT_EQ(run.coordinator->state(), CaptureState::error(message));
        EXPECT_EQ(message.endsWith(u"Please try again."_s), c.retryMayHelp);
        EXPECT_EQ(EventRecorder::withoutSignposts(run.recorder.take()),
                  (QStringList{u"error: Batch from de failed: "_s + c.logged, u"error: Run failed: "_s + message,
                               u"statusPanel.show error(%1) on 1"_s.arg(c.title), // its first line
                               u"log: Capture state: translating → error(%1)"_s.arg(message), u"panel.show"_s,
                               u"bar.show"_s}));
        EXPECT_EQ(run.analytics->events,
                  std::vector{AnalyticsEvent::translationFailed(AnalyticsEvent::Trigger::area, c.reason)});
        // The panel opens with the two lines although the panel setting is off.
        ASSERT_TRUE(run.panel->shown);
        EXPECT_EQ(run.panel->shown->content(), Content::message(c.title, c.detail));
        if (c.button)
            EXPECT_EQ(run.panel->shown->messageAction(),
                      (TranslationPanelViewModel::MessageAction{*c.button, u"Downloading…"_s, false}));
        else
            EXPECT_FALSE(run.panel->shown->messageAction());
        // The overlay stays, emptied; the language bar shows the source.
        ASSERT_TRUE(run.coordinator->resultOverlay());
        EXPECT_TRUE(run.coordinator->resultOverlay()->blocks().isEmpty());
        ASSERT_TRUE(run.bar->shown);
        EXPECT_EQ(run.bar->shown->source(), lang(u"de"));
        EXPECT_FALSE(run.coordinator->activeSelection()->workingIndicatorRect());
        EXPECT_TRUE(run.history->records().isEmpty());
    }
}

TEST(RunResultsTest, TextAlreadyInTheTargetIsNothingToTranslateButStillCopies)
{
    RunHarness run;
    // Without a batch, the page's guess names the source.
    run.languageIdentification->guesses[english + u"\n12:30"_s] = {lang(u"en"), 0.9};
    readParagraphs(run, {english, u"12:30"_s});
    ASSERT_TRUE(run.reach(Kind::showingResult));

    EXPECT_EQ(run.state(), Kind::showingResult);
    EXPECT_TRUE(run.engine->calls.empty());
    ASSERT_TRUE(run.panel->shown);
    EXPECT_EQ(run.panel->shown->content(),
              Content::message(u"Nothing to translate"_s, u"The selected text is already in English."_s));
    EXPECT_EQ(run.analytics->events,
              std::vector{translationEvent(AnalyticsEvent::Trigger::area, AnalyticsEvent::Outcome::nothingToTranslate,
                                           {u"en"_s}, u"en"_s, 2)});
    EXPECT_TRUE(run.history->records().isEmpty());
    EXPECT_TRUE(run.coordinator->resultOverlay()->blocks().isEmpty());
    EXPECT_FALSE(run.coordinator->activeSelection()->peekButtonRect());
    EXPECT_FALSE(run.coordinator->resultHasTranslations());
    ASSERT_TRUE(run.bar->shown);
    EXPECT_EQ(run.bar->shown->source(), lang(u"en"));
    ASSERT_TRUE(run.press(Slot::copy));
    EXPECT_EQ(run.clipboard->copied, QStringList{english + u"\n\n12:30"_s});
}

// A line read too unsure to be painted over stays as it is on screen, but Ctrl+C copies every
// recognised line: it comes among the paragraphs where it stands, in its column.
TEST(RunResultsTest, CopyTakesTheLinesLeftUnreadWhereTheyStand)
{
    RunHarness run;
    run.languageIdentification->guesses[german] = {lang(u"de"), 0.95};
    run.languageIdentification->guesses[english] = {lang(u"en"), 0.95};
    run.toRecognizing(Rect(20, 170, 400, 200));
    run.read({
        TextLine{german, Rect(10, 10, 150, 24), 0.9f},
        TextLine{u"-a, --all"_s, Rect(10, 70, 150, 24), 0.3f},
        TextLine{english, Rect(10, 130, 150, 24), 0.9f},
        TextLine{u"\u2014 \u2014"_s, Rect(10, 160, 150, 24), 0.2f}, // a border's marks: nothing to copy
        TextLine{u"--help"_s, Rect(200, 10, 150, 24), 0.4f},        // atop the second column
        TextLine{spanish, Rect(200, 70, 150, 24), 0.9f},
    });
    ASSERT_TRUE(run.reach(Kind::translating));
    run.settle();
    ASSERT_EQ(run.coordinator->runContext()->blocks.size(), 3);
    answerBatches(run, {QStringList{u"Good morning all"_s}, QStringList{u"Good day to all"_s}});
    ASSERT_EQ(run.state(), Kind::showingResult);

    ASSERT_TRUE(run.press(Slot::copy));
    // The paragraphs come in the grouping's order (column by column here, their rows not lining up):
    // the unread lines are put after the last paragraph above them in their column, or before the
    // first one below.
    EXPECT_EQ(run.clipboard->copied,
              QStringList{u"Good morning all\n\n-a, --all\n\n"_s + english + u"\n\n--help\n\nGood day to all"_s});
}

// A label too short to tell its language goes to one this machine translates into the target, and a
// result that only repeats text of no language found is not said to be in the target already.
TEST(RunResultsTest, ALabelGoesWhereItCanBeTranslatedAndNoLanguageIsNotTheTarget)
{
    {
        RunHarness run;
        run.translator->supported = {lang(u"en"), lang(u"es"), lang(u"gn")};
        run.packs->installed = {u"es>en"_s};
        run.packs->unsupported = {u"gn>en"_s};
        // As sure as the recogniser is of two words.
        run.languageIdentification->guesses[u"Guardar cambios"_s] = {lang(u"gn"), 0.25};
        readParagraphs(run, {u"Guardar cambios"_s});
        ASSERT_TRUE(run.reach(Kind::translating));
        run.settle();
        ASSERT_EQ(run.engine->calls.size(), 1);
        EXPECT_EQ(run.engine->calls[0].source, lang(u"es"));
        run.engine->calls[0].answer.complete(QStringList{u"Save changes"_s});
        ASSERT_TRUE(run.reach(Kind::showingResult));
    }

    // "OK" is in no language: translated from English into Spanish it only comes back as it was.
    RunHarness run;
    run.settings->stored.targetLanguage = lang(u"es");
    run.translator->supported = {lang(u"en"), lang(u"es")};
    run.packs->installed = {u"en>es"_s};
    readParagraphs(run, {u"OK"_s});
    ASSERT_TRUE(run.reach(Kind::translating));
    run.settle();
    ASSERT_EQ(run.engine->calls.size(), 1);
    EXPECT_EQ(run.engine->calls[0].source, lang(u"en"));
    run.engine->calls[0].answer.complete(QStringList{u"OK"_s});
    ASSERT_TRUE(run.reach(Kind::showingResult));
    ASSERT_TRUE(run.panel->shown);
    EXPECT_EQ(run.panel->shown->content(),
              Content::message(u"Nothing to translate"_s, u"The selected text reads the same in Spanish."_s));
}

// A page of Russian into English, which nothing here translates, beside a pager's prompt planned as
// Spanish:
// the Russian batch is not sent, and whatever the prompt's batch gives, the run says that Russian
// cannot be translated rather than that nothing needed it.
TEST(RunResultsTest, TextThatCannotBeTranslatedFailsWhateverAStrayLineBesideItGave)
{
    const QString russian = u"\u042D\u0442\u043E \u0434\u043B\u0438\u043D\u043D\u044B\u0439 "
                            u"\u0430\u0431\u0437\u0430\u0446 \u0442\u0435\u043A\u0441\u0442\u0430 "
                            u"\u043D\u0430 \u0441\u0442\u0440\u0430\u043D\u0438\u0446\u0435."_s;
    const QString prompt = u"Manual pagina ls(1) linea 1"_s;
    for (const QString& answer : {prompt, u"Manual page ls(1) line 1"_s}) {
        SCOPED_TRACE(answer.toStdString());
        RunHarness run;
        run.translator->supported = {lang(u"en"), lang(u"es"), lang(u"ru")};
        run.packs->installed = {u"es>en"_s};
        run.packs->unsupported = {u"ru>en"_s};
        run.languageIdentification->guesses[russian] = {lang(u"ru"), 0.95};
        run.languageIdentification->guesses[prompt] = {lang(u"es"), 0.4};
        readParagraphs(run, {russian, russian, russian, russian, prompt});
        ASSERT_TRUE(run.reach(Kind::translating));
        run.settle();
        ASSERT_EQ(run.engine->calls.size(), 1);
        EXPECT_EQ(run.engine->calls[0].source, lang(u"es"));
        run.engine->calls[0].answer.complete(QStringList{answer});
        const QString message =
            u"Can\u2019t translate Russian to English\nThe installed translator does not support this language pair."_s;
        ASSERT_TRUE(run.reach(Kind::error));
        EXPECT_EQ(run.coordinator->state(), CaptureState::error(message));
        EXPECT_EQ(run.engine->calls.size(), 1);
    }
}

TEST(RunResultsTest, CopyWithThePanelOpenConfirmsItAndCountsTheEvent)
{
    RunHarness run;
    run.settings->stored.showsTranslationPanel = true;
    toTranslating(run, threeLanguages);
    answerBatches(run, {QStringList{u"Good morning all"_s}, QStringList{u"Good day to all"_s}});
    ASSERT_EQ(run.state(), Kind::showingResult);
    const auto panel = run.coordinator->panel();
    ASSERT_TRUE(panel);
    // Every paragraph is listed, the original only beside the translated ones.
    EXPECT_EQ(
        panel->content(),
        Content::items({{0, u"Good morning all"_s, german}, {1, u"Good day to all"_s, spanish}, {2, english, {}}}));
    run.analytics->events.clear();

    ASSERT_TRUE(run.press(Slot::copy));
    EXPECT_EQ(run.clipboard->copied, QStringList{u"Good morning all\n\nGood day to all\n\n"_s + english});
    EXPECT_EQ(run.analytics->events, std::vector{AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::copy)});
    EXPECT_TRUE(panel->showsCopied());
    run.clock->advance(1500ms);
    run.settle();
    EXPECT_FALSE(panel->showsCopied());
}

// A result of the three paragraphs into English, German and Spanish translated.
void toTranslatedResult(RunHarness& run)
{
    toTranslating(run, threeLanguages);
    answerBatches(run, {QStringList{u"Good morning all"_s}, QStringList{u"Good day to all"_s}});
    ASSERT_EQ(run.state(), Kind::showingResult);
}

TEST(RunResultsTest, AnotherTargetTranslatesTheSameParagraphsAgainWithoutANewCapture)
{
    RunHarness run;
    run.settings->stored.showsTranslationPanel = true;
    toTranslatedResult(run);
    const auto bar = run.coordinator->languageBar();
    ASSERT_TRUE(bar);
    const auto overlay = run.coordinator->resultOverlay();
    const auto context = *run.coordinator->runContext();
    const auto ocrCalls = run.ocr->calls.size();
    run.analytics->events.clear();
    run.recorder.take();

    // A downloaded language picked in the bar.
    bar->select(LanguageChoice{lang(u"es"), u"Spanish"_s, true});
    run.settle();

    EXPECT_EQ(EventRecorder::withoutSignposts(run.recorder.take()),
              (QStringList{u"settings.load"_s, u"settings.save"_s, u"log: Target language changed to es"_s,
                           u"keys.removeCopy"_s, u"statusPanel.show working(Translating…) on 1"_s,
                           u"log: Capture state: showingResult → translating"_s, u"engine.translate de → es"_s}));
    EXPECT_EQ(run.analytics->events,
              std::vector{AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::languageChanged)});
    EXPECT_EQ(run.settings->stored.targetLanguage, lang(u"es"));
    EXPECT_EQ(run.coordinator->settings().targetLanguage, lang(u"es"));
    EXPECT_EQ(run.coordinator->runTrigger(), AnalyticsEvent::Trigger::retranslate);
    // While it works: everything shimmers, the badge shows, Ctrl+C does nothing, the bar works.
    EXPECT_EQ(overlay->blocks(), overlay->placeholders());
    EXPECT_TRUE(run.coordinator->activeSelection()->workingIndicatorRect());
    EXPECT_EQ(run.coordinator->panel()->content(), Content::progress(u"Translating…"_s));
    EXPECT_FALSE(run.press(Slot::copy));
    EXPECT_TRUE(bar->isWorking());

    // Spanish is now the target and stays; English goes into Spanish as a second batch.
    run.engine->calls[2].answer.complete(QStringList{u"Buenos días a todos juntos"_s});
    run.settle();
    ASSERT_EQ(run.engine->calls.size(), 4u);
    EXPECT_EQ(run.engine->calls[3].source, lang(u"en"));
    run.engine->calls[3].answer.complete(QStringList{u"Buenos días a todo el mundo"_s});
    run.settle();

    ASSERT_EQ(run.state(), Kind::showingResult);
    EXPECT_EQ(paintedTexts(run),
              (QStringList{u"0: Buenos días a todos juntos"_s, u"2: Buenos días a todo el mundo"_s}));
    // Nothing was captured or read again, and the same overlay, paragraphs and bar stay.
    EXPECT_EQ(run.ocr->calls.size(), ocrCalls);
    EXPECT_TRUE(run.capture->regionCalls.empty());
    EXPECT_EQ(run.coordinator->resultOverlay(), overlay);
    EXPECT_EQ(run.coordinator->runContext()->blocks, context.blocks);
    EXPECT_EQ(run.coordinator->languageBar(), bar);
    EXPECT_EQ(run.bar->shows, 1);
    EXPECT_FALSE(bar->isWorking());
    EXPECT_FALSE(run.coordinator->hasCurrentRun());
    EXPECT_EQ(run.analytics->events[1],
              translationEvent(AnalyticsEvent::Trigger::retranslate, AnalyticsEvent::Outcome::translated, {u"de"_s},
                               u"es"_s, 3));
    EXPECT_EQ(run.history->records().size(), 2);
    ASSERT_TRUE(run.press(Slot::copy));
    EXPECT_EQ(run.clipboard->copied.last(),
              u"Buenos días a todos juntos\n\n"_s + spanish + u"\n\nBuenos días a todo el mundo"_s);
    // No new timing line: the retranslation has none.
    EXPECT_TRUE(lines(run.recorder.take(), u"log: Timing").isEmpty());
}

TEST(RunResultsTest, TheSameTargetAgainTranslatesAgainWithoutALanguageChangeEvent)
{
    RunHarness run;
    toTranslatedResult(run);
    run.analytics->events.clear();

    run.coordinator->chooseTarget(lang(u"en"));
    run.settle();
    ASSERT_EQ(run.engine->calls.size(), 3u);
    run.engine->calls[2].answer.complete(QStringList{u"Good morning, all"_s});
    run.settle();
    run.engine->calls[3].answer.complete(QStringList{u"Good day, all"_s});
    run.settle();

    ASSERT_EQ(run.state(), Kind::showingResult);
    EXPECT_EQ(run.analytics->events,
              std::vector{translationEvent(AnalyticsEvent::Trigger::retranslate, AnalyticsEvent::Outcome::translated,
                                           {u"de"_s}, u"en"_s, 3)});
}

TEST(RunResultsTest, AFailedTranslationCanBeTranslatedIntoAnotherTarget)
{
    RunHarness run;
    toTranslating(run, {german});
    answerBatches(run, {std::unexpected(TranslationEngineError::languagesNotInstalled(lang(u"de"), lang(u"en")))});
    ASSERT_EQ(run.state(), Kind::error);
    const auto overlay = run.coordinator->resultOverlay();
    EXPECT_TRUE(overlay->blocks().isEmpty());

    run.coordinator->chooseTarget(lang(u"es"));
    run.settle();
    EXPECT_EQ(run.state(), Kind::translating);
    EXPECT_EQ(overlay->blocks(), overlay->placeholders());
    EXPECT_EQ(run.panel->shown->content(), Content::progress(u"Translating…"_s));
    EXPECT_FALSE(run.panel->shown->messageAction());
    ASSERT_EQ(run.engine->calls.size(), 2u);
    EXPECT_EQ(run.engine->calls[1].target, lang(u"es"));

    // Failing again: the error with its button again, the bar no longer working.
    run.engine->calls[1].answer.complete(
        std::unexpected(TranslationEngineError::languagesNotInstalled(lang(u"de"), lang(u"es"))));
    run.settle();
    EXPECT_EQ(run.coordinator->state(),
              CaptureState::error(u"German → Spanish is not downloaded yet\nDownload it once and translation works "
                                  u"offline from then on."_s));
    EXPECT_EQ(run.panel->shown->messageAction()->title, u"Download German → Spanish"_s);
    EXPECT_FALSE(run.coordinator->languageBar()->isWorking());
    EXPECT_TRUE(overlay->blocks().isEmpty());
    EXPECT_EQ(run.analytics->events.back(),
              AnalyticsEvent::translationFailed(AnalyticsEvent::Trigger::retranslate, Reason::notDownloaded));
}

TEST(RunResultsTest, WithoutAKeptRunATargetChangeDoesNothing)
{
    RunHarness run;
    run.toRecognizing();
    run.failReading();
    run.settle();
    ASSERT_EQ(run.state(), Kind::error);
    run.recorder.take();
    const auto events = run.analytics->events;

    run.coordinator->chooseTarget(lang(u"es"));
    run.settle();
    EXPECT_EQ(run.recorder.take(), QStringList{});
    EXPECT_EQ(run.analytics->events, events);
    EXPECT_EQ(run.state(), Kind::error);
    EXPECT_FALSE(run.coordinator->languageBar());
}

TEST(RunResultsTest, TheDownloadButtonDownloadsInTheBarAndAFailureShowsInThePanel)
{
    RunHarness run;
    run.translator->supported = {lang(u"de"), lang(u"en")};
    toTranslating(run, {german});
    answerBatches(run, {std::unexpected(TranslationEngineError::languagesNotInstalled(lang(u"de"), lang(u"en")))});
    const auto panel = run.panel->shown;
    const auto bar = run.coordinator->languageBar();
    ASSERT_TRUE(panel && bar);

    panel->pressMessageAction();
    EXPECT_TRUE(panel->messageAction()->isWorking);
    EXPECT_EQ(bar->downloadTarget(), lang(u"en"));
    EXPECT_EQ(bar->downloadSource(), lang(u"de"));
    EXPECT_TRUE(bar->isWorking());

    run.settle();
    ASSERT_EQ(run.translator->preparations.size(), 1u);
    run.translator->preparations[0]->outcome.complete(
        std::unexpected(platform::TranslationError{platform::TranslationError::Kind::failed, u"no network"_s}));
    for (int i = 0; i < 40 && !bar->errorText(); ++i) {
        run.settle();
        run.clock->advance(100ms);
    }
    ASSERT_TRUE(bar->errorText());
    // The title stays; the bar's text becomes the detail and the button stops working.
    EXPECT_EQ(panel->content(), Content::message(u"German → English is not downloaded yet"_s, *bar->errorText()));
    EXPECT_FALSE(panel->messageAction()->isWorking);
    EXPECT_EQ(run.state(), Kind::error);
}

TEST(RunResultsTest, EscWhileABatchIsAwaitedStopsItAndSendsNoFurtherBatch)
{
    RunHarness run;
    toTranslating(run, threeLanguages);
    ASSERT_EQ(run.engine->calls.size(), 1u);
    ASSERT_TRUE(run.press(Slot::cancel));
    EXPECT_TRUE(run.engine->calls[0].token.stop_requested());
    const auto analytics = run.analytics->events.size();
    run.recorder.take();

    // The stopped translator ends with an error; nothing follows from it.
    run.engine->calls[0].answer.complete(std::unexpected(TranslationEngineError::failed(u"stopped"_s)));
    run.settle();
    EXPECT_EQ(run.engine->calls.size(), 1u);
    EXPECT_EQ(EventRecorder::withoutSignposts(run.recorder.take()), QStringList{});
    EXPECT_EQ(run.analytics->events.size(), analytics);
    EXPECT_EQ(run.state(), Kind::idle);
}

} // namespace
} // namespace korvane
