#pragma once

#include <QString>

#include <expected>

namespace korvane {

enum class LoginItemStatus { enabled, disabled, requiresApproval, unavailable };

// Whether Korvane starts when the user logs in. GUI thread; keeps no state.
class LoginItemService
{
public:
    virtual ~LoginItemService() = default;

    virtual LoginItemStatus status() const = 0;
    // While the status is unavailable: what is wrong and where, as a sentence for the user; empty
    // when nothing more is known.
    virtual QString unavailableReason() const { return {}; }
    // True registers Korvane to start at login, false unregisters it; a failure carries the
    // system's own description.
    virtual std::expected<void, QString> setEnabled(bool enabled) = 0;
    // Shows where login items are kept; false when nothing opened.
    virtual bool openLoginItemsSettings() = 0;
};

} // namespace korvane
