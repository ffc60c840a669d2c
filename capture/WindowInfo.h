#pragma once

#include "geometry/Geometry.h"

#include <QList>

#include <optional>
#include <span>

namespace korvane {

// One on-screen window of another application.
struct WindowInfo
{
    // Global points, window-manager decorations included.
    Rect frame;
    // Belongs to the application that was frontmost when the list was taken.
    bool isFrontmostApp = false;
    // The parts of the frame that windows in front of it hide (global points), front to back: any
    // other program's window in front counts, whatever its kind or size. A picked window is read
    // without them, so that only what it shows is read.
    QList<Rect> covered = {};

    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;

    // The frontmost application's largest window; the one nearest the front among equals.
    static std::optional<WindowInfo> frontWindow(std::span<const WindowInfo> windows);
};

} // namespace korvane
