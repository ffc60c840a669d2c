#pragma once

#include "geometry/SelectionResult.h"

#include <optional>
#include <utility>

namespace korvane {

// What one selection hands back: a chosen region, or nothing because the user abandoned it (a click
// that picked no window, a right-click).
class SelectionOutcome
{
public:
    static SelectionOutcome selected(SelectionResult result) { return SelectionOutcome(std::move(result)); }
    static SelectionOutcome cancelled() { return SelectionOutcome(std::nullopt); }

    bool isCancelled() const { return !m_selection; }
    // The chosen region; none when cancelled.
    const std::optional<SelectionResult>& selection() const { return m_selection; }

    // Cancelled equals only cancelled; two selections compare their results.
    friend bool operator==(const SelectionOutcome&, const SelectionOutcome&) = default;

private:
    explicit SelectionOutcome(std::optional<SelectionResult> selection) : m_selection(std::move(selection)) {}

    std::optional<SelectionResult> m_selection;
};

} // namespace korvane
