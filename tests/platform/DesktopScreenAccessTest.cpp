#include "support/QtPrinting.h"
#include "platform/DesktopScreenAccess.h"

#include <gtest/gtest.h>

using namespace korvane::platform;
using namespace Qt::StringLiterals;

namespace korvane::platform {
void PrintTo(const DesktopScreenAccess& access, std::ostream* out)
{
    *out << '{' << access.desktop.toStdString() << " | " << access.dialog.toStdString() << " | "
         << access.x11Session.toStdString() << '}';
}
} // namespace korvane::platform

// XDG_CURRENT_DESKTOP as sessions really set it: distributions put their own name first.
TEST(DesktopScreenAccess, TheDesktopIsKnownByTheFirstNameThatNamesOne)
{
    const DesktopScreenAccess gnome{u"GNOME"_s, u"Screen Share"_s, u"GNOME on Xorg"_s};
    const DesktopScreenAccess plasma{u"KDE Plasma"_s, {}, u"Plasma (X11)"_s};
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
        {"sway", {u"sway"_s, {}, {}}},
        {"Hyprland", {u"Hyprland"_s, {}, {}}},
        {"river", {u"river"_s, {}, {}}},
        {"wlroots:sway", {u"sway"_s, {}, {}}},
        // Desktops that are not known here are described as nothing in particular.
        {"X-Cinnamon", {}},
        {"Unity:Unity7:ubuntu", {}},
        {"", {}},
        {"::", {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(describeWaylandDesktop(QString::fromUtf8(row.xdgCurrentDesktop)), row.expected)
            << row.xdgCurrentDesktop;
}
