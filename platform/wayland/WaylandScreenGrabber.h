#pragma once

// What the Wayland backend's grabbers share, whichever way they copy a display: the image of an
// area put together from each output's own, and the wait for the compositor to have taken our
// hidden windows off the screen.

#include "platform/ScreenCapture.h"
#include "platform/wayland/WaylandConnection.h"

#include <QImage>
#include <QRect>

#include <expected>
#include <functional>

namespace korvane::platform {

class WaylandOutputScales;

using OutputCopy = std::function<std::expected<QImage, ScreenGrabError>(const wayland::Output&)>;

// The pixels of `nativeRect` (root pixels), each part copied by `copy` from the output that shows
// it and brought to the display's size in root pixels; what no output shows is black. Only the
// outputs that `nativeRect` reaches are copied; the first failure is the answer.
std::expected<QImage, ScreenGrabError> composeOutputImages(QRect nativeRect, const wayland::Connection& connection,
                                                           const WaylandOutputScales& scales, const OutputCopy& copy);

// Makes sure the compositor has had every request Qt sent, our windows' unmapping among them,
// before a grab asks on a connection of its own.
void flushQtConnection();

} // namespace korvane::platform
