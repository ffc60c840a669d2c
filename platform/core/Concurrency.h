#pragma once

// The async vocabulary every service and the run share: clocks with cancellable sleeps, one-shot
// completions, deferred main-thread tasks with their own stop source, off-main work, and a time limit.
//
// Everything here that resumes a coroutine does so on the main thread, except Completion::complete,
// which resumes its waiters on the thread that completes it (tests and main-thread code only).
//
// Two traps of QCoro 0.8 tasks: `co_return x;` moves from x even when x is a member or lives
// elsewhere (return a copy: `co_return T(member_);`), and its QProcess awaiters crash under
// AddressSanitizer (use signals and a Completion instead).

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <coroutine>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvane::platform {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;

// A value that arrives once; every coroutine that awaits it resumes when it does. The first
// complete() wins; later ones are ignored and return false.
template <typename T> class Completion
{
    struct State
    {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    Completion() : state_(std::make_shared<State>()) {}

    bool isCompleted() const { return state_->value.has_value(); }

    bool complete(T value) const
    {
        if (state_->value)
            return false;
        state_->value.emplace(std::move(value));
        // Resuming may end the last owner of this completion; keep the state alive until we are done.
        auto keep = state_;
        auto waiters = std::exchange(keep->waiters, {});
        for (auto waiter : waiters)
            waiter.resume();
        return true;
    }

    auto operator co_await() const noexcept
    {
        struct Awaiter
        {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
            T await_resume() const { return *state->value; }
        };
        return Awaiter{state_};
    }

private:
    std::shared_ptr<State> state_;
};

enum class SleepResult { elapsed, cancelled };

// Steady time and stop-aware sleeps. Linux's steady clock stops while the machine is suspended;
// for the short waits here that makes no difference.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Wakes after `duration`, or early (on the main thread) once `token` is stopped. A stopped token
    // returns cancelled at once; a duration of zero or less returns elapsed without suspending.
    virtual QCoro::Task<SleepResult> sleep(Duration duration, std::stop_token token) = 0;
};

// The process's real clock.
std::shared_ptr<Clock> systemClock();

// Virtual time for tests: sleeps end only when advance() passes their deadline.
class ManualClock final : public Clock
{
public:
    ManualClock();
    ~ManualClock() override;

    TimePoint now() const override { return now_; }
    QCoro::Task<SleepResult> sleep(Duration duration, std::stop_token token) override;

    // Moves time forward by `by`, resuming each sleeper whose deadline is passed in deadline order
    // (equal deadlines in the order they began), with now() at that sleeper's deadline while it runs.
    // Sleeps begun during the advance are resumed too when their deadline falls inside it.
    void advance(Duration by);
    std::size_t pendingSleeps() const { return sleepers_.size(); }

private:
    struct Sleeper;
    TimePoint now_;
    std::uint64_t nextSequence_ = 0;
    std::vector<std::shared_ptr<Sleeper>> sleepers_;
};

// A task started by spawnOnMain. Copies share one stop source. Dropping a handle does not cancel
// the task; cancel() asks it to stop, and the task itself decides how soon it notices.
class TaskHandle
{
public:
    TaskHandle() = default;
    explicit TaskHandle(std::stop_source source) : source_(std::move(source)) {}

    void cancel() const
    {
        auto source = source_;
        source.request_stop();
    }
    bool isCancelled() const { return source_.stop_requested(); }
    std::stop_token token() const { return source_.get_token(); }

private:
    std::stop_source source_{std::nostopstate};
};

// Stops when either of two tokens does: for work that ends with its caller's task or with the
// object it serves, whichever goes first.
class EitherStop
{
public:
    EitherStop(const std::stop_token& first, const std::stop_token& second)
        : fromFirst_(first, Stopper{source_}),
          fromSecond_(second, Stopper{source_})
    {}

    std::stop_token token() const { return source_.get_token(); }
    bool stopped() const { return source_.stop_requested(); }

private:
    struct Stopper
    {
        std::stop_source source;
        void operator()() noexcept { source.request_stop(); }
    };

    std::stop_source source_;
    std::stop_callback<Stopper> fromFirst_;
    std::stop_callback<Stopper> fromSecond_;
};

using TaskBody = std::function<QCoro::Task<void>(std::stop_token)>;

// Starts `body` on the next turn of the main event loop with a stop source of its own, so a caller
// can store the handle before the task's first step runs. A task cancelled before it starts never
// runs. The body is kept alive until the task ends, so a capturing lambda is safe here.
TaskHandle spawnOnMain(TaskBody body);

namespace detail {

// Work off the main thread is counted from the moment it is queued until it has returned. Something
// may end the process with exit() meanwhile (Qt does when the X11 connection breaks); exit() would
// destroy the static objects of Qt, Tesseract and our own that the work still uses, and the work
// would crash on them. So while any such work is queued or running, the process ends at once
// instead, with the status exit() was given and without destroying anything (the work ends with the
// process either way, and static objects hold nothing to save). The check runs among exit()'s handlers; it
// is registered when the first work is queued and again when it has returned, later than the static
// objects that work made on its way, so it runs before their destruction.
void offMainWorkQueued();
void offMainWorkReturned();

struct OffMainWorkReturns
{
    OffMainWorkReturns() = default;
    OffMainWorkReturns(const OffMainWorkReturns&) = delete;
    OffMainWorkReturns& operator=(const OffMainWorkReturns&) = delete;
    ~OffMainWorkReturns() { offMainWorkReturned(); }
};

} // namespace detail

// Whether work queued off the main thread has not returned yet (a warm-up still loading its
// models, say).
bool isWorkingOffMain();

// Runs `work` on `pool` and resumes the awaiting coroutine on its own (main) thread with the result.
// `work` must own everything it touches: capture by value.
template <typename Work>
auto runOffMain(Work work, QThreadPool* pool = QThreadPool::globalInstance())
    -> QCoro::Task<std::invoke_result_t<Work&>>
{
    using Result = std::invoke_result_t<Work&>;
    detail::offMainWorkQueued();
    auto future = QtConcurrent::run(pool, [work = std::move(work)]() mutable {
        const detail::OffMainWorkReturns returns;
        return work();
    });
    if constexpr (std::is_void_v<Result>)
        co_await future;
    else
        co_return co_await future;
}

enum class TimeLimitFailure {
    timedOut,  // the limit ran out first
    cancelled, // the caller's token was stopped before the operation ended
};

namespace detail {

template <typename T> struct Race
{
    std::stop_source children;
    std::optional<std::expected<T, TimeLimitFailure>> winner;
    std::exception_ptr error;
    int running = 2;
    Completion<bool> ended;

    void settle(std::expected<T, TimeLimitFailure> outcome)
    {
        if (winner || error)
            return;
        winner.emplace(std::move(outcome));
        children.request_stop();
    }
    void childEnded()
    {
        if (--running == 0)
            ended.complete(true);
    }
};

template <typename T>
QCoro::Task<void> raceOperation(std::shared_ptr<Race<T>> race, std::function<QCoro::Task<T>(std::stop_token)> operation)
{
    try {
        T value = co_await operation(race->children.get_token());
        race->settle(std::move(value));
    } catch (...) {
        if (!race->winner && !race->error) {
            race->error = std::current_exception();
            race->children.request_stop();
        }
    }
    race->childEnded();
}

template <typename T>
QCoro::Task<void> raceTimer(std::shared_ptr<Race<T>> race, std::shared_ptr<Clock> clock, Duration limit)
{
    auto slept = co_await clock->sleep(limit, race->children.get_token());
    race->settle(
        std::unexpected(slept == SleepResult::elapsed ? TimeLimitFailure::timedOut : TimeLimitFailure::cancelled));
    race->childEnded();
}

} // namespace detail

// Races `operation` against a sleep of `limit`. The first to finish decides: the operation's value,
// timedOut when the limit ran out, cancelled when `token` was stopped and the sleep noticed first.
// Whatever wins, the other is stopped, and the result is handed on only after both have ended, so a
// timed-out operation has finished reacting to its cancellation when this returns.
template <typename T>
QCoro::Task<std::expected<T, TimeLimitFailure>> withTimeLimit(std::shared_ptr<Clock> clock, Duration limit,
                                                              std::stop_token token,
                                                              std::function<QCoro::Task<T>(std::stop_token)> operation)
{
    auto race = std::make_shared<detail::Race<T>>();
    std::stop_callback linkToCaller(token, [race] { race->children.request_stop(); });
    // Both start eagerly: an operation that is already done wins before the timer even sleeps.
    detail::raceOperation<T>(race, std::move(operation));
    detail::raceTimer<T>(race, std::move(clock), limit);
    co_await race->ended;
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::move(*race->winner);
}

} // namespace korvane::platform
