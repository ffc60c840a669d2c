#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>

#include <functional>
#include <memory>
#include <optional>

namespace korvane::testing {

// Starts a task whose result the test reads once it has run; the task runs on as far as it can
// before this returns (tasks start eagerly).
template <typename T> std::shared_ptr<std::optional<T>> start(QCoro::Task<T> task)
{
    auto result = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> running, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<void> {
        out->emplace(co_await running);
    }(std::move(task), result);
    return result;
}

// The same for a task with no result: the optional holds true once the task has ended.
inline std::shared_ptr<std::optional<bool>> start(QCoro::Task<void> task)
{
    return start([](QCoro::Task<void> running) -> QCoro::Task<bool> {
        co_await running;
        co_return true;
    }(std::move(task)));
}

// Runs the posted events of the main loop (queued calls, timers that are due), not waiting for more.
inline void processEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs the event loop until `done` holds; false when it still does not hold after `bound`. The bound
// only stops a broken test from hanging: nothing here waits for time to pass.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    QDeadlineTimer deadline(bound);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

} // namespace korvane::testing
