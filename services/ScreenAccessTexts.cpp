#include "services/ScreenAccessTexts.h"

#include "services/PermissionService.h"
#include "platform/DisplayBackend.h"

using namespace Qt::StringLiterals;

namespace korvane {

ScreenAccessRoute ScreenAccessRoute::of(const PermissionService& permission)
{
    return {platform::isWaylandSession(), permission.canRequestScreenRecordingAccess(),
            permission.canOpenScreenRecordingSettings(), permission.desktopScreenAccess()};
}

ScreenAccessTexts ScreenAccessTexts::forRoute(const ScreenAccessRoute& route)
{
    ScreenAccessTexts texts;
    const platform::DesktopScreenAccess& desktop = route.desktop;
    // Only a Wayland desktop is named: on X11 every desktop lets Korvane read the screen alike.
    const bool named = route.wayland && !desktop.desktop.isEmpty();
    const QString whatItReads =
        u"To translate text on your screen, Korvane takes a still image of your displays when you press its "
        u"shortcut and reads only the area or window you choose. The image stays in memory on this computer until "
        u"you close the translation; it is never saved or uploaded."_s;
    texts.windowTitle = u"Screen Recording Permission"_s;
    texts.openSettingsButtonTitle = route.canOpenSettings ? u"Open Settings"_s : QString();
    // Alone, the close button is no longer a choice between now and later.
    texts.closeButtonTitle = route.canOpenSettings ? u"Not Now"_s : u"OK"_s;
    texts.grantedChip = u"Allowed. Korvane can read the area you select."_s;

    if (route.canRequest) {
        // "GNOME" where the desktop is known, else the desktop in general.
        const QString asker = named ? desktop.desktop : u"your desktop"_s;
        const QString inItsDialog =
            !named || desktop.dialog.isEmpty() ? QString() : u" in its “%1” dialog"_s.arg(desktop.dialog);
        texts.headline = u"Korvane needs Screen Recording access"_s;
        texts.explanation = whatItReads + u"\n\nAllow Korvane when %1 asks"_s.arg(asker) + inItsDialog;
        if (route.canOpenSettings)
            texts.explanation += u", or in your desktop’s settings."_s;
        else if (named)
            texts.explanation += u". %1 has no settings page for it: if you said no, it asks again the next time you "
                                 u"press Korvane’s shortcut."_s.arg(asker);
        else
            texts.explanation += u"."_s;
        texts.grantedTitle = u"Screen Recording is on"_s;
        texts.grantedBody = u"Korvane looks at your screen only when you press its shortcut, only at the area you "
                            u"choose, and keeps nothing."_s;
        texts.refusedTitle = u"Let Korvane see the text you select"_s;
        texts.refusedBody = (named ? desktop.desktop : u"Your desktop"_s)
            + u" asks before any app reads the screen. Korvane looks only when you press the shortcut, only at the "
              u"area you choose, and keeps nothing."_s;
        texts.hintBeforeRequest = u"Click Allow Screen Recording, then allow Korvane when %1 asks."_s.arg(asker);
        texts.hintAfterRequest = route.canOpenSettings
            ? u"Waiting for you to allow Korvane. Missed the question? Allow it in your desktop’s settings."_s
            : desktop.dialog.isEmpty() || !named
            ? u"Waiting for you to allow Korvane."_s
            : u"Waiting for you to allow Korvane in %1’s “%2” dialog."_s.arg(desktop.desktop, desktop.dialog);
        texts.promptTitle = u"When %1 asks, allow it"_s.arg(asker);
        texts.promptText = u"Korvane never records video or sound, never saves your screen and sends nothing "
                           u"anywhere: it reads only the area you select, when you press the shortcut, on your "
                           u"computer."_s;
        texts.requestButtonTitle = u"Allow Screen Recording"_s;
        texts.openSettingsAfterRequestTitle = texts.openSettingsButtonTitle;
        texts.tryItNote = u"Screen Recording is off, so the translation can't appear yet."_s;
        texts.tryItButtonTitle = u"Allow It"_s;
        return texts;
    }

    // Nothing to ask: an X11 session, and a Wayland desktop with the wlroots screen copy, let any
    // program read the screen, and a session that refuses cannot be talked round.
    texts.grantedTitle = u"No permission needed"_s;
    texts.grantedBody = (named               ? u"On "_s + desktop.desktop
                             : route.wayland ? u"On this desktop"_s
                                             : u"On X11"_s)
        + u", Korvane can read the screen without asking you. It looks only when you press its shortcut, only at the "
          u"area you choose, and keeps nothing."_s;
    texts.refusedTitle = u"Korvane can't read the screen here"_s;
    texts.promptTitle = u"Use an X11 session"_s;
    if (route.wayland) {
        // The login screen's own name for this desktop's X11 session where it is known.
        const QString chooseX11 = !desktop.x11Session.isEmpty()
            ? u"choose “%1” at the login screen"_s.arg(desktop.x11Session)
            : named ? u"choose an X11 session at the login screen"_s
                    : u"choose an X11 session at the login screen (on GNOME, “GNOME on Xorg”)"_s;
        texts.headline = named ? u"Korvane can’t read the screen on %1"_s.arg(desktop.desktop)
                               : u"Korvane can’t read the screen in a Wayland session"_s;
        texts.explanation = (named ? desktop.desktop : u"This desktop"_s)
            + u" gives no program a way to take images of the screen that Korvane can use (on Wayland, Korvane "
              u"reads the screen through the screen copy of sway, Hyprland, river and other wlroots desktops, "
              u"through KWin’s screenshot interface on KDE Plasma, and through the screen sharing portal on GNOME "
              u"and other desktops), so Korvane cannot translate text here.\n\nLog out, "_s
            + chooseX11 + u" and open Korvane again."_s;
        texts.refusedBody = (named ? desktop.desktop : u"This Wayland desktop"_s)
            + u" gives Korvane no way to take images of the screen, so Korvane can't translate in this session."_s;
        texts.hintBeforeRequest = u"Screen access is off in this Wayland session."_s;
        texts.promptText = u"Log out, "_s + chooseX11 + u" and open Korvane again. You can finish this guide first."_s;
    } else {
        texts.headline = u"Korvane can’t read the screen"_s;
        texts.explanation = whatItReads
            + u"\n\nThis session does not let Korvane read the screen. Log out, choose an X11 session at the login "
              u"screen and open Korvane again."_s;
        texts.refusedBody = u"This session does not let Korvane read the screen, so Korvane can't translate here."_s;
        texts.hintBeforeRequest = u"Screen access is off in this session."_s;
        texts.promptText = u"Log out, choose an X11 session at the login screen and open Korvane again. You can "
                           u"finish this guide first."_s;
    }
    texts.hintAfterRequest = texts.hintBeforeRequest;
    texts.openSettingsAfterRequestTitle = texts.openSettingsButtonTitle;
    texts.tryItNote = u"Korvane can't read the screen in this session, so the translation can't appear."_s;
    texts.tryItButtonTitle = u"See Why"_s;
    return texts;
}

} // namespace korvane
