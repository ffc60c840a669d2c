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

// A region run on display 1 whose paragraphs read `texts`, one line each and well apart, up to its
// first batch.
void toTranslating(RunHarness& run, const QStringList& texts)
{
    run.languageIdentification->guesses[german] = {lang(u"de"), 0.95};
    run.languageIdentification->guesses[spanish] = {lang(u"es"), 0.95};
    run.languageIdentification->guesses[english] = {lang(u"en"), 0.95};
    run.toRecognizing(Rect(20, 170, 200, 100));
    QList<TextLine> lines;
    for (qsizetype i = 0; i < texts.size(); ++i)
        lines << TextLine{texts[i], Rect(10, 10 + 60 * double(i), 300, 24), 0.9f};
    run.read(lines);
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

AnalyticsEvent translationEvent(AnalyticsEvent::Trigger trigger, AnalyticsEvent::Outcome outcome,
                                QStringList sources, QString target, qsizetype blocks)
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
        {"every batch translated", {goodMorning, goodDay}, {u"0: Good morning all"_s, u"1: Good day to all"_s}, {},
         u"log: Translated 2 of 3 blocks in 2 batches from de, es"_s, std::nullopt},
        {"the second batch fails", {goodMorning, std::unexpected(TranslationEngineError::timedOut())},
         {u"0: Good morning all"_s}, {u"error: Batch from es failed: timed out"_s},
         u"log: Translated 1 of 3 blocks in 2 batches from de, es"_s, std::nullopt},
        // The later batch's translation stays with its own paragraph.
        {"the first batch fails", {std::unexpected(TranslationEngineError::failed(u"pipe closed"_s)), goodDay},
         {u"1: Good day to all"_s}, {u"error: Batch from de failed: failed: pipe closed"_s},
         u"log: Translated 1 of 3 blocks in 2 batches from de, es"_s, std::nullopt},
        // The first error names the failure, whatever the later ones were.
        {"every batch fails",
         {std::unexpected(TranslationEngineError::languagesNotInstalled(lang(u"de"), lang(u"en"))),
          std::unexpected(TranslationEngineError::timedOut())},
         {},
         {u"error: Batch from de failed: languages not installed (de → en)"_s,
          u"error: Batch from es failed: timed out"_s, u"error: Run failed: "_s + notDownloaded},
         QString(), notDownloaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness run;
        toTranslating(run, threeLanguages);
        answerBatches(run, c.answers);

        const QStringList events = run.recorder.take();
        EXPECT_EQ(lines(events, u"error: "), c.errors);
        EXPECT_EQ(lines(events, u"log: Translated"), c.translatedLine.isEmpty() ? QStringList{} : QStringList{c.translatedLine});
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
    struct Case
    {
        TranslationEngineError error;
        QString title;
        QString detail;
        Reason reason;
        std::optional<QString> button;
        QString logged;
    };
    const Case cases[] = {
        {TranslationEngineError::languagesNotInstalled(lang(u"de"), lang(u"en")), u"German → English is not downloaded yet"_s,
         u"Download it once and translation works offline from then on."_s, Reason::notDownloaded,
         u"Download German → English"_s, u"languages not installed (de → en)"_s},
        {TranslationEngineError::unsupportedLanguagePair(lang(u"de"), lang(u"en")), u"Can’t translate German to English"_s,
         u"The installed translator does not support this language pair."_s, Reason::unsupportedPair, std::nullopt,
         u"unsupported language pair (de → en)"_s},
        {TranslationEngineError::failed(u"apertium exited"_s), u"Translation failed"_s, u"Please try again."_s,
         Reason::translationFailed, std::nullopt, u"failed: apertium exited"_s},
        {TranslationEngineError::timedOut(), u"Translation took too long"_s, u"Please try again."_s, Reason::timedOut,
         std::nullopt, u"timed out"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        RunHarness run;
        toTranslating(run, {german});
        run.recorder.take();
        answerBatches(run, {std::unexpected(c.error)});

        const QString message = c.title + u'\n' + c.detail;
        EXPECT_EQ(run.coordinator->state(), CaptureState::error(message));
        EXPECT_EQ(EventRecorder::withoutSignposts(run.recorder.take()),
                  (QStringList{u"error: Batch from de failed: "_s + c.logged, u"error: Run failed: "_s + message,
                               u"notch.show error(%1) on 1"_s.arg(c.title), // its first line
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

} // namespace
} // namespace korvane
