#pragma once

#include "platform/DesktopScreenAccess.h"

#include <QString>

#include <optional>

namespace korvane {

// What the guide and the settings window say about the desktop's own habits, so that each desktop
// hears what is true there: where Korvane's commands are bound to keys, whether the desktop starts
// Korvane at login by itself, and how Korvane is reached without a tray icon. A desktop not known
// here hears general words.
struct DesktopTexts
{
    // "the keys you give “korvane --translate-region” in …", for "Press … and drag".
    static QString keysForCommand(const platform::DesktopScreenAccess& desktop, const QString& command);
    // One sentence: how to bind the region command to keys.
    static QString bindRegionCommand(const platform::DesktopScreenAccess& desktop, const QString& command);
    // Under the commands in the settings window: where to bind them; `regionCommand` is the example.
    static QString bindCommandsNote(const platform::DesktopScreenAccess& desktop, const QString& regionCommand);
    // Under the guide's open-at-login switch.
    static QString loginCaption(const platform::DesktopScreenAccess& desktop);
    // Where the desktop does not start autostart entries by itself: what to do instead.
    static std::optional<QString> autostartNote(const platform::DesktopScreenAccess& desktop);
    // The guide's last page, with a tray icon and without one.
    static QString doneBody(const platform::DesktopScreenAccess& desktop, bool hasTray);
};

} // namespace korvane
