#pragma once

#include "platform/Shortcuts.h"
#include "support/AsyncTesting.h"

#include <memory>
#include <ostream>
#include <stop_token>
#include <vector>

namespace korvane::testing {

// Reads one key event stream into `events` until it is destroyed or the stream ends.
class KeyEventObserver
{
public:
    explicit KeyEventObserver(std::unique_ptr<platform::KeyEventStream> stream) : state_(std::make_shared<State>())
    {
        read(std::move(stream), state_);
    }
    template <typename Shortcut>
    KeyEventObserver(platform::GlobalShortcuts& shortcuts, const Shortcut& shortcut) : state_(std::make_shared<State>())
    {
        read(shortcuts.events(shortcut, stop_.get_token()), state_);
    }
    ~KeyEventObserver()
    {
        stop_.request_stop();
        runUntil([&] { return state_->ended; });
    }

    const std::vector<platform::KeyEventKind>& events() const { return state_->events; }
    bool hasEnded() const { return state_->ended; }
    // Waits (on the event loop) until `count` events have come.
    bool waitFor(std::size_t count)
    {
        return runUntil([&] { return state_->events.size() >= count || state_->ended; })
            && state_->events.size() >= count;
    }
    // Stops listening; the stream ends on the next turn of the event loop.
    void stop() { stop_.request_stop(); }

private:
    struct State
    {
        std::vector<platform::KeyEventKind> events;
        bool ended = false;
    };

    static QCoro::Task<void> read(std::unique_ptr<platform::KeyEventStream> stream, std::shared_ptr<State> state)
    {
        while (const auto event = co_await stream->next())
            state->events.push_back(*event);
        state->ended = true;
    }

    std::stop_source stop_;
    std::shared_ptr<State> state_;
};

} // namespace korvane::testing

namespace korvane::platform {

inline void PrintTo(KeyEventKind kind, std::ostream* out)
{
    *out << (kind == KeyEventKind::keyDown ? "keyDown" : "keyUp");
}

} // namespace korvane::platform

namespace korvane::testing {

inline constexpr auto keyDown = platform::KeyEventKind::keyDown;
inline constexpr auto keyUp = platform::KeyEventKind::keyUp;

} // namespace korvane::testing
