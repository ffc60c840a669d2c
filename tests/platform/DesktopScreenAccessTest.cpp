/*
 * Checks which DesktopScreenAccess describeWaylandDesktop returns for a value of
 * XDG_CURRENT_DESKTOP. The expected descriptions are built first and shared by the rows of a
 * table, and one loop compares them whole.
 */
#include "support/QtPrinting.h"
#include "platform/DesktopScreenAccess.h"

#include <gtest/gtest.h>

using namespace korvane::platform;
using namespace Qt::StringLiterals;

namespace korvane::platform {
// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the type's
// own namespace. The fields not written here still count in the comparison.
void PrintTo(const DesktopScreenAccess& access, std::ostream* out)
{
    *out << '{' << access.desktop.toStdString() << " | " << access.dialog.toStdString() << " | "
         << access.x11Session.toStdString() << '}';
}
} // namespace korvane::platform

// XDG_CURRENT_DESKTOP as sessions really set it: distributions put their own name first.
TEST(DesktopScreenAccess, TheDesktopIsKnownByTheFirstNameThatNamesOne)
{
    DesktopScreenAccess gnome{u"GNOME"_s, u"Screen Share"_s, u"GNOME on Xorg"_s};
    gnome.rememberChoice = u"Remember this selection"_s;
    gnome.keyboardShortcutsPage = u"Settings → Keyboard → Keyboard Shortcuts → Custom Shortcuts"_s;
    gnome.showsEntryActions = true;
    DesktopScreenAccess plasma{u"KDE Plasma"_s, {}, u"Plasma (X11)"_s};
    plasma.keyboardShortcutsPage = u"Plasma’s settings → Shortcuts → Custom Shortcuts"_s;
    plasma.showsEntryActions = true;
    // The wlroots desktops and weston bind keys in their configuration and leave autostart entries
    // to it.
    const auto configured = [](QString name, QString configFile = {}, QString bindExample = {}) {
        // Whatever a caller leaves out stays empty, as the file and the example do for river and
        // weston.
        DesktopScreenAccess access{std::move(name), {}, {}};
        access.configFile = std::move(configFile);
        access.bindExample = std::move(bindExample);
        access.startsAutostartEntries = false;
        return access;
    };
    // The %1 is expected back as it stands: the description carries a pattern, not a finished
    // command.
    const DesktopScreenAccess sway = configured(u"sway"_s, u"~/.config/sway/config"_s, u"bindsym Ctrl+Alt+a exec %1"_s);
    // Colons separate the names. In "wlroots:sway" the first is unknown and passed over, so sway
    // decides; "::" holds only empty names and gives the same default description as an empty
    // value.
    const struct
    {
        const char* xdgCurrentDesktop;
        DesktopScreenAccess expected;
    } rows[] = {
        {"GNOME", gnome},
        {"ubuntu:GNOME", gnome}, // Ubuntu
        {"pop:GNOME", gnome},    // Pop!_OS
        {"GNOME-Classic:GNOME", gnome},
        {"KDE", plasma},
        {"sway", sway},
        {"Hyprland", configured(u"Hyprland"_s, u"~/.config/hypr/hyprland.conf"_s, u"bind = CTRL ALT, A, exec, %1"_s)},
        {"river", configured(u"river"_s)},
        {"wlroots:sway", sway},
        {"weston", configured(u"weston"_s)},
        // Desktops that are not known here are described as nothing in particular.
        {"X-Cinnamon", {}},
        {"Unity:Unity7:ubuntu", {}},
        {"", {}},
        {"::", {}},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the streamed value tells which row
    // failed.
    for (const auto& row : rows)
        EXPECT_EQ(describeWaylandDesktop(QString::fromUtf8(row.xdgCurrentDesktop)), row.expected)
            << row.xdgCurrentDesktop;
}
