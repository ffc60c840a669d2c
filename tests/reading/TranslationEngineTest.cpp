/*
 * Drives the translation engine with a scripted translator and a clock moved by hand, so retries
 * and timeouts pass without real waiting. The same translator stands behind the pack service, the
 * direct sessions and the task host, so its counters see requests from every route. A test starts
 * a call, which runs until it has to wait, then completes the translator's answer or advances the
 * clock. Processing events lets continuations run, after which the outcome can be read. Captured
 * log messages tell whether the task host was used.
 */
#include "support/QtPrinting.h"
#include "reading/LiveTranslationEngine.h"

#include "fakes/FakeSessionDeliverer.h"
#include "fakes/FakeTranslator.h"
#include "reading/LiveLanguagePackService.h"
#include "reading/TranslationSessionDeliverer.h"
#include "support/ManualClockTesting.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using korvane::testing::advanceUntil;
using korvane::testing::FakeSessionDeliverer;
using korvane::testing::FakeTranslator;
using korvane::testing::processEvents;
using korvane::testing::start;
using platform::Duration;
using platform::Language;
using Kind = platform::TranslationError::Kind;

namespace korvane {

// Readable outcomes in failure messages (found through the error type's namespace).
void PrintTo(const std::expected<QStringList, TranslationEngineError>& outcome, std::ostream* out)
{
    if (outcome) {
        PrintTo(*outcome, out);
        return;
    }
    const TranslationEngineError& e = outcome.error();
    // Indexed by the error kind's number, so the order must match the enum's, and a new kind needs
    // its name added here.
    const char* kinds[] = {"languagesNotInstalled", "unsupportedLanguagePair", "failed", "timedOut",
                           "translatorUnusable"};
    *out << kinds[int(e.kind)] << '(' << e.source.identifier().toStdString() << ", "
         << e.target.identifier().toStdString() << ", \"" << e.message.toStdString() << "\")";
}

} // namespace korvane

namespace {

const Language en = Language::fromIdentifier(u"en");
const Language es = Language::fromIdentifier(u"es");

using Outcome = std::expected<QStringList, TranslationEngineError>;

// Members are constructed in the order they are declared. The clock and the translator must stay
// above the pack service and the host, which receive them while being constructed.
class LiveTranslationEngineTest : public ::testing::Test
{
protected:
    platform::LogCapture logs;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    // Scripts the answers and records the calls. A call for which no answer is queued stays open
    // until a test completes it.
    std::shared_ptr<FakeTranslator> translator = std::make_shared<FakeTranslator>();
    // With an empty list of recheck delays, a pack that is not installed is reported at once,
    // without moving the clock.
    std::shared_ptr<LanguagePackService> packs =
        std::make_shared<LiveLanguagePackService>(QList<Duration>{}, translator, clock);
    std::shared_ptr<TranslationTaskHost> host =
        std::make_shared<TranslationTaskHost>(clock, TranslationSessionDeliverer::factory(translator));
    // The stop source behind every translate() call. Once stopped it stays stopped, so a test that
    // goes on after a cancellation has to assign a new one.
    std::stop_source caller;

    // Ends whatever a test left running, so nothing stays suspended.
    void TearDown() override
    {
        // The stop comes first, then the answers: a run that was told to stop still waits for its
        // attempt to end.
        caller.request_stop();
        processEvents();
        for (const auto& call : translator->calls)
            call->answer.complete(FakeTranslator::failure(Kind::cancelled));
        // A minute exceeds the engine's 15 seconds and the warm-up's five, so timers still pending
        // for either come due.
        clock->advance(std::chrono::minutes(1));
        processEvents();
    }

    // Built anew from the current members, so a test can replace the host or the pack service and
    // have its next call use it.
    LiveTranslationEngine engine(bool forceTranslationTaskHost = false) const
    {
        return LiveTranslationEngine(packs, host, forceTranslationTaskHost, 15s, translator, clock);
    }

    // Starts a translation into Spanish and returns a slot that stays empty until the call ends.
    // An empty slot therefore means still running, while a failure is a filled slot holding an
    // error. Reading the outcome takes two dereferences, one for the pointer and one for the
    // optional.
    std::shared_ptr<std::optional<Outcome>> translate(QStringList texts, std::optional<Language> source = en,
                                                      bool forceTranslationTaskHost = false)
    {
        return start(
            engine(forceTranslationTaskHost).translate(std::move(texts), std::move(source), es, caller.get_token()));
    }

    // Counts the sessions asked of the task host by the wording of its log message, so rewording
    // that message breaks the count. Clearing the logs restarts it.
    int hostJobs() const
    {
        return int(logs.messages(platform::defaultLogSubsystem() + u".TranslationTaskHost"_s)
                       .filter(u"requesting a session"_s)
                       .size());
    }
};

platform::TranslationResponse response(std::optional<QString> identifier, QString text)
{
    return {std::move(identifier), std::move(text)};
}

} // namespace

TEST_F(LiveTranslationEngineTest, NeedsTextsAndASourceBeforeAskingTheTranslator)
{
    // No texts succeed with an empty list even though the source is missing too, so the check for
    // texts has to come before the check for a source.
    auto nothing = translate({}, std::nullopt);
    ASSERT_TRUE(nothing->has_value());
    EXPECT_EQ(**nothing, QStringList{});

    auto noSource = translate({u"Hallo"_s}, std::nullopt);
    ASSERT_TRUE(noSource->has_value());
    EXPECT_EQ(**noSource, std::unexpected(TranslationEngineError::failed(u"A source language is required."_s)));

    // Both calls ended before the translator was asked anything, even about the pair's status.
    EXPECT_EQ(translator->statusQueries, 0);
    EXPECT_TRUE(translator->calls.empty());
}

TEST_F(LiveTranslationEngineTest, RefusesAPairWhosePackIsMissingOrUnsupported)
{
    using Availability = platform::LanguageAvailabilityStatus;
    // The first call reads its status and ends inside translate(), so replacing the status
    // afterwards affects the second call alone.
    translator->statuses = {Availability::supported};
    auto missing = translate({u"Hello"_s});
    translator->statuses = {Availability::unsupported};
    auto unsupported = translate({u"Hello"_s});

    EXPECT_EQ(**missing, std::unexpected(TranslationEngineError::languagesNotInstalled(en, es)));
    EXPECT_EQ(**unsupported, std::unexpected(TranslationEngineError::unsupportedLanguagePair(en, es)));
    EXPECT_TRUE(translator->calls.empty());
}

TEST_F(LiveTranslationEngineTest, PutsTheAnswersBackInInputOrderByTheirIdentifiers)
{
    struct Case
    {
        const char* name;
        qsizetype texts;
        QList<platform::TranslationResponse> responses;
        Outcome expected;
    };
    const QString x = u"ignored"_s;
    // An identifier is read as a whole number naming the slot: "+1" fills slot 1 and "-0" slot 0.
    // Spaces, trailing letters, decimals, non-ASCII digits and numbers too large to hold name no
    // slot. What decides success is whether every slot is filled, not how many answers came. The
    // message counts the answers received, so two answers for slot 0 give "2 of 2" although slot 1
    // is empty.
    const Case cases[] = {
        {"any order",
         3,
         {response(u"2"_s, u"c"_s), response(u"0"_s, u"a"_s), response(u"1"_s, u"b"_s)},
         QStringList{u"a"_s, u"b"_s, u"c"_s}},
        {"signed identifiers", 2, {response(u"+1"_s, u"b"_s), response(u"-0"_s, u"a"_s)}, QStringList{u"a"_s, u"b"_s}},
        {"a later answer for a slot replaces the earlier",
         2,
         {response(u"0"_s, u"a"_s), response(u"1"_s, u"b"_s), response(u"0"_s, u"A"_s)},
         QStringList{u"A"_s, u"b"_s}},
        {"extra answers out of range",
         2,
         {response(u"0"_s, u"a"_s), response(u"1"_s, u"b"_s), response(u"2"_s, x), response(u"-1"_s, x)},
         QStringList{u"a"_s, u"b"_s}},
        {"a duplicate leaves a slot empty",
         2,
         {response(u"0"_s, u"a"_s), response(u"0"_s, u"a"_s)},
         std::unexpected(TranslationEngineError::failed(u"The translator returned 2 of 2 texts."_s))},
        {"unreadable identifiers",
         2,
         {response(u"0"_s, u"a"_s), response(u" 1"_s, x), response(u"1a"_s, x), response(u"+"_s, x),
          response(u"+-1"_s, x), response(u"1.0"_s, x), response(u"\u0661"_s, x), response(std::nullopt, x),
          response(u"99999999999999999999"_s, x)},
         std::unexpected(TranslationEngineError::failed(u"The translator returned 9 of 2 texts."_s))},
        {"no answers",
         1,
         {},
         std::unexpected(TranslationEngineError::failed(u"The translator returned 0 of 1 texts."_s))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList texts;
        for (qsizetype i = 0; i < c.texts; ++i)
            texts << u"text %1"_s.arg(i);
        // Drops the previous case's call, so that index 0 below is this case's.
        translator->calls.clear();
        translator->queuedAnswers = {c.responses};
        auto result = translate(texts);
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ(**result, c.expected);
        ASSERT_EQ(translator->calls.size(), 1u);
        // Requests carry their position as identifier: with three texts the last one is sent as
        // "2".
        const auto& requests = translator->calls[0]->requests;
        ASSERT_EQ(requests.size(), c.texts);
        EXPECT_EQ(requests.last().sourceText, texts.last());
        EXPECT_EQ(requests.last().clientIdentifier, QString::number(c.texts - 1));
    }
}

TEST_F(LiveTranslationEngineTest, RetriesOnlyWhileAPackReportedInstalledIsStillBeingSetUp)
{
    struct Case
    {
        const char* name;
        platform::TranslatorCapabilities capabilities;
        bool forceTaskHost;
        std::vector<FakeTranslator::Answer> answers;
        Outcome expected;
        std::size_t attempts;
        // Time the manual clock has to move before the outcome arrives, which is the sum of the
        // pauses between attempts.
        Duration waited;
    };
    const auto notInstalled = FakeTranslator::failure(Kind::notInstalled, u"The pack is missing."_s);
    const auto done = FakeTranslator::inOrder({u"Hola"_s});
    const Outcome translated = QStringList{u"Hola"_s};
    // With these capabilities a missing pack is retried and finally reported as not installed.
    // With the older ones the same failure ends the call at once as a general one, carrying the
    // translator's own message.
    const platform::TranslatorCapabilities current{true, true};
    const platform::TranslatorCapabilities older{false, false};
    // Five attempts are the limit, and their four pauses add up to 2500 ms, the first being 300
    // ms. In the second case a sixth answer would succeed, so an attempt too many shows up as a
    // translation instead of an error. Failures other than a missing pack end the call on the
    // first attempt with no pause, and all three unsupported kinds become the same error for the
    // pair.
    const Case cases[] = {
        {"ready on the fifth attempt",
         current,
         false,
         {notInstalled, notInstalled, notInstalled, notInstalled, done},
         translated,
         5,
         2500ms},
        {"never ready: no sixth attempt",
         current,
         false,
         {notInstalled, notInstalled, notInstalled, notInstalled, notInstalled, done},
         std::unexpected(TranslationEngineError::languagesNotInstalled(en, es)),
         5,
         2500ms},
        {"on the task host when forced", current, true, {notInstalled, done}, translated, 2, 300ms},
        {"a translator that cannot tell is not retried",
         older,
         false,
         {notInstalled},
         std::unexpected(TranslationEngineError::failed(u"The pack is missing."_s)),
         1,
         0ms},
        {"unsupported pairing",
         current,
         false,
         {FakeTranslator::failure(Kind::unsupportedLanguagePairing)},
         std::unexpected(TranslationEngineError::unsupportedLanguagePair(en, es)),
         1,
         0ms},
        {"unsupported source",
         older,
         false,
         {FakeTranslator::failure(Kind::unsupportedSourceLanguage)},
         std::unexpected(TranslationEngineError::unsupportedLanguagePair(en, es)),
         1,
         0ms},
        {"unsupported target",
         current,
         false,
         {FakeTranslator::failure(Kind::unsupportedTargetLanguage)},
         std::unexpected(TranslationEngineError::unsupportedLanguagePair(en, es)),
         1,
         0ms},
        {"any other failure",
         current,
         false,
         {FakeTranslator::failure(Kind::failed, u"The pipeline ended."_s)},
         std::unexpected(TranslationEngineError::failed(u"The pipeline ended."_s)),
         1,
         0ms},
        {"programs that do not run",
         current,
         false,
         {FakeTranslator::failure(Kind::unusable, u"lt-proc may not be run."_s)},
         std::unexpected(TranslationEngineError::translatorUnusable(u"lt-proc may not be run."_s)),
         1,
         0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host's jobs are counted from the log, so messages of the previous case must go.
        logs.clear();
        translator->calls.clear();
        translator->capabilities_ = c.capabilities;
        // Replaces the whole queue, including an answer the previous case never used, such as the
        // sixth one above.
        translator->queuedAnswers.assign(c.answers.begin(), c.answers.end());
        auto result = translate({u"Hello"_s}, en, c.forceTaskHost);
        EXPECT_EQ(advanceUntil(*clock, result), c.waited);
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ(**result, c.expected);
        EXPECT_EQ(translator->calls.size(), c.attempts);
        // A translator without direct sessions goes through the host even when that is not forced.
        // A retry asks for a new session, so jobs and attempts are equal in number: two attempts,
        // two jobs.
        const bool viaHost = c.forceTaskHost || !c.capabilities.directSessions;
        EXPECT_EQ(hostJobs(), viaHost ? int(c.attempts) : 0);
    }
}

TEST_F(LiveTranslationEngineTest, TimesOutOnlyOnceTheAttemptHasEnded)
{
    auto result = translate({u"Hello"_s});
    ASSERT_EQ(translator->calls.size(), 1u);
    // One millisecond short of the engine's 15 seconds, so the next step lands exactly on the
    // limit.
    clock->advance(14999ms);
    EXPECT_FALSE(translator->calls[0]->token.stop_requested());
    clock->advance(1ms);
    processEvents();
    // The timeout asks the attempt to stop but does not abandon it; the caller hears nothing until
    // the attempt has really ended.
    EXPECT_TRUE(translator->calls[0]->token.stop_requested());
    EXPECT_FALSE(result->has_value()) << "the attempt is still running";

    translator->calls[0]->answer.complete(FakeTranslator::inOrder({u"Hola"_s})); // too late to count
    // The translation arrived, yet the outcome is still the timeout: once the limit has passed, a
    // late success does not replace it.
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, std::unexpected(TranslationEngineError::timedOut()));
}

TEST_F(LiveTranslationEngineTest, TimesOutWhileTheTaskHostStillWaitsForASessionAfterWithdrawingTheJob)
{
    FakeSessionDeliverer* silent = nullptr; // never hands over a session
    // Takes the place of the fixture's host before the engine is built, so the call below waits on
    // this one.
    host = std::make_shared<TranslationTaskHost>(clock, FakeSessionDeliverer::factory(&silent));
    auto result = translate({u"Hello"_s}, en, true);
    // Small steps with events processed before each one let the host's own timers fire and be set
    // again on time; a single jump of 15 seconds would not give them that chance. The last advance
    // reaches the limit with no events processed after it, which leaves the withdrawal queued for
    // the checks that follow.
    for (Duration passed = 0ms; passed < 15s; passed += 10ms) {
        processEvents();
        clock->advance(10ms);
    }
    EXPECT_FALSE(result->has_value()) << "the withdrawal has not run yet";
    EXPECT_EQ(host->model().queue().size(), 1);

    processEvents();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, std::unexpected(TranslationEngineError::timedOut()));
    // The job has left the queue and no caller is still counted as waiting, so the timeout leaves
    // nothing behind in the host.
    EXPECT_TRUE(host->model().queue().isEmpty());
    EXPECT_EQ(host->model().pendingCallers(), 0);
    // The count follows from the host's re-attach timing within 15 seconds, so changing either
    // that timing or the timeout changes it.
    EXPECT_EQ(
        logs.messages(platform::defaultLogSubsystem() + u".TranslationTaskHost"_s).filter(u"re-attaching"_s).size(), 7);
}

TEST_F(LiveTranslationEngineTest, ACancelledCallFailsOrFindsThePackNotInstalled)
{
    auto during = translate({u"Hello"_s});
    caller.request_stop();
    processEvents();
    // The translator's own "Stopped." does not reach the caller, who gets the task host's
    // cancellation text instead.
    translator->calls.at(0)->answer.complete(FakeTranslator::failure(Kind::cancelled, u"Stopped."_s));
    ASSERT_TRUE(during->has_value());
    EXPECT_EQ(**during,
              std::unexpected(
                  TranslationEngineError::failed(TranslationTaskHostModel::cancellationError().localizedDescription)));

    // A stop request cannot be taken back, so without a new source the second call would begin
    // already cancelled.
    caller = {};
    translator->statuses = {platform::LanguageAvailabilityStatus::supported};
    // A recheck after 400 ms keeps the call waiting inside the pack service. The clock does not
    // move here, so it is the stop that ends the wait, and the pack then counts as not installed.
    packs = std::make_shared<LiveLanguagePackService>(QList<Duration>{400ms}, translator, clock);
    auto whilePacksRecheck = translate({u"Hello"_s});
    caller.request_stop();
    processEvents();
    ASSERT_TRUE(whilePacksRecheck->has_value());
    EXPECT_EQ(**whilePacksRecheck, std::unexpected(TranslationEngineError::languagesNotInstalled(en, es)));
}

TEST_F(LiveTranslationEngineTest, WarmsUpOnlyADirectSessionForAnInstalledPair)
{
    using Availability = platform::LanguageAvailabilityStatus;
    struct Case
    {
        const char* name;
        platform::TranslatorCapabilities capabilities;
        bool forceTaskHost;
        Availability status;
        int statusQueries;
        std::size_t calls;
    };
    // When the route is the task host, even the status goes unasked, so that decision comes before
    // the query. With direct sessions the status is asked once, and a pair that is not installed
    // goes no further.
    const Case cases[] = {
        {"installed", {true, true}, false, Availability::installed, 1, 1},
        {"not installed", {true, true}, false, Availability::supported, 1, 0},
        {"forced onto the task host", {true, true}, true, Availability::installed, 0, 0},
        {"no direct sessions", {false, false}, false, Availability::installed, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        translator->calls.clear();
        translator->statusQueries = 0;
        translator->capabilities_ = c.capabilities;
        translator->statuses = {c.status};
        translator->queuedAnswers = {FakeTranslator::inOrder({u"Der Termin"_s})};
        // Returns a value to mark the end of a warm-up, which has no result of its own. The engine
        // is a parameter rather than a capture, because parameters live in the coroutine's frame
        // while the lambda object is gone after this statement.
        auto done = start([](LiveTranslationEngine e, std::stop_token token) -> QCoro::Task<bool> {
            co_await e.warmUp(Language::fromIdentifier(u"de"), en, token);
            co_return true;
        }(engine(c.forceTaskHost), {}));
        processEvents();
        EXPECT_TRUE(done->has_value());
        EXPECT_EQ(translator->statusQueries, c.statusQueries);
        ASSERT_EQ(translator->calls.size(), c.calls);
        // Without a call there is no first entry to look at.
        if (c.calls) {
            EXPECT_EQ(translator->calls[0]->requests.size(), 1);
            EXPECT_EQ(translator->calls[0]->requests[0].sourceText, LiveTranslationEngine::warmUpText);
        }
    }
    // The cases that make no call leave their queued answer unused.
    translator->queuedAnswers.clear();
}

TEST_F(LiveTranslationEngineTest, AWarmUpGivesUpAfterFiveSeconds)
{
    auto done = start([](LiveTranslationEngine e) -> QCoro::Task<bool> {
        co_await e.warmUp(Language::fromIdentifier(u"de"), en, {});
        co_return true;
    }(engine()));
    // No answer is queued, so the warm-up's request is still open when the clock moves.
    ASSERT_EQ(translator->calls.size(), 1u);
    // A third of the 15 seconds given to this engine, so the warm-up has a limit of its own.
    clock->advance(5s);
    processEvents();
    EXPECT_TRUE(translator->calls[0]->token.stop_requested());
    // Ends the stopped attempt; the warm-up then returns normally, with the failure not passed on.
    translator->calls[0]->answer.complete(FakeTranslator::failure(Kind::cancelled));
    EXPECT_TRUE(done->has_value());
}
