#pragma once

#include "services/LoginItemService.h"
#include "platform/LoginItems.h"
#include "platform/Workspace.h"

#include <memory>

namespace korvane {

// Korvane's login item as the desktop session's autostart entry.
class XdgAutostartLoginItemService final : public LoginItemService
{
public:
    XdgAutostartLoginItemService(std::shared_ptr<platform::LoginItems> loginItems,
                                 std::shared_ptr<platform::Workspace> workspace);

    LoginItemStatus status() const override;
    QString unavailableReason() const override;
    std::expected<void, QString> setEnabled(bool enabled) override;
    // Opens the autostart folder in the file manager, making it first.
    bool openLoginItemsSettings() override;

private:
    std::shared_ptr<platform::LoginItems> loginItems_;
    std::shared_ptr<platform::Workspace> workspace_;
};

} // namespace korvane
