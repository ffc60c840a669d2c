#pragma once

// The backend of X11 sessions: the screen read through the X server, the windows from the window
// manager (EWMH), shortcuts grabbed on the root window.

#include "platform/DisplayBackend.h"

#include <QRect>
#include <QString>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>

namespace korvane::platform {

// None when no X server can be reached. The loader makes it only outside a Wayland session (where an
// X11 client sees neither the screen nor other programs' windows, only those of XWayland), unless told to.
std::unique_ptr<DisplayBackend> makeX11Backend();

// The X11 grabber. `settleTime` is how long other clients get to redraw what our windows covered.
std::shared_ptr<ScreenGrabber> makeX11ScreenGrabber(std::shared_ptr<Clock> clock = systemClock(),
                                                    Duration settleTime = std::chrono::milliseconds(100));

// Global shortcuts through an X11 connection of our own; works whatever Qt platform the application
// runs on, as long as DISPLAY names an X server. Without one it still keeps values and logs why no
// key will arrive.
std::shared_ptr<GlobalShortcuts> makeX11GlobalShortcuts(std::shared_ptr<SettingsFile> defaults);

// The window list from the window manager (EWMH).
std::shared_ptr<WindowServer> makeEwmhWindowServer();

// Whether Korvane may read the screen now: on an X11 session whose X server lets it. Otherwise the
// reason, as a sentence. Never asks the user anything.
std::expected<void, QString> screenCaptureAccess();

// Why this process cannot open its X11 display (DISPLAY), with what the user can do, as sentences;
// none when it can. The X11 part of displayStartProblem().
std::optional<QString> x11DisplayStartProblem();

} // namespace korvane::platform
