/*
 * Composes the user-facing sentences about key bindings, start at login and life without a tray
 * icon from the facts in a platform::DesktopScreenAccess. The functions keep no state and read
 * nothing but their arguments. Those about keys try the facts in one order: a named keyboard
 * settings page, then a configuration file, then general words. An empty string counts as an
 * unknown fact, so the order of the tests decides which advice wins when several are filled in.
 */
#include "windows/DesktopTexts.h"

using namespace Qt::StringLiterals;

namespace korvane {

QString DesktopTexts::keysForCommand(const platform::DesktopScreenAccess& desktop, const QString& command)
{
    // Both values go into one arg() call, which fills the places in a single pass. Chained calls
    // would search the inserted command again, and a “%2” inside it would be replaced.
    if (!desktop.keyboardShortcutsPage.isEmpty())
        return u"the keys you give “%1” in %2"_s.arg(command, desktop.keyboardShortcutsPage);
    if (!desktop.configFile.isEmpty())
        return u"the keys you bind to “%1” in %2"_s.arg(command, desktop.configFile);
    return u"the keys you give “%1” in your desktop’s keyboard settings"_s.arg(command);
}

QString DesktopTexts::bindRegionCommand(const platform::DesktopScreenAccess& desktop, const QString& command)
{
    if (!desktop.keyboardShortcutsPage.isEmpty())
        return u"To translate any area you drag over, give “%1” keys in %2."_s.arg(command,
                                                                                   desktop.keyboardShortcutsPage);
    // Needs the example line as well as the file, unlike keysForCommand(): with a file but no
    // example, the general sentence below is used. The command goes into bindExample first, and
    // the finished line then becomes “%1” of the outer text.
    if (!desktop.configFile.isEmpty() && !desktop.bindExample.isEmpty())
        return u"To translate any area you drag over, add “%1” to %2 and reload %3’s configuration."_s.arg(
            desktop.bindExample.arg(command), desktop.configFile, desktop.desktop);
    return u"To translate any area you drag over, bind “%1” to the keys you want in your desktop’s keyboard "
           u"settings."_s.arg(command);
}

QString DesktopTexts::bindCommandsNote(const platform::DesktopScreenAccess& desktop, const QString& regionCommand)
{
    if (!desktop.keyboardShortcutsPage.isEmpty())
        return u"Korvane cannot take keys itself on %1. In %2, add a custom shortcut for each command above, with "
               u"the keys you want."_s.arg(desktop.desktop, desktop.keyboardShortcutsPage);
    if (!desktop.configFile.isEmpty() && !desktop.bindExample.isEmpty())
        return u"Korvane cannot take keys itself on %1, and %1 has no keyboard settings: bind each command above in "
               u"%2, as in “%3”, then reload %1’s configuration."_s.arg(desktop.desktop, desktop.configFile,
                                                                        desktop.bindExample.arg(regionCommand));
    return u"Korvane cannot take keys itself on this desktop. In your desktop’s keyboard settings, add a custom "
           u"shortcut for each command above, with the keys you want."_s;
}

QString DesktopTexts::loginCaption(const platform::DesktopScreenAccess& desktop)
{
    if (const auto note = autostartNote(desktop))
        return u"So the shortcut always works. "_s + *note;
    return u"So the shortcut always works. Your desktop starts it with the other autostart programs."_s;
}

std::optional<QString> DesktopTexts::autostartNote(const platform::DesktopScreenAccess& desktop)
{
    // No note where the desktop starts the entries itself, and none for a nameless one, since both
    // sentences below begin with the name. loginCaption() then falls back to its general sentence.
    if (desktop.startsAutostartEntries || desktop.desktop.isEmpty())
        return std::nullopt;
    // dex runs the XDG autostart entries; the desktops that leave them alone start it from their
    // configuration.
    if (!desktop.configFile.isEmpty())
        return u"%1 doesn’t start autostart programs by itself: add “exec dex -a” to %2."_s.arg(desktop.desktop,
                                                                                                desktop.configFile);
    return u"%1 doesn’t start autostart programs by itself: start them from its configuration, with “dex -a”."_s.arg(
        desktop.desktop);
}

QString DesktopTexts::doneBody(const platform::DesktopScreenAccess& desktop, bool hasTray)
{
    // The tray menu's own entry names, and the click that opens it everywhere: on Wayland a left
    // click translates a region instead.
    if (hasTray)
        return u"Korvane lives in your system tray. Right-click the K any time for “Settings…”, “Recent "
               u"Translations” and “Show Welcome…”."_s;
    // Without a tray, starting Korvane again opens its settings, and the launchers that show a
    // desktop entry's actions offer the tray menu's other choices.
    return u"Your desktop shows no tray, so Korvane has no icon. Start it again for its settings"_s
        + (desktop.showsEntryActions ? u", or right-click it in the app grid for more."_s : u"."_s);
}

} // namespace korvane
