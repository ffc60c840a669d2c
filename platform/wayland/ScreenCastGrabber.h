#pragma once

// The screen of a Wayland desktop without the wlroots screen copy (GNOME, and any desktop with the
// ScreenCast portal), read through the portal and PipeWire into memory. One portal session gives
// a still image of every display; the grabs of one capture (between hideOwnWindows() and the end
// of what it returns) all cut from those images, so a run asks the desktop once and every display
// shows the same moment. A grab outside a capture takes fresh images.
//
// The images are cut and sized into the backend's root pixels as the screen copy's are (see
// WaylandBackend.h): a display's place in the layout, its size in the layout times its scale.

#include "platform/desktop/ScreenCastPortal.h"
#include "platform/wayland/WaylandBackend.h"

#include <memory>

namespace korvane::platform {

std::shared_ptr<ScreenGrabber> makeScreenCastGrabber(std::shared_ptr<WaylandOutputScales> scales,
                                                     std::shared_ptr<ScreenCastPortal> portal,
                                                     std::shared_ptr<Clock> clock = systemClock(),
                                                     Duration settleTime = std::chrono::milliseconds(100));

// A grab's error for what the portal said: no portal, or a refusal, is a denied access.
ScreenGrabError screenGrabError(const ScreenCastError& error);

} // namespace korvane::platform
