#include "capture/WindowInfo.h"

namespace korvane {

std::optional<WindowInfo> WindowInfo::frontWindow(std::span<const WindowInfo> windows)
{
    std::optional<WindowInfo> chosen;
    double chosenArea = 0;
    for (const WindowInfo& window : windows) {
        if (!window.isFrontmostApp)
            continue;
        const double area = window.frame.width() * window.frame.height();
        // Only a strictly larger window replaces the choice, so the front one wins a tie.
        if (!chosen || area > chosenArea) {
            chosen = window;
            chosenArea = area;
        }
    }
    return chosen;
}

} // namespace korvane
