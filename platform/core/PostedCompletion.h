#pragma once

// Completing a Completion from places where resuming its waiter at once would be unsafe: inside a
// Qt signal of an object the waiter may destroy, or from a stop callback on another thread.

#include "platform/core/Concurrency.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <stop_token>
#include <utility>

namespace korvane::platform {

// Completes `completion` with `value` on a later turn of the main event loop.
template <typename T> void completeOnMain(Completion<T> completion, T value)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [completion = std::move(completion), value = std::move(value)]() mutable {
            completion.complete(std::move(value));
        },
        Qt::QueuedConnection);
}

// While it exists, a stop of `token` completes `completion` with `value` on the main thread. The stop
// callback may run on any thread, so it only posts.
template <typename T> class CompleteWhenStopped
{
    struct Post
    {
        Completion<T> completion;
        T value;
        void operator()() const { completeOnMain(completion, value); }
    };

public:
    CompleteWhenStopped(const std::stop_token& token, Completion<T> completion, T value)
        : callback_(token, Post{std::move(completion), std::move(value)})
    {}

private:
    std::stop_callback<Post> callback_;
};

} // namespace korvane::platform
