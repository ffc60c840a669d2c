/*
 * Chooses the sentences and button titles that explain screen access on a desktop that asks the
 * user, one that lets programs read freely and one that refuses. ScreenAccessRoute::of takes a
 * snapshot of the session and the permission service; forRoute builds the texts from that snapshot
 * alone, so equal routes give equal texts. It reduces the route to a few flags, sets shared
 * defaults, then either completes the asking texts and returns early or goes on to KWin, other
 * Wayland desktops and the remaining sessions. Later assignments replace some defaults, so their
 * order matters.
 */
#include "services/ScreenAccessTexts.h"

#include "services/PermissionService.h"
#include "platform/DisplayBackend.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace korvane {

using platform::ScreenReadRoute;

ScreenAccessRoute ScreenAccessRoute::of(const PermissionService& permission)
{
    // The values are matched to the route's members by position. The first three are all bools, so
    // swapping two of them would still compile and give the wrong texts.
    return {platform::isWaylandSession(), permission.canRequestScreenRecordingAccess(),
            permission.canOpenScreenRecordingSettings(), permission.desktopScreenAccess(),
            QCoreApplication::applicationFilePath()};
}

// Fills the granted, refused and waiting texts together, because the route does not say whether
// access is granted now; choosing among them is left to the caller.
ScreenAccessTexts ScreenAccessTexts::forRoute(const ScreenAccessRoute& route)
{
    ScreenAccessTexts texts;
    // Only borrowed for this call: the strings taken from it are copied into the texts, so the
    // result does not depend on the route staying alive.
    const platform::DesktopScreenAccess& desktop = route.desktop;
    // Only a Wayland desktop is named: on X11 every desktop lets Korvane read the screen alike.
    const bool named = route.wayland && !desktop.desktop.isEmpty();
    // The route decides over what the service offers: a desktop without any way has nothing to ask,
    // and the portal's dialog asks whether or not a request can bring it back.
    const bool noWay = route.wayland && desktop.route == ScreenReadRoute::none;
    // Like the KWin flag below, this needs a Wayland session, so on X11 whatever the desktop's
    // route says has no effect.
    const bool portal = route.wayland && desktop.route == ScreenReadRoute::screenCast;
    const bool kwin = route.wayland && desktop.route == ScreenReadRoute::kwin;
    // With the screenCast route this is true even when canRequest is false; with the route none it
    // is false even when canRequest is true. On X11 canRequest alone decides.
    const bool asks = !noWay && (route.canRequest || portal);
    const QString whatItReads =
        u"To translate text on your screen, Korvane takes a still image of your displays when you press its "
        u"shortcut and reads only the area or window you choose. The image stays in memory on this computer until "
        u"you close the translation; it is never saved or uploaded."_s;
    texts.windowTitle = u"Screen Recording Permission"_s;
    // Empty without a settings page. Both branches copy it to openSettingsAfterRequestTitle, so
    // the title is the same before and after a request.
    texts.openSettingsButtonTitle = route.canOpenSettings ? u"Open Settings"_s : QString();
    // Alone, the close button is no longer a choice between now and later.
    texts.closeButtonTitle = route.canOpenSettings ? u"Not Now"_s : u"OK"_s;
    // A default that only the portal case replaces, because there the desktop has yet to ask.
    texts.grantedChip = u"Allowed. Korvane can read the area you select."_s;

    if (asks) {
        // "GNOME" where the desktop is known, else the desktop in general.
        const QString asker = named ? desktop.desktop : u"your desktop"_s;
        // Starts with a space and has no full stop, as it is joined into the middle of the
        // explanation; empty when the desktop or its dialog has no known name.
        const QString inItsDialog =
            !named || desktop.dialog.isEmpty() ? QString() : u" in its “%1” dialog"_s.arg(desktop.dialog);
        texts.headline = u"Korvane needs Screen Recording access"_s;
        // Where the dialog can remember the answer, ticking it spares the user the next presses.
        const QString remember = !named || desktop.dialog.isEmpty() || desktop.rememberChoice.isEmpty()
            ? QString()
            : u", and tick “%1” so that later presses don’t ask"_s.arg(desktop.rememberChoice);
        // For a desktop “GNOME” with a dialog “Share” and a choice “Remember”, this ends in: Allow
        // Korvane when GNOME asks in its “Share” dialog, and tick “Remember” so that later presses
        // don’t ask. The sentence is left open here, and exactly one of the three endings below
        // closes it.
        texts.explanation = whatItReads + u"\n\nAllow Korvane when %1 asks"_s.arg(asker) + inItsDialog + remember;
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
        // Spells out the fallback again instead of using asker, whose “your desktop” is in lower
        // case for use inside a sentence.
        texts.refusedBody = (named ? desktop.desktop : u"Your desktop"_s)
            + u" asks before any app reads the screen. Korvane looks only when you press the shortcut, only at the "
              u"area you choose, and keeps nothing."_s;
        texts.hintBeforeRequest = u"Click Allow Screen Recording, then allow Korvane when %1 asks."_s.arg(asker);
        // The settings page wins over the dialog: a route with both gets the settings hint. The
        // dialog is named only when there is no page and both the desktop and the dialog have
        // names.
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
        // Replaces the granted title, body and chip set above, which say that access is already
        // on. A portal route can count as granted before the user has been asked.
        if (portal) {
            // Nothing has been asked yet when the guide shows this: the dialog comes with the first
            // press, so the page says what it will be and how to answer it once for good.
            const QString dialog = named && !desktop.dialog.isEmpty()
                ? u"in its “%1” dialog whether Korvane may see your screen: choose Share"_s.arg(desktop.dialog)
                : u"whether Korvane may see your screen: allow it"_s;
            // Starts with a space so it can follow a finished sentence, in the granted body and in
            // the prompt text alike. It needs the desktop's name and the choice's label, but not
            // the dialog's name.
            const QString rememberIt = named && !desktop.rememberChoice.isEmpty()
                ? u" Tick “%1” there, and later presses don’t ask again."_s.arg(desktop.rememberChoice)
                : QString();
            texts.grantedTitle = u"%1 asks once"_s.arg(named ? desktop.desktop : u"Your desktop"_s);
            texts.grantedBody = u"The first time you press the shortcut, %1 asks "_s.arg(asker) + dialog + u"."_s
                + rememberIt
                + u" Korvane looks only when you press the shortcut, only at the area you choose, and keeps "
                  u"nothing."_s;
            texts.grantedChip = u"Nothing to switch on: %1 asks when you press the shortcut."_s.arg(asker);
            if (!rememberIt.isEmpty())
                texts.promptText += rememberIt;
        }
        // Everything below is for sessions with nothing to ask, so requestButtonTitle is set only
        // in this branch and keeps its default otherwise.
        return texts;
    }

    // Nothing to ask: an X11 session and a Wayland desktop with the wlroots screen copy let any
    // program read the screen, KWin serves the programs its desktop entries allow, and a session
    // that refuses cannot be talked round.
    texts.grantedTitle = u"No permission needed"_s;
    // Gives “On GNOME” for a named Wayland desktop, “On this desktop” for an unnamed one and “On
    // X11” for any session that is not Wayland.
    texts.grantedBody = (named               ? u"On "_s + desktop.desktop
                             : route.wayland ? u"On this desktop"_s
                                             : u"On X11"_s)
        + u", Korvane can read the screen without asking you. It looks only when you press its shortcut, only at the "
          u"area you choose, and keeps nothing."_s;
    texts.refusedTitle = u"Korvane can't read the screen here"_s;
    // Stands for the two branches that advise another session; the KWin branch replaces it.
    texts.promptTitle = u"Use an X11 session"_s;
    // Has to be tested before the general Wayland branch, which is also true for KWin and would
    // tell the user to log out instead of adding a desktop entry.
    if (kwin) {
        // KWin refuses without asking anyone: what it lacks is a desktop entry where it looks.
        const QString program = route.program.isEmpty() ? u"this program"_s : route.program;
        texts.headline = u"KWin doesn’t let this copy of Korvane read the screen"_s;
        // Both values go into one arg call, which fills the places in a single pass: %2 is
        // replaced at each of its places, and a program path that itself holds “%1” stays as it
        // is.
        texts.explanation = whatItReads
            + u"\n\n%1 lets a program read the screen only when its desktop entry allows it, and KWin found no such "
              u"entry for this copy of Korvane (%2). Install Korvane with its desktop entry, or put the entry in "
              u"~/.local/share/applications or in the applications folder of a folder listed in XDG_DATA_DIRS: its "
              u"Exec line must name %2, and it must list org.kde.KWin.ScreenShot2 under "
              u"X-KDE-DBUS-Restricted-Interfaces. Then start Korvane again."_s.arg(
                  named ? desktop.desktop : u"KDE Plasma"_s, program);
        texts.refusedBody = u"KDE Plasma lets only programs whose desktop entry allows it read the screen, and KWin "
                            u"found no such entry for this copy of Korvane."_s;
        texts.hintBeforeRequest = u"KWin refuses this copy of Korvane: it found no desktop entry for it."_s;
        texts.promptTitle = u"Add Korvane’s desktop entry"_s;
        texts.promptText =
            u"Put Korvane’s desktop entry in ~/.local/share/applications (or a folder in "
            u"XDG_DATA_DIRS) with Exec=%1 and X-KDE-DBUS-Restricted-Interfaces="
            u"org.kde.KWin.ScreenShot2, then start Korvane again. You can finish this guide first."_s.arg(program);
    } else if (route.wayland) {
        // The login screen's own name for this desktop's X11 session where it is known.
        const QString chooseX11 = !desktop.x11Session.isEmpty()
            ? u"choose “%1” at the login screen"_s.arg(desktop.x11Session)
            : named ? u"choose an X11 session at the login screen"_s
                    : u"choose an X11 session at the login screen (on GNOME, “GNOME on Xorg”)"_s;
        texts.headline = named ? u"Korvane can’t read the screen on %1"_s.arg(desktop.desktop)
                               : u"Korvane can’t read the screen in a Wayland session"_s;
        // With an x11Session of “GNOME on Xorg” the last sentence reads: Log out, choose “GNOME on
        // Xorg” at the login screen and open Korvane again. The choice is kept as a fragment
        // without capital or full stop so that the prompt text can use it too.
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
        // Reached only outside Wayland when access cannot be requested, so no desktop is named
        // here.
        texts.headline = u"Korvane can’t read the screen"_s;
        texts.explanation = whatItReads
            + u"\n\nThis session does not let Korvane read the screen. Log out, choose an X11 session at the login "
              u"screen and open Korvane again."_s;
        texts.refusedBody = u"This session does not let Korvane read the screen, so Korvane can't translate here."_s;
        texts.hintBeforeRequest = u"Screen access is off in this session."_s;
        texts.promptText = u"Log out, choose an X11 session at the login screen and open Korvane again. You can "
                           u"finish this guide first."_s;
    }
    // Must follow the branches, as each sets its own first hint. A request changes nothing in
    // these sessions, so the hint stays the same after one.
    texts.hintAfterRequest = texts.hintBeforeRequest;
    texts.openSettingsAfterRequestTitle = texts.openSettingsButtonTitle;
    texts.tryItNote = u"Korvane can't read the screen in this session, so the translation can't appear."_s;
    texts.tryItButtonTitle = u"See Why"_s;
    return texts;
}

} // namespace korvane
