#include "capture/PermissionViewModel.h"

namespace korvane {

PermissionViewModel::PermissionViewModel(std::shared_ptr<PermissionService> permissionService,
                                         std::function<void()> onClose)
    : permissionService_(std::move(permissionService)),
      onClose_(std::move(onClose)),
      texts_(ScreenAccessTexts::forRoute(ScreenAccessRoute::of(*permissionService_)))
{}

QString PermissionViewModel::windowTitle() const
{
    return texts_.windowTitle;
}

QString PermissionViewModel::headline() const
{
    return texts_.headline;
}

QString PermissionViewModel::explanation() const
{
    return texts_.explanation;
}

QString PermissionViewModel::openSettingsButtonTitle() const
{
    return texts_.openSettingsButtonTitle;
}

QString PermissionViewModel::closeButtonTitle() const
{
    return texts_.closeButtonTitle;
}

void PermissionViewModel::openSettings()
{
    permissionService_->openScreenRecordingSettings();
    close();
}

void PermissionViewModel::defaultAction()
{
    if (texts_.openSettingsButtonTitle.isEmpty())
        close();
    else
        openSettings();
}

void PermissionViewModel::close()
{
    // The callback may release this model; nothing here touches it afterwards.
    if (auto callback = onClose_)
        callback();
}

} // namespace korvane
