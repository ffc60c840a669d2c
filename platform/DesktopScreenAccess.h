#pragma once

// What a desktop session does about programs that read the screen, as the permission window and
// the guide tell it to the user, and the few habits of the desktop those windows must get right
// (where keys are bound to commands, whether autostart entries run). Facts only: the wording is the
// windows'.

#include <QString>
#include <QStringView>

namespace korvane::platform {

// How Korvane reads the screen in this session.
enum class ScreenReadRoute {
    unknown,    // not said: an X11 session, where every program reads the screen alike
    screenCopy, // the wlroots screen copy: any program reads without asking
    kwin,       // KWin's screenshot interface: the programs whose desktop entry allows it
    screenCast, // the ScreenCast portal: the desktop asks in its own dialog
    none,       // a Wayland desktop that offers Korvane no way at all
};

struct DesktopScreenAccess
{
    // The desktop's name as its users know it ("GNOME", "KDE Plasma", "sway"); empty where Korvane
    // does not know the desktop, and in an X11 session, where every desktop behaves alike.
    QString desktop;
    // The title of the desktop's own dialog that asks the user before a program reads the screen;
    // empty where the desktop asks nothing.
    QString dialog;
    // The session to choose at the login screen for this desktop on X11; empty where none is known.
    QString x11Session;
    // The choice in that dialog that keeps later requests from asking ("Remember this selection");
    // empty where there is none.
    QString rememberChoice = {};
    // Where the desktop binds keys to commands, as a path through its settings ("Settings → Keyboard
    // → …"); empty where it has no such page (sway binds keys in its configuration file).
    QString keyboardShortcutsPage = {};
    // Where a desktop without such a page binds keys and starts programs: its configuration file
    // ("~/.config/sway/config"), and a line there that binds Ctrl+Alt+A to the command %1; empty
    // where not known.
    QString configFile = {};
    QString bindExample = {};
    // Whether the session runs the XDG autostart entries at login by itself.
    bool startsAutostartEntries = true;
    // Whether a program's desktop entry offers its actions on a right click in the desktop's app
    // grid or dock.
    bool showsEntryActions = false;
    // Set by the display backend: how the screen is read in this session.
    ScreenReadRoute route = ScreenReadRoute::unknown;

    bool operator==(const DesktopScreenAccess&) const = default;
};

// The Wayland desktop that `xdgCurrentDesktop` names (XDG_CURRENT_DESKTOP: names separated by
// colons, the most specific first). None of the desktops known here has a settings page where a
// program installed from a package is allowed to read the screen: GNOME's and Plasma's per-app
// permissions cover Flatpak and Snap apps only.
DesktopScreenAccess describeWaylandDesktop(QStringView xdgCurrentDesktop);

// The desktop of this session as far as its name tells (no route): a Wayland session's, else none.
DesktopScreenAccess describeSessionDesktop();

} // namespace korvane::platform
