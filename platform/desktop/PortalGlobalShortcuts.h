#pragma once

// Global shortcuts through the desktop's GlobalShortcuts portal (KDE Plasma, newer GNOME, Hyprland),
// for sessions where no program may grab keys itself. The desktop owns the keys: Korvane names its
// shortcuts, suggests the keys the user recorded, and hears them pressed and released wherever the
// focus is. The desktop may let the user choose other keys in its own settings.
//
// Fixed combinations (Esc, Space, Ctrl+C during a run) are not the portal's: they reach the run's
// own windows, which hold the keyboard focus, and are never delivered here.

#include "platform/Shortcuts.h"

#include <QDBusConnection>

#include <chrono>
#include <memory>

namespace korvane::platform {

// Shortcuts through the portal on `bus`, or none when nothing on it offers the GlobalShortcuts
// portal (asked once, waiting at most `wait`).
std::shared_ptr<GlobalShortcuts> makePortalGlobalShortcuts(std::shared_ptr<SettingsFile> settings,
                                                           QDBusConnection bus = QDBusConnection::sessionBus(),
                                                           std::chrono::milliseconds wait = std::chrono::seconds(2));

// The portal's form of a combination ("CTRL+ALT+a", as the desktop portals write it); empty
// when the key has no name there, and the desktop then asks the user for one.
QString portalTrigger(const KeyCombo& combo);

} // namespace korvane::platform
