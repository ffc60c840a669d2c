#include "platform/DesktopScreenAccess.h"

#include <QList>

#include <array>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

struct KnownDesktop
{
    QStringView id; // as XDG_CURRENT_DESKTOP spells it, compared without case
    DesktopScreenAccess access;
};

} // namespace

DesktopScreenAccess describeWaylandDesktop(QStringView xdgCurrentDesktop)
{
    // GNOME's portal asks in its "Screen Share" dialog and remembers no refusal; KDE Plasma lets
    // the programs its desktop entries name read the screen without asking; the wlroots desktops
    // let any program read it through their screen copy.
    static const std::array<KnownDesktop, 7> known{{
        {u"GNOME", {u"GNOME"_s, u"Screen Share"_s, u"GNOME on Xorg"_s}},
        {u"KDE", {u"KDE Plasma"_s, {}, u"Plasma (X11)"_s}},
        {u"sway", {u"sway"_s, {}, {}}},
        {u"Hyprland", {u"Hyprland"_s, {}, {}}},
        {u"river", {u"river"_s, {}, {}}},
        {u"Wayfire", {u"Wayfire"_s, {}, {}}},
        {u"labwc", {u"labwc"_s, {}, {}}},
    }};
    // The most specific name Korvane knows wins: "ubuntu:GNOME" is GNOME.
    for (const QStringView name : xdgCurrentDesktop.split(u':', Qt::SkipEmptyParts))
        for (const KnownDesktop& desktop : known)
            if (name.trimmed().compare(desktop.id, Qt::CaseInsensitive) == 0)
                return desktop.access;
    return {};
}

} // namespace korvane::platform
