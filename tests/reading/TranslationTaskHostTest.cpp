/*
 * Drives the translation host through whole jobs with a fake translator, a fake session deliverer
 * and a hand-moved clock, and checks what callers get, what the host logs and which configurations
 * it asks for. A test queues texts with translate(), hands the host a session with deliver(), then
 * completes the recorded call in translator->calls to end the job. Nothing moves on by itself:
 * timeouts pass when the clock is advanced, and cancellations take effect when processEvents()
 * runs the main loop. The last test swaps in the deliverer that the real translator path uses, so
 * sessions come without deliver().
 */
#include "support/QtPrinting.h"
#include "reading/TranslationTaskHost.h"

#include "fakes/FakeSessionDeliverer.h"
#include "fakes/FakeTranslator.h"
#include "reading/TranslationSessionDeliverer.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using korvane::testing::FakeSessionDeliverer;
using korvane::testing::FakeTranslator;
using korvane::testing::processEvents;
using platform::Language;
using platform::TranslationError;

namespace {

const Language en = Language::fromIdentifier(u"en");
const Language es = Language::fromIdentifier(u"es");
const Language ca = Language::fromIdentifier(u"ca");

// One caller of the host: its outcome, and the host's log as it stood when the caller resumed.
struct Caller
{
    std::stop_source stop;
    // Empty until the caller resumes, then either the responses or an error; outcome() tells the
    // three states apart.
    std::optional<SessionTranslations> result;
    QStringList linesWhenResumed;
};

class TranslationTaskHostTest : public ::testing::Test
{
protected:
    platform::LogCapture logs;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::shared_ptr<FakeTranslator> translator = std::make_shared<FakeTranslator>();
    // Must stay declared before host: building the host fills this pointer through the factory,
    // and a later nullptr initializer would wipe it again.
    FakeSessionDeliverer* deliverer = nullptr;
    std::unique_ptr<TranslationTaskHost> host =
        std::make_unique<TranslationTaskHost>(clock, FakeSessionDeliverer::factory(&deliverer));
    // Keeps every caller reachable so that TearDown can stop it, even when a test drops the
    // pointer translate() returned.
    std::vector<std::shared_ptr<Caller>> callers;

    // Ends whatever a test left running, so no caller, session call or watchdog stays suspended.
    void TearDown() override
    {
        // The order matters. Stop requests are carried out on the main loop, so events run first;
        // then every session call is answered, including those a test has already answered; last,
        // a minute on the clock outlasts the 2 s watchdog and the 50 ms re-attach pause.
        for (const auto& caller : callers)
            caller->stop.request_stop();
        processEvents();
        for (const auto& call : translator->calls)
            call->answer.complete(FakeTranslator::failure(TranslationError::Kind::cancelled));
        clock->advance(std::chrono::minutes(1));
        processEvents();
    }

    TranslationTaskHostModel& model() const { return host->model(); }

    // Narrows the capture to the host's own category, so the exact comparisons and line counts
    // below aren't upset by messages logged elsewhere.
    QStringList hostLines() const { return logs.messages(platform::defaultLogSubsystem() + u".TranslationTaskHost"_s); }

    // Starts a caller and returns at once. The coroutine runs eagerly up to its first suspension,
    // so the first job's request is already logged when this returns, with no processEvents()
    // needed.
    std::shared_ptr<Caller> translate(QStringList texts, Language source, Language target)
    {
        auto caller = std::make_shared<Caller>();
        callers.push_back(caller);
        // The lambda takes everything as parameters instead of captures: parameters are copied
        // into the coroutine frame, while captures would die with the temporary lambda at the end
        // of this statement, before the coroutine resumes.
        [](TranslationTaskHostTest* test, std::shared_ptr<Caller> c,
           QCoro::Task<SessionTranslations> task) -> QCoro::Task<void> {
            c->result = co_await task;
            // Taken straight after resuming, so it shows what the host had logged before this
            // caller continued.
            c->linesWhenResumed = test->hostLines();
        }(this, caller,
                                                  host->translations(std::move(texts), std::move(source),
                                                                     std::move(target), caller->stop.get_token()));
        return caller;
    }

    void deliver(Language source, Language target)
    {
        deliverer->deliver(translator->makeSession(std::move(source), std::move(target)));
    }
};

// The answered texts, or the error's description.
QStringList outcome(const std::optional<SessionTranslations>& result)
{
    if (!result)
        return {u"(still waiting)"_s};
    if (!*result)
        return {u"error: "_s + result->error().localizedDescription};
    QStringList texts;
    for (const auto& response : **result)
        texts << response.clientIdentifier.value_or(u"-"_s) + u": "_s + response.targetText;
    return texts;
}

const QStringList cancelled{u"error: "_s + TranslationTaskHostModel::cancellationError().localizedDescription};

// Returns an optional so that it compares directly with the recorded configurations, where
// std::nullopt stands for a cleared one. The version tells apart repeated requests for one pair:
// the first has 0, the next 1.
std::optional<TranslationSessionConfiguration> configuration(Language source, Language target, quint64 version = 0)
{
    return TranslationSessionConfiguration{std::move(source), std::move(target), version};
}

} // namespace

TEST_F(TranslationTaskHostTest, RunsJobsOneAfterAnotherOnTheirOwnSessions)
{
    auto first = translate({u"Hello"_s, u"world"_s}, en, es);
    auto second = translate({u"Again"_s}, en, es);
    auto third = translate({u"Bon dia"_s}, ca, en);
    // Three jobs numbered 1 to 3 leave nextID() at 3, so it holds the last ID given out, not the
    // one to come.
    EXPECT_EQ(model().nextID(), 3);
    EXPECT_EQ(hostLines(), QStringList{u"Job 1: requesting a session"_s});
    EXPECT_EQ(model().waitingJobID(), 1);

    deliver(en, es);
    ASSERT_EQ(translator->calls.size(), 1u);
    const auto& requests = translator->calls[0]->requests;
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].sourceText, u"Hello"_s);
    // The identifier is the text's position in the caller's list, written as a string.
    EXPECT_EQ(requests[0].clientIdentifier, u"0"_s);
    EXPECT_EQ(requests[1].clientIdentifier, u"1"_s);
    EXPECT_EQ(model().runningJobID(), 1);
    EXPECT_FALSE(model().waitingJobID());

    // Job 1's whole duration, logged below as 1.5 seconds; the clock then stands still, so jobs 2
    // and 3 show 0.0.
    clock->advance(1500ms);
    translator->calls[0]->answer.complete(FakeTranslator::inOrder({u"Hola"_s, u"mundo"_s}));
    EXPECT_EQ(outcome(first->result), (QStringList{u"0: Hola"_s, u"1: mundo"_s}));
    // The three lines are job 1's request, its start and its end; a fourth would be job 2's
    // request.
    EXPECT_EQ(first->linesWhenResumed.size(), 3) << "job 2 is asked for only after job 1's caller has resumed";

    deliver(en, es);
    translator->calls[1]->answer.complete(FakeTranslator::inOrder({u"Otra vez"_s}));
    ASSERT_TRUE(second->result);
    deliver(ca, en);
    translator->calls[2]->answer.complete(
        FakeTranslator::failure(TranslationError::Kind::failed, u"Pipeline ended."_s));
    EXPECT_EQ(outcome(third->result), QStringList{u"error: Pipeline ended."_s});

    EXPECT_EQ(hostLines(),
              (QStringList{
                  u"Job 1: requesting a session"_s,
                  u"Job 1: session ready, translating 2 texts"_s,
                  u"Job 1: done in 1.5 seconds"_s,
                  u"Job 2: requesting a session"_s,
                  u"Job 2: session ready, translating 1 texts"_s,
                  u"Job 2: done in 0.0 seconds"_s,
                  u"Job 3: requesting a session"_s,
                  u"Job 3: session ready, translating 1 texts"_s,
                  u"Job 3: failed after 0.0 seconds: Pipeline ended."_s,
              }));
    EXPECT_EQ(logs.lines().back().type, QtWarningMsg);
    // The same pair asks again through the stored configuration; another pair replaces it.
    EXPECT_EQ(deliverer->configurations,
              (std::vector{configuration(en, es), configuration(en, es, 1), configuration(ca, en)}));
    EXPECT_EQ(model().sessionRequestCount(), 3);
    EXPECT_EQ(model().pendingCallers(), 0);
    EXPECT_FALSE(model().runningJobID());
}

TEST_F(TranslationTaskHostTest, ASessionForAnotherPairIsIgnoredAndAskedForAgain)
{
    auto caller = translate({u"Hello"_s}, en, es);
    deliver(es, en);
    EXPECT_TRUE(translator->calls.empty());
    EXPECT_EQ(hostLines(),
              (QStringList{u"Job 1: requesting a session"_s, u"Job 1: ignoring a session for another language pair"_s,
                           u"Job 1: requesting a session"_s}));
    // The raised version makes the second request differ from the first although the pair is the
    // same.
    EXPECT_EQ(deliverer->configurations, (std::vector{configuration(en, es), configuration(en, es, 1)}));
    EXPECT_EQ(model().waitingJobID(), 1);

    deliver(en, es);
    translator->calls.at(0)->answer.complete(FakeTranslator::inOrder({u"Hola"_s}));
    EXPECT_TRUE(caller->result);
}

TEST_F(TranslationTaskHostTest, ASessionThatArrivesWhileAJobRunsIsNotGivenToASecondJob)
{
    auto first = translate({u"One"_s}, en, es);
    auto second = translate({u"Two"_s}, en, es);
    deliver(en, es);
    const QStringList before = hostLines();

    deliver(en, es); // a stray second session: job 2 would share the stream of job 1
    EXPECT_EQ(translator->calls.size(), 1u);
    EXPECT_EQ(hostLines(), before);
    EXPECT_EQ(model().runningJobID(), 1);
    // The queue holds job 2 alone; the running job is no longer in it.
    EXPECT_EQ(model().queue().size(), 1);

    translator->calls[0]->answer.complete(FakeTranslator::inOrder({u"Uno"_s}));
    // Job 2 has to ask for a session of its own, which shows that the stray one wasn't kept for
    // it.
    EXPECT_EQ(model().waitingJobID(), 2);
    EXPECT_EQ(hostLines().back(), u"Job 2: requesting a session"_s);
}

TEST_F(TranslationTaskHostTest, CancellingAQueuedOrWaitingJobResumesItsCallerAtOnce)
{
    auto first = translate({u"One"_s}, en, es);
    auto second = translate({u"Two"_s}, en, es);
    auto third = translate({u"Tres"_s}, ca, en);

    second->stop.request_stop();
    EXPECT_FALSE(second->result) << "the withdrawal runs on the main loop, not inside the stop request";
    processEvents();
    EXPECT_EQ(outcome(second->result), cancelled);
    EXPECT_EQ(hostLines(), QStringList{u"Job 1: requesting a session"_s}) << "a queued job leaves quietly";

    first->stop.request_stop();
    processEvents();
    EXPECT_EQ(outcome(first->result), cancelled);
    // Job 2 was withdrawn while queued, so the turn passes from job 1 straight to job 3.
    EXPECT_EQ(hostLines().back(), u"Job 3: requesting a session"_s);
    EXPECT_EQ(model().waitingJobID(), 3);
    EXPECT_EQ(deliverer->configurations.back(), configuration(ca, en));
    EXPECT_EQ(model().pendingCallers(), 1);

    deliver(en, es); // a late session for the withdrawn pair serves nobody
    EXPECT_TRUE(translator->calls.empty());
}

// Cancelling splits the caller from the job: the caller resumes with the cancellation error, while
// the job counts as running until its session call ends, and job 2 can't ask for a session before
// that.
TEST_F(TranslationTaskHostTest, CancellingTheRunningJobStopsItsSessionAndTheNextWaitsForItsEnd)
{
    auto first = translate({u"One"_s}, en, es);
    auto second = translate({u"Two"_s}, en, es);
    deliver(en, es);
    const auto running = translator->calls.at(0);

    first->stop.request_stop();
    processEvents();
    EXPECT_EQ(outcome(first->result), cancelled);
    EXPECT_EQ(deliverer->configurations.back(), std::nullopt);
    EXPECT_TRUE(running->token.stop_requested());
    EXPECT_EQ(model().runningJobID(), 1) << "the session call has not ended yet";
    EXPECT_EQ(hostLines().back(), u"Job 1: session ready, translating 1 texts"_s);

    clock->advance(250ms);
    running->answer.complete(FakeTranslator::failure(TranslationError::Kind::cancelled, u"Stopped."_s));
    // mid(2) skips job 1's request and start lines. The 250 ms advanced after the cancellation
    // still count towards the job's duration.
    EXPECT_EQ(hostLines().mid(2),
              (QStringList{u"Job 1: failed after 0.25 seconds: Stopped."_s, u"Job 2: requesting a session"_s}));
    EXPECT_EQ(model().waitingJobID(), 2);
    // Version 0 again, not 1: the configuration was cleared in between, so there was no stored one
    // to raise.
    EXPECT_EQ(deliverer->configurations.back(), configuration(en, es));
}

TEST_F(TranslationTaskHostTest, ReAttachesEveryTwoSecondsWhileNoSessionComes)
{
    auto caller = translate({u"Hello"_s}, en, es);
    processEvents(); // the watchdog starts on the next turn
    clock->advance(1999ms);
    EXPECT_EQ(hostLines().size(), 1);
    clock->advance(1ms);
    EXPECT_EQ(hostLines().back(), u"Job 1: no session after 2.0 seconds; re-attaching"_s);
    EXPECT_EQ(logs.lines().back().type, QtWarningMsg);
    EXPECT_EQ(deliverer->configurations.back(), std::nullopt);

    // The cleared configuration stays empty for 50 ms before the same pair is set again, here at
    // 2.05 s.
    clock->advance(49ms);
    EXPECT_EQ(model().configuration(), std::nullopt);
    clock->advance(1ms);
    EXPECT_EQ(model().configuration(), configuration(en, es));
    EXPECT_EQ(model().sessionRequestCount(), 2);

    // Lets the new request's watchdog start before the clock moves. Counted from 2.05 s, it is due
    // at 4.05 s.
    processEvents();
    clock->advance(1999ms); // 4.049 s
    // Still the first request and one warning: asking again after a re-attach adds to
    // sessionRequestCount() but logs no line.
    EXPECT_EQ(hostLines().size(), 2);
    clock->advance(1ms);
    EXPECT_EQ(hostLines().size(), 3);
    clock->advance(50ms);
    processEvents();

    deliver(en, es);
    // Long enough for several watchdog periods, so one left running would show up in the log.
    clock->advance(10s);
    processEvents();
    EXPECT_EQ(hostLines().back(), u"Job 1: session ready, translating 1 texts"_s) << "no re-attach once served";
    translator->calls.at(0)->answer.complete(FakeTranslator::inOrder({u"Hola"_s}));
    EXPECT_TRUE(caller->result);
}

TEST_F(TranslationTaskHostTest, ASecondRequestForTheSameJobReplacesItsWatchdog)
{
    auto caller = translate({u"Hello"_s}, en, es);
    processEvents();
    clock->advance(1s);
    deliver(es, en); // asked again at 1 s: only this request's watchdog may fire, at 3 s
    processEvents();
    // The clock now reads 2.5 s, past the first watchdog's 2 s and short of the second one's 3 s.
    // The three lines are the request, the ignored session and the repeated request.
    clock->advance(1500ms);
    EXPECT_EQ(hostLines().size(), 3) << "the first request's watchdog must not clear the second request";
    EXPECT_EQ(model().configuration(), configuration(en, es, 1));
    clock->advance(500ms);
    EXPECT_EQ(hostLines().back(), u"Job 1: no session after 2.0 seconds; re-attaching"_s);

    // The stop arrives inside the 50 ms pause, while no configuration is set, and the caller must
    // still be resumed.
    caller->stop.request_stop();
    processEvents();
    EXPECT_TRUE(caller->result);
}

// Trailing zeros are dropped but one decimal stays, so 2050 ms gives 2.05 and 2 s gives 2.0;
// precision reaches down to single nanoseconds.
TEST(TranslationTaskHostModel, ShowsDurationsInSeconds)
{
    EXPECT_EQ(TranslationTaskHostModel::durationText(2s), u"2.0 seconds"_s);
    EXPECT_EQ(TranslationTaskHostModel::durationText(2050ms), u"2.05 seconds"_s);
    EXPECT_EQ(TranslationTaskHostModel::durationText(512793041ns), u"0.512793041 seconds"_s);
    EXPECT_EQ(TranslationTaskHostModel::durationText(0s), u"0.0 seconds"_s);
}

TEST_F(TranslationTaskHostTest, TheTranslatorsDelivererHandsOverSessionsAndStopsThemWhenCleared)
{
    // The deliverer member still refers to the replaced host's fake, so deliver() can't serve this
    // host; sessions arrive through processEvents() instead.
    host = std::make_unique<TranslationTaskHost>(clock, TranslationSessionDeliverer::factory(translator));
    auto first = translate({u"Hello"_s}, en, es);
    auto second = translate({u"Bon dia"_s}, ca, en);
    processEvents();
    ASSERT_EQ(translator->calls.size(), 1u);
    EXPECT_EQ(translator->calls[0]->source, en);
    EXPECT_EQ(translator->calls[0]->target, es);

    first->stop.request_stop();
    processEvents();
    EXPECT_EQ(outcome(first->result), cancelled);
    EXPECT_TRUE(translator->calls[0]->token.stop_requested());
    // Job 2 gets its session once this stopped call has ended, hence the answer before events run
    // again.
    translator->calls[0]->answer.complete(FakeTranslator::failure(TranslationError::Kind::cancelled, u"Stopped."_s));

    processEvents();
    ASSERT_EQ(translator->calls.size(), 2u);
    EXPECT_EQ(translator->calls[1]->source, ca);
    translator->calls[1]->answer.complete(FakeTranslator::inOrder({u"Good morning"_s}));
    EXPECT_EQ(outcome(second->result), QStringList{u"0: Good morning"_s});
}
