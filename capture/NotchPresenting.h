#pragma once

#include "capture/NotchStatus.h"

#include <cstdint>
#include <optional>

namespace korvane {

// The run's status in the panel at the top of a display. Main thread.
class NotchPresenting
{
public:
    virtual ~NotchPresenting() = default;

    // Shows `status` on the display `displayID` (none: wherever the notch chooses), replacing any
    // earlier status; `done` clears itself after a short while.
    virtual void showStatus(NotchStatus status, std::optional<std::uint32_t> displayID) = 0;
    // Drops the status; safe with none shown.
    virtual void clearStatus() = 0;
};

} // namespace korvane
