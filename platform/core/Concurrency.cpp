/*
 * Implements cancellable sleeps, the starting of main-thread tasks and the count of off-main work.
 * Both clocks build a sleep on a Wakeup: the coroutine awaits its Completion, and the first
 * finish(), from the clock or from a posted cancellation, decides the result. SystemClock is
 * driven by a QTimer and ManualClock by advance(). Cancellations and task starts are queued on the
 * QCoreApplication instance, so they take effect only when its event loop runs. The atomic work
 * counter also decides how exit() ends the process.
 */
#include "platform/core/Concurrency.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace korvane::platform {

namespace {

// One pending sleep: ends once, with elapsed (from its clock) or cancelled (from its token). A stop
// request may come from any thread and from inside a caller's own call chain, so the cancellation
// is posted to the main thread rather than resuming the sleeper where the request was made.
class Wakeup : public std::enable_shared_from_this<Wakeup>
{
public:
    static std::shared_ptr<Wakeup> make(const std::stop_token& token)
    {
        auto wakeup = std::make_shared<Wakeup>();
        std::weak_ptr<Wakeup> weak = wakeup;
        // The callback is stored inside the Wakeup, so a strong reference here would keep the
        // object alive through itself. The weak one also lets a cancellation that arrives after
        // the sleep has ended do nothing.
        wakeup->onStop_.emplace(token, [weak] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak] {
                    if (auto alive = weak.lock())
                        alive->finish(SleepResult::cancelled);
                },
                Qt::QueuedConnection);
        });
        return wakeup;
    }

    void finish(SleepResult result)
    {
        if (done_.isCompleted())
            return;
        // The clean-up and the resumed sleeper may each drop a reference to this object, so one is
        // held until the end. The clean-up runs first, so the sleeper resumes with its timer
        // stopped or its list entry gone.
        auto keep = shared_from_this();
        if (onFinish_)
            std::exchange(onFinish_, nullptr)();
        done_.complete(result);
    }

    void setOnFinish(std::function<void()> onFinish) { onFinish_ = std::move(onFinish); }
    const Completion<SleepResult>& done() const { return done_; }

private:
    Completion<SleepResult> done_;
    std::function<void()> onFinish_;
    std::optional<std::stop_callback<std::function<void()>>> onStop_;
};

class SystemClock final : public Clock
{
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }

    QCoro::Task<SleepResult> sleep(Duration duration, std::stop_token token) override
    {
        if (token.stop_requested())
            co_return SleepResult::cancelled;
        if (duration <= Duration::zero())
            co_return SleepResult::elapsed;

        auto wakeup = Wakeup::make(token);
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        std::weak_ptr<Wakeup> weak = wakeup;
        QObject::connect(timer, &QTimer::timeout, timer, [weak] {
            if (auto alive = weak.lock())
                alive->finish(SleepResult::elapsed);
        });
        // The timer has no parent, so this clean-up is what frees it, after either outcome.
        wakeup->setOnFinish([timer] {
            timer->stop();
            timer->deleteLater();
        });
        // Round up: a timer never fires before the sleep's full duration has passed.
        timer->start(std::chrono::ceil<std::chrono::milliseconds>(duration));
        co_return co_await wakeup->done();
    }
};

} // namespace

std::shared_ptr<Clock> systemClock()
{
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

struct ManualClock::Sleeper
{
    TimePoint deadline;
    std::uint64_t sequence;
    std::shared_ptr<Wakeup> wakeup;
};

ManualClock::ManualClock() = default;

ManualClock::~ManualClock()
{
    // A sleep cancelled after the clock is gone must not reach back into it.
    for (auto& sleeper : sleepers_)
        sleeper->wakeup->setOnFinish(nullptr);
}

QCoro::Task<SleepResult> ManualClock::sleep(Duration duration, std::stop_token token)
{
    if (token.stop_requested())
        co_return SleepResult::cancelled;
    if (duration <= Duration::zero())
        co_return SleepResult::elapsed;

    auto sleeper = std::make_shared<Sleeper>(Sleeper{now_ + duration, nextSequence_++, Wakeup::make(token)});
    sleepers_.push_back(sleeper);
    // The raw pointer only identifies the entry; a shared one would make the sleeper own itself
    // through its wakeup.
    sleeper->wakeup->setOnFinish(
        [this, raw = sleeper.get()] { std::erase_if(sleepers_, [raw](const auto& s) { return s.get() == raw; }); });
    co_return co_await sleeper->wakeup->done();
}

void ManualClock::advance(Duration by)
{
    const TimePoint target = now_ + by;
    for (;;) {
        // Searched afresh each round, because a resumed sleeper may add or cancel sleeps. From
        // time 0 with sleeps due at 30 and 10 ms, advancing by 50 ms wakes the 10, then the 30,
        // and ends at 50.
        auto next = std::min_element(sleepers_.begin(), sleepers_.end(), [](const auto& a, const auto& b) {
            return std::tie(a->deadline, a->sequence) < std::tie(b->deadline, b->sequence);
        });
        if (next == sleepers_.end() || (*next)->deadline > target)
            break;
        auto sleeper = std::move(*next);
        sleepers_.erase(next);
        now_ = std::max(now_, sleeper->deadline);
        sleeper->wakeup->finish(SleepResult::elapsed);
    }
    // A resumed sleeper may itself call advance() and go beyond target; the maximum keeps time
    // from running backwards.
    now_ = std::max(now_, target);
}

namespace {

// A coroutine lambda reads its captures from the lambda object, so body is a parameter held in
// this frame until the await ends.
QCoro::Task<void> runKeepingBodyAlive(TaskBody body, std::stop_token token)
{
    co_await body(token);
}

} // namespace

TaskHandle spawnOnMain(TaskBody body)
{
    std::stop_source source;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [body = std::move(body), token = source.get_token()]() mutable {
            if (token.stop_requested())
                return;
            runKeepingBodyAlive(std::move(body), token);
        },
        Qt::QueuedConnection);
    return TaskHandle(std::move(source));
}

namespace detail {

namespace {

// Both trivially destructible: they outlive every static object they watch over.
constinit std::atomic<int> workUnderWay{0};
constinit std::once_flag checkAtFirstStart;
constinit std::once_flag checkAtFirstEnd;

void leaveAtOnceWhileWorking(int status, void*)
{
    if (workUnderWay.load() == 0)
        return;
    // _Exit() skips the remaining exit handlers and static destructors, so buffered stdio output
    // is flushed by hand first.
    std::fflush(nullptr);
    std::_Exit(status);
}

void checkOnExit()
{
    ::on_exit(leaveAtOnceWhileWorking, nullptr);
}

} // namespace

void offMainWorkQueued()
{
    std::call_once(checkAtFirstStart, checkOnExit);
    ++workUnderWay;
}

// Runs on the pool's thread from a destructor, so work that throws is counted as returned too.
void offMainWorkReturned()
{
    --workUnderWay;
    std::call_once(checkAtFirstEnd, checkOnExit);
}

} // namespace detail

bool isWorkingOffMain()
{
    return detail::workUnderWay.load() > 0;
}

} // namespace korvane::platform
