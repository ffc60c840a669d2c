#pragma once

// What a session that lets no program grab keys, or list the others' windows, gets: the null
// backend's, and the Wayland backend's where the desktop has no GlobalShortcuts portal.

#include "platform/Shortcuts.h"
#include "platform/WindowServer.h"

#include <memory>

namespace korvane::platform {

// Shortcuts that keep the values the user gives, so that settings still show and store them; no
// key ever arrives. For backends whose session lets no program grab keys.
std::shared_ptr<GlobalShortcuts> makeNullGlobalShortcuts(std::shared_ptr<SettingsFile> settings);

// No windows, for sessions that list none.
std::shared_ptr<WindowServer> makeNullWindowServer();

} // namespace korvane::platform
