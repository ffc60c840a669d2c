#include "capture/PermissionViewModel.h"

#include "platform/window_server.h"

namespace korvane {

using namespace Qt::StringLiterals;

PermissionViewModel::PermissionViewModel(std::shared_ptr<PermissionService> permissionService,
                                         std::function<void()> onClose)
    : permissionService_(std::move(permissionService)), onClose_(std::move(onClose)),
      waylandSession_(platform::isWaylandSession())
{}

QString PermissionViewModel::windowTitle() const
{
    return u"Screen Recording Permission"_s;
}

QString PermissionViewModel::headline() const
{
    // No access can be granted in a Wayland session: asking for it would send the user looking.
    if (waylandSession_)
        return u"Korvane can’t read the screen in a Wayland session"_s;
    return u"Korvane needs Screen Recording access"_s;
}

QString PermissionViewModel::explanation() const
{
    if (waylandSession_)
        return u"Wayland lets no program take images of the screen or see other programs’ windows, so Korvane "
               u"cannot translate text there.\n\n"
               u"Log out, choose an X11 session at the login screen (on GNOME, “GNOME on Xorg”) and open Korvane "
               u"again."_s;
    return u"To translate text on your screen, Korvane takes a still image of your displays when you press its "
           u"shortcut and reads only the area or window you choose. The image stays in memory on this computer until "
           u"you close the translation; it is never saved or uploaded.\n\n"
           u"Run Korvane in an X11 session; Wayland sessions do not let it record the screen. You may need to log "
           u"out, choose an X11 session and reopen Korvane afterwards."_s;
}

QString PermissionViewModel::openSettingsButtonTitle() const
{
    return u"Open Settings"_s;
}

QString PermissionViewModel::closeButtonTitle() const
{
    return u"Not Now"_s;
}

void PermissionViewModel::openSettings()
{
    permissionService_->openScreenRecordingSettings();
    close();
}

void PermissionViewModel::close()
{
    // The callback may release this model; nothing here touches it afterwards.
    if (auto callback = onClose_)
        callback();
}

} // namespace korvane
