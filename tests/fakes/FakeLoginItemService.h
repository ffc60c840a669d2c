#pragma once

#include "services/LoginItemService.h"

#include <QList>
#include <QString>

#include <optional>

namespace korvane::testing {

// Login items whose status and change outcome the test sets; every change asked for is recorded.
class FakeLoginItemService final : public LoginItemService
{
public:
    LoginItemStatus current = LoginItemStatus::disabled;
    QString reason; // what is wrong while unavailable
    // Refuses every change with this description.
    std::optional<QString> failure;
    QList<bool> requests;
    int opened = 0;

    LoginItemStatus status() const override { return current; }
    QString unavailableReason() const override { return current == LoginItemStatus::unavailable ? reason : QString(); }
    std::expected<void, QString> setEnabled(bool enabled) override
    {
        requests << enabled;
        if (failure)
            return std::unexpected(*failure);
        current = enabled ? LoginItemStatus::enabled : LoginItemStatus::disabled;
        return {};
    }
    bool openLoginItemsSettings() override
    {
        ++opened;
        return true;
    }
};

} // namespace korvane::testing
