#pragma once

#include "platform/DesktopScreenAccess.h"

#include <QString>

namespace korvane {

// The screen-recording permission: whether Korvane may take still images of the screen.
// GUI thread; keeps no state.
class PermissionService
{
public:
    virtual ~PermissionService() = default;

    // Whether capture is allowed now. Never asks the user.
    virtual bool hasScreenRecordingAccess() = 0;
    // Asks for access where the system can grant it; whether access is granted now.
    virtual bool requestScreenRecordingAccess() = 0;
    // Opens the settings page where access is granted; false when no page opened.
    virtual bool openScreenRecordingSettings() = 0;
    // Whether asking can show the user a prompt that grants access. None does unless the session
    // has one, so the windows offer no button that asks nothing.
    virtual bool canRequestScreenRecordingAccess() const { return false; }
    // Whether there is a settings page to open; the windows offer no button that opens nothing.
    virtual bool canOpenScreenRecordingSettings() const { return false; }
    // What the desktop does about programs that read the screen, for the windows to say.
    virtual platform::DesktopScreenAccess desktopScreenAccess() const { return {}; }
    // Why access is refused now, as the session says it ("You did not allow Korvane…"); empty when
    // it is granted or the session gives no reason.
    virtual QString refusalReason() { return {}; }
};

} // namespace korvane
