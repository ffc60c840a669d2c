/*
 * Answers login item questions by passing each call to the platform's login items, translating
 * their states into the service's own, and shows the folder they are kept in through the
 * workspace.
 */
#include "services/SMAppServiceLoginItemService.h"

#include <QDir>
#include <QUrl>

namespace korvane {

SMAppServiceLoginItemService::SMAppServiceLoginItemService(std::shared_ptr<platform::LoginItems> loginItems,
                                                           std::shared_ptr<platform::Workspace> workspace)
    : loginItems_(std::move(loginItems)), workspace_(std::move(workspace))
{}

LoginItemStatus SMAppServiceLoginItemService::status() const
{
    switch (loginItems_->state()) {
    case platform::LoginItemState::notRegistered:
        return LoginItemStatus::disabled;
    case platform::LoginItemState::enabled:
        return LoginItemStatus::enabled;
    case platform::LoginItemState::requiresApproval:
        return LoginItemStatus::requiresApproval;
    case platform::LoginItemState::notFound:
        // Shares the return after the switch, which also gives a state outside the four cases a
        // defined answer.
        break;
    }
    return LoginItemStatus::unavailable;
}

QString SMAppServiceLoginItemService::unavailableReason() const
{
    return loginItems_->problem();
}

std::expected<void, QString> SMAppServiceLoginItemService::setEnabled(bool enabled)
{
    return enabled ? loginItems_->registerItem() : loginItems_->unregisterItem();
}

bool SMAppServiceLoginItemService::openLoginItemsSettings()
{
    const QString folder = loginItems_->folder();
    // mkpath succeeds for a folder that already exists and creates missing parents, so the
    // workspace is asked to open only a folder that is there.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    return workspace_->openUrl(QUrl::fromLocalFile(folder));
}

} // namespace korvane
