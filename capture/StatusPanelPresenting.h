#pragma once

#include "capture/StatusPanelStatus.h"

#include <cstdint>
#include <optional>

namespace korvane {

// The run's status in the panel at the top of a display. Main thread.
class StatusPanelPresenting
{
public:
    virtual ~StatusPanelPresenting() = default;

    // Shows `status` on the display `displayID` (none: wherever the status panel chooses), replacing any
    // earlier status; `done` clears itself after a short while.
    virtual void showStatus(StatusPanelStatus status, std::optional<std::uint32_t> displayID) = 0;
    // Drops the status; safe with none shown.
    virtual void clearStatus() = 0;
};

} // namespace korvane
