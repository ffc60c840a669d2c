#pragma once

#include "platform/core/Concurrency.h"
#include "support/AsyncTesting.h"

#include <chrono>
#include <memory>
#include <optional>

namespace korvane::testing {

// Moves `clock` on in small steps, running posted events between them, until `result` is there;
// answers the virtual time that took (or `bound` when it never came).
template <typename T>
platform::Duration advanceUntil(platform::ManualClock& clock, const std::shared_ptr<std::optional<T>>& result,
                                platform::Duration step = std::chrono::milliseconds(10),
                                platform::Duration bound = std::chrono::seconds(60))
{
    const platform::TimePoint began = clock.now();
    processEvents();
    while (!result->has_value() && clock.now() - began < bound) {
        clock.advance(step);
        processEvents();
    }
    return clock.now() - began;
}

} // namespace korvane::testing
