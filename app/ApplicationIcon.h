#pragma once

#include <QIcon>

namespace korvane {

// Korvane's own icon: the windows show it (the settings window's header among them) and it stands
// in for a missing tray picture. Set as the application's window icon at start-up.
QIcon applicationIcon();

} // namespace korvane
