/*
 * Answers the application's login item questions by passing them to platform::LoginItems, and
 * shows the autostart folder through platform::Workspace. It caches nothing, so each status call
 * asks for the current state again.
 */
#include "services/XdgAutostartLoginItemService.h"

#include <QDir>
#include <QUrl>

namespace korvane {

XdgAutostartLoginItemService::XdgAutostartLoginItemService(std::shared_ptr<platform::LoginItems> loginItems,
                                                           std::shared_ptr<platform::Workspace> workspace)
    : loginItems_(std::move(loginItems)),
      workspace_(std::move(workspace))
{}

LoginItemStatus XdgAutostartLoginItemService::status() const
{
    switch (loginItems_->state()) {
    case platform::LoginItemState::notRegistered:
        return LoginItemStatus::disabled;
    case platform::LoginItemState::enabled:
        return LoginItemStatus::enabled;
    case platform::LoginItemState::requiresApproval:
        return LoginItemStatus::requiresApproval;
    // Leaves the switch for the shared return below, so a state outside the listed ones would also
    // count as unavailable.
    case platform::LoginItemState::notFound:
        break;
    }
    return LoginItemStatus::unavailable;
}

QString XdgAutostartLoginItemService::unavailableReason() const
{
    return loginItems_->problem();
}

std::expected<void, QString> XdgAutostartLoginItemService::setEnabled(bool enabled)
{
    return enabled ? loginItems_->registerItem() : loginItems_->unregisterItem();
}

bool XdgAutostartLoginItemService::openLoginItemsSettings()
{
    const QString folder = loginItems_->folder();
    // mkpath also succeeds when the folder already exists. Without a folder path, or when it
    // cannot be made, the workspace is not asked at all.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    return workspace_->openUrl(QUrl::fromLocalFile(folder));
}

} // namespace korvane
