#pragma once

#include "geometry/Geometry.h"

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

    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;

    // The frontmost application's largest window; the one nearest the front among equals.
    static std::optional<WindowInfo> frontWindow(std::span<const WindowInfo> windows);
};

} // namespace korvane
