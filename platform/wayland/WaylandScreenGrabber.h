#pragma once

// The Wayland backend's grabbers differ only in how they copy one output: each grab opens a
// connection of its own, puts the area together from the copies of the outputs it reaches (cut
// and sized by the displays' scales, black where no output is) and hides our windows meanwhile.

#include "platform/ScreenCapture.h"
#include "platform/wayland/WaylandConnection.h"

#include <QImage>

#include <expected>
#include <functional>
#include <memory>

namespace korvane::platform {

class WaylandOutputScales;

// One output's pixels, as the display shows them.
using OutputCopy = std::function<std::expected<QImage, ScreenGrabError>(const wayland::Output&)>;
// How outputs are copied over `connection` (valid for one grab), or why they cannot be.
using OutputRoute = std::function<std::expected<OutputCopy, ScreenGrabError>(wayland::Connection& connection)>;

std::shared_ptr<ScreenGrabber> makeWaylandOutputGrabber(std::shared_ptr<WaylandOutputScales> scales,
                                                        std::shared_ptr<Clock> clock, Duration settleTime,
                                                        OutputRoute route);

} // namespace korvane::platform
