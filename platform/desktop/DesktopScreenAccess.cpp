#include "platform/DesktopScreenAccess.h"

#include "platform/DisplayBackend.h"

#include <QList>

#include <array>
#include <utility>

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
    // let any program read it through their screen copy. GNOME and Plasma start autostart entries
    // and offer an entry's actions in their launchers; the wlroots desktops and weston leave both
    // to their configuration.
    const auto gnome = [] {
        DesktopScreenAccess access{u"GNOME"_s, u"Screen Share"_s, u"GNOME on Xorg"_s};
        access.rememberChoice = u"Remember this selection"_s;
        access.keyboardShortcutsPage = u"Settings → Keyboard → Keyboard Shortcuts → Custom Shortcuts"_s;
        access.showsEntryActions = true;
        return access;
    };
    const auto plasma = [] {
        DesktopScreenAccess access{u"KDE Plasma"_s, {}, u"Plasma (X11)"_s};
        access.keyboardShortcutsPage = u"Plasma’s settings → Shortcuts → Custom Shortcuts"_s;
        access.showsEntryActions = true;
        return access;
    };
    const auto bare = [](QString name, QString configFile = {}, QString bindExample = {}) {
        DesktopScreenAccess access{std::move(name), {}, {}};
        access.configFile = std::move(configFile);
        access.bindExample = std::move(bindExample);
        access.startsAutostartEntries = false;
        return access;
    };
    static const std::array<KnownDesktop, 8> known{{
        {u"GNOME", gnome()},
        {u"KDE", plasma()},
        {u"sway", bare(u"sway"_s, u"~/.config/sway/config"_s, u"bindsym Ctrl+Alt+a exec %1"_s)},
        {u"Hyprland", bare(u"Hyprland"_s, u"~/.config/hypr/hyprland.conf"_s, u"bind = CTRL ALT, A, exec, %1"_s)},
        {u"river", bare(u"river"_s)},
        {u"Wayfire", bare(u"Wayfire"_s)},
        {u"labwc", bare(u"labwc"_s)},
        {u"weston", bare(u"weston"_s)},
    }};
    // The most specific name Korvane knows wins: "ubuntu:GNOME" is GNOME.
    for (const QStringView name : xdgCurrentDesktop.split(u':', Qt::SkipEmptyParts))
        for (const KnownDesktop& desktop : known)
            if (name.trimmed().compare(desktop.id, Qt::CaseInsensitive) == 0)
                return desktop.access;
    return {};
}

DesktopScreenAccess describeSessionDesktop()
{
    return isWaylandSession() ? describeWaylandDesktop(qEnvironmentVariable("XDG_CURRENT_DESKTOP"))
                              : DesktopScreenAccess{};
}

} // namespace korvane::platform
