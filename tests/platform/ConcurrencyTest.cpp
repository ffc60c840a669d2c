/*
 * Runs coroutines against the clocks, spawnOnMain, runOffMain and withTimeLimit and checks when,
 * in which order and on which thread they go on. Most tests use a ManualClock, whose time moves
 * when the test calls advance, so seconds pass without waiting. A result from start() stays empty
 * until its coroutine ends. Wake-ups caused by a stop request arrive through the event loop, so
 * the tests run processEvents or runUntil before looking for them.
 */
#include "support/QtPrinting.h"
#include "platform/core/Concurrency.h"
#include "support/AsyncTesting.h"

#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;
using namespace korvane::platform;
using korvane::testing::processEvents;
using korvane::testing::runUntil;
using korvane::testing::start;
using namespace Qt::StringLiterals;

namespace {

// The parameters are taken by value because the coroutine goes on after its caller's statement has
// ended: copies live in its frame, references could dangle.
QCoro::Task<void> sleepAndRecord(std::shared_ptr<ManualClock> clock, Duration duration, int label,
                                 std::shared_ptr<std::vector<std::pair<int, Duration>>> order, TimePoint origin)
{
    co_await clock->sleep(duration, {});
    order->emplace_back(label, clock->now() - origin);
}

} // namespace

TEST(ManualClock, ResumesSleepersInDeadlineOrderAtTheirDeadlines)
{
    auto clock = std::make_shared<ManualClock>();
    const TimePoint origin = clock->now();
    auto order = std::make_shared<std::vector<std::pair<int, Duration>>>();
    // A QCoro task runs at once up to its first suspension and goes on when the returned Task is
    // dropped. Each sleep is therefore registered before the next call, which is what puts 3 ahead
    // of 4.
    sleepAndRecord(clock, 30ms, 1, order, origin);
    sleepAndRecord(clock, 10ms, 2, order, origin);
    sleepAndRecord(clock, 20ms, 3, order, origin);
    sleepAndRecord(clock, 20ms, 4, order, origin); // same deadline as 3, began later
    // A sleep that begins while the clock advances still ends inside the same advance.
    [](std::shared_ptr<ManualClock> c, auto o, TimePoint t0) -> QCoro::Task<void> {
        // The second sleep begins at 5 ms, in the middle of the advance, and ends at 5 + 5 = 10
        // ms. Label 2 has the same deadline but began earlier, so it comes first.
        co_await c->sleep(5ms, {});
        co_await c->sleep(5ms, {});
        o->emplace_back(5, c->now() - t0);
    }(clock, order, origin);

    // The clock stops at each deadline on its way: the sleepers read 10 ms and 20 ms, not 25 ms.
    // Only label 1, due at 30 ms, is left pending.
    clock->advance(25ms);
    const std::vector<std::pair<int, Duration>> expected{{2, 10ms}, {5, 10ms}, {3, 20ms}, {4, 20ms}};
    EXPECT_EQ(*order, expected);
    EXPECT_EQ(clock->now() - origin, 25ms);
    EXPECT_EQ(clock->pendingSleeps(), 1u);

    clock->advance(5ms);
    EXPECT_EQ(order->back(), std::make_pair(1, Duration(30ms)));
    EXPECT_EQ(clock->pendingSleeps(), 0u);
}

TEST(ManualClock, CancellationEndsASleepEarlyAndForGood)
{
    auto clock = std::make_shared<ManualClock>();
    std::stop_source stop;
    auto result = start(clock->sleep(10s, stop.get_token()));
    EXPECT_FALSE(result->has_value());

    stop.request_stop();
    EXPECT_FALSE(result->has_value()) << "the wake-up is posted, never run inside request_stop";
    processEvents();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, SleepResult::cancelled);
    EXPECT_EQ(clock->pendingSleeps(), 0u);
    clock->advance(20s); // nothing left to resume

    // With the stop already requested, the sleep must be over when start returns, since the result
    // is read without a turn of the loop. The same holds for a sleep of zero length below.
    EXPECT_EQ(**start(clock->sleep(1s, stop.get_token())), SleepResult::cancelled);
    EXPECT_EQ(**start(clock->sleep(0s, {})), SleepResult::elapsed);
}

TEST(SystemClock, SleepsAndWakesEarlyOnStop)
{
    auto clock = systemClock();
    const TimePoint before = clock->now();
    auto slept = start(clock->sleep(2ms, {}));
    ASSERT_TRUE(runUntil([&] { return slept->has_value(); }));
    EXPECT_EQ(**slept, SleepResult::elapsed);
    EXPECT_GE(clock->now() - before, 2ms);

    std::stop_source stop;
    // A day is far longer than the test runs, so only the stop can end this sleep.
    auto long_sleep = start(clock->sleep(24h, stop.get_token()));
    processEvents();
    EXPECT_FALSE(long_sleep->has_value());
    stop.request_stop();
    ASSERT_TRUE(runUntil([&] { return long_sleep->has_value(); }));
    EXPECT_EQ(**long_sleep, SleepResult::cancelled);
}

TEST(SpawnOnMain, StartsOnTheNextLoopTurnAndIsCancelledOnlyThroughItsHandle)
{
    auto clock = std::make_shared<ManualClock>();
    auto events = std::make_shared<QStringList>();
    // A lambda coroutine's parameters are copied into its frame, but its captures stay in the
    // closure object. Reading note after the sleep is valid only while that closure lives.
    auto body = [clock, events, note = QStringLiteral("kept alive")](std::stop_token token) -> QCoro::Task<void> {
        events->append(QStringLiteral("started"));
        const auto slept = co_await clock->sleep(1s, token);
        // Reading a capture after the first suspension: the body must still be alive.
        events->append(note
                       + (slept == SleepResult::elapsed ? QStringLiteral(": elapsed") : QStringLiteral(": cancelled")));
    };

    {
        TaskHandle dropped = spawnOnMain(body);
        EXPECT_TRUE(events->isEmpty()) << "the body runs on a later turn, not inside the call";
    }
    // This turn starts the body and registers its sleep. If the clock advanced first, the sleep
    // would begin afterwards and stay pending.
    processEvents();
    clock->advance(1s);
    EXPECT_EQ(*events, (QStringList{u"started"_s, u"kept alive: elapsed"_s})) << "dropping a handle does not cancel";

    events->clear();
    TaskHandle running = spawnOnMain(body);
    processEvents();
    running.cancel();
    processEvents();
    EXPECT_TRUE(running.isCancelled());
    EXPECT_EQ(*events, (QStringList{u"started"_s, u"kept alive: cancelled"_s}));

    events->clear();
    TaskHandle never = spawnOnMain(body);
    never.cancel();
    processEvents();
    EXPECT_TRUE(events->isEmpty()) << "a task cancelled before its first turn never runs";
}

TEST(RunOffMain, WorksOnAPoolThreadAndResumesOnTheMainThread)
{
    QThread* const main = QThread::currentThread();
    auto workThread = std::make_shared<QThread*>(nullptr);
    auto resumedOn = std::make_shared<QThread*>(nullptr);
    auto result = start([](auto work, auto resumed) -> QCoro::Task<int> {
        const int value = co_await runOffMain([work] {
            *work = QThread::currentThread();
            return 6 * 7;
        });
        co_await runOffMain([] {});
        *resumed = QThread::currentThread();
        co_return value;
    }(workThread, resumedOn));

    // The loop has to keep turning here, because the coroutine resumes on this very thread.
    ASSERT_TRUE(runUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, 42);
    EXPECT_NE(*workThread, main);
    EXPECT_EQ(*resumedOn, main);
}

class WithTimeLimitTest : public ::testing::Test
{
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Completion<int> answer; // the operation's result, whenever the test gives it
    std::shared_ptr<bool> operationSawStop = std::make_shared<bool>(false);

    // The lambda captures copies instead of the fixture. Copies of a Completion share their state,
    // so answer.complete() reaches the coroutine waiting on the captured one.
    std::function<QCoro::Task<int>(std::stop_token)> operation()
    {
        return [answer = answer, saw = operationSawStop](std::stop_token token) -> QCoro::Task<int> {
            // The wait ignores the token, so a stopped operation ends only when the test completes
            // the answer. That lets the tests look at the time between the stop and the end.
            const int value = co_await answer;
            *saw = token.stop_requested();
            co_return value;
        };
    }
};

TEST_F(WithTimeLimitTest, TheOperationFinishingFirstWinsAndStopsTheTimer)
{
    auto result = start(withTimeLimit<int>(clock, 15s, {}, operation()));
    clock->advance(14s);
    answer.complete(7);
    processEvents(); // the timer's cancellation is posted
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, 7);
    EXPECT_FALSE(*operationSawStop);
    // One second of the limit was left, so a timer that had not been cancelled would still be
    // counted here.
    EXPECT_EQ(clock->pendingSleeps(), 0u);
}

TEST_F(WithTimeLimitTest, ATimeOutStopsTheOperationAndWaitsForItToEnd)
{
    auto result = start(withTimeLimit<int>(clock, 15s, {}, operation()));
    clock->advance(15s);
    processEvents();
    EXPECT_FALSE(result->has_value()) << "the loser has not ended yet";

    answer.complete(7); // a late answer is discarded
    // No turn of the loop is needed: the timer has already ended, and completing the answer
    // resumes the waiting coroutines directly.
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, std::unexpected(TimeLimitFailure::timedOut));
    EXPECT_TRUE(*operationSawStop);
}

TEST_F(WithTimeLimitTest, TheCallersStopCancelsBoth)
{
    std::stop_source caller;
    auto result = start(withTimeLimit<int>(clock, 15s, caller.get_token(), operation()));
    caller.request_stop();
    processEvents();
    EXPECT_FALSE(result->has_value());
    answer.complete(7);
    ASSERT_TRUE(result->has_value());
    // The caller's stop decides the outcome even though the operation still delivered 7 and the
    // limit was never reached.
    EXPECT_EQ(**result, std::unexpected(TimeLimitFailure::cancelled));
    EXPECT_TRUE(*operationSawStop);
}

TEST_F(WithTimeLimitTest, AnOperationThatIsAlreadyDoneWinsWithoutSleeping)
{
    // The value is given before anything awaits it, so the Completion has to keep it for the later
    // co_await.
    answer.complete(3);
    auto result = start(withTimeLimit<int>(clock, 15s, {}, operation()));
    processEvents();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, 3);
    EXPECT_EQ(clock->pendingSleeps(), 0u);
}
