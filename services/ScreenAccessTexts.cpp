#include "services/ScreenAccessTexts.h"

#include "services/PermissionService.h"
#include "platform/DisplayBackend.h"

using namespace Qt::StringLiterals;

namespace korvane {

ScreenAccessRoute ScreenAccessRoute::of(const PermissionService& permission)
{
    return {platform::isWaylandSession(), permission.canRequestScreenRecordingAccess(),
            permission.canOpenScreenRecordingSettings()};
}

ScreenAccessTexts ScreenAccessTexts::forRoute(const ScreenAccessRoute& route)
{
    ScreenAccessTexts texts;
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
        texts.headline = u"Korvane needs Screen Recording access"_s;
        texts.explanation = whatItReads + u"\n\nAllow Korvane when your desktop asks"_s
            + (route.canOpenSettings ? u", or in your desktop’s settings."_s : u"."_s);
        texts.grantedTitle = u"Screen Recording is on"_s;
        texts.grantedBody = u"Korvane looks at your screen only when you press its shortcut, only at the area you "
                            u"choose, and keeps nothing."_s;
        texts.refusedTitle = u"Let Korvane see the text you select"_s;
        texts.refusedBody = u"Your desktop asks before any app reads the screen. Korvane looks only when you press the "
                            u"shortcut, only at the area you choose, and keeps nothing."_s;
        texts.hintBeforeRequest = u"Click Allow Screen Recording, then allow Korvane when your desktop asks."_s;
        texts.hintAfterRequest = route.canOpenSettings
            ? u"Waiting for you to allow Korvane. Missed the question? Allow it in your desktop’s settings."_s
            : u"Waiting for you to allow Korvane."_s;
        texts.promptTitle = u"When your desktop asks, allow it"_s;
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
    texts.grantedBody = (route.wayland ? u"On this desktop"_s : u"On X11"_s)
        + u", Korvane can read the screen without asking you. It looks only when you press its shortcut, only at the "
          u"area you choose, and keeps nothing."_s;
    texts.refusedTitle = u"Korvane can't read the screen here"_s;
    texts.promptTitle = u"Use an X11 session"_s;
    if (route.wayland) {
        texts.headline = u"Korvane can’t read the screen in a Wayland session"_s;
        texts.explanation = u"This desktop gives no program a way to take images of the screen that Korvane can use "
                            u"(on Wayland, Korvane reads the screen through the screen copy of sway, Hyprland, river "
                            u"and other wlroots desktops), so Korvane cannot translate text here.\n\n"
                            u"Log out, choose an X11 session at the login screen (on GNOME, “GNOME on Xorg”) and "
                            u"open Korvane again."_s;
        texts.refusedBody = u"This Wayland desktop gives Korvane no way to take images of the screen, so Korvane "
                            u"can't translate in this session."_s;
        texts.hintBeforeRequest = u"Screen access is off in this Wayland session."_s;
        texts.promptText = u"Log out, choose an X11 session at the login screen (on GNOME, “GNOME on Xorg”) and open "
                           u"Korvane again. You can finish this guide first."_s;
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
