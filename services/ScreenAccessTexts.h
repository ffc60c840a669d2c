#pragma once

#include "platform/DesktopScreenAccess.h"

#include <QString>

namespace korvane {

class PermissionService;

// How the session Korvane runs in grants it access to the screen.
struct ScreenAccessRoute
{
    // A Wayland session (otherwise an X11 one, or a display Korvane cannot use).
    bool wayland = false;
    // Asking for access can show the user a prompt that grants it.
    bool canRequest = false;
    // There is a settings page where access is granted.
    bool canOpenSettings = false;
    // What the desktop does; the texts name it where it is known.
    platform::DesktopScreenAccess desktop;
    // This program's path, for the desktop entry that KWin looks for.
    QString program = {};

    // The route of this session, as `permission` offers it.
    static ScreenAccessRoute of(const PermissionService& permission);
};

// Everything Korvane says about its access to the screen, in one place, so that every window says
// the same and all of it follows what the session really offers: an X11 session lets any program
// read the screen without asking, and no button is offered that opens or asks nothing.
struct ScreenAccessTexts
{
    static ScreenAccessTexts forRoute(const ScreenAccessRoute& route);

    // The permission window.
    QString windowTitle;
    QString headline;
    QString explanation;
    // Empty when there is no settings page: the window then offers no such button.
    QString openSettingsButtonTitle;
    QString closeButtonTitle;

    // The guide's permission page, with access and without.
    QString grantedTitle;
    QString grantedBody;
    QString grantedChip;
    QString refusedTitle;
    QString refusedBody;
    // The status line before and after the user asked; the same when nothing can be asked.
    QString hintBeforeRequest;
    QString hintAfterRequest;
    // The box under it: what the user is about to see, or what to do instead.
    QString promptTitle;
    QString promptText;
    // The page's main button while access is refused: asks for it (empty when nothing can be asked),
    // or opens the settings page once asked (empty when there is none).
    QString requestButtonTitle;
    QString openSettingsAfterRequestTitle;

    // The guide's try-it page without access: the note and the button that goes to the permission page.
    QString tryItNote;
    QString tryItButtonTitle;
};

} // namespace korvane
