#pragma once

#include <cstdint>
#include <optional>

// Where and how the status panel at the top of a display is shown, and what it shows.
namespace korvane::StatusPanelLayout {

enum class Content {
    idle,    // no status and no history
    status,  // the run's status
    history, // the recent translations
};

enum class Form {
    hidden,
    compact,  // two small views either side of a display's camera cut-out
    expanded, // the whole panel below the top edge
};

struct Placement
{
    Form form = Form::hidden;
    std::optional<std::uint32_t> displayID;

    // No panel at all.
    static constexpr Placement hidden() { return {}; }

    friend bool operator==(const Placement&, const Placement&) = default;
};

} // namespace korvane::StatusPanelLayout
