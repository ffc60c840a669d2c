#pragma once

// The backend for sessions Korvane cannot serve, and for tests: Qt's screens, no screen reading,
// no windows, shortcuts that keep their values but never fire.

#include "platform/DisplayBackend.h"

#include <memory>

namespace korvane::platform {

std::unique_ptr<DisplayBackend> makeNullBackend();

// Shortcuts that keep the values the user gives, so that settings still show and store them; no
// key ever arrives. For backends whose session lets no program grab keys.
std::shared_ptr<GlobalShortcuts> makeNullGlobalShortcuts(std::shared_ptr<SettingsFile> settings);

// No windows, for sessions that list none.
std::shared_ptr<WindowServer> makeNullWindowServer();

} // namespace korvane::platform
