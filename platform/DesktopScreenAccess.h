#pragma once

// What a desktop session does about programs that read the screen, as the permission window and
// the guide tell it to the user. Facts only: the wording is the windows'.

#include <QString>
#include <QStringView>

namespace korvane::platform {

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

    bool operator==(const DesktopScreenAccess&) const = default;
};

// The Wayland desktop that `xdgCurrentDesktop` names (XDG_CURRENT_DESKTOP: names separated by
// colons, the most specific first). None of the desktops known here has a settings page where a
// program installed from a package is allowed to read the screen: GNOME's and Plasma's per-app
// permissions cover Flatpak and Snap apps only.
DesktopScreenAccess describeWaylandDesktop(QStringView xdgCurrentDesktop);

} // namespace korvane::platform
