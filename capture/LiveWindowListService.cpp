#include "capture/LiveWindowListService.h"

namespace korvane {

LiveWindowListService::LiveWindowListService(std::shared_ptr<platform::WindowServer> windowServer,
                                             std::shared_ptr<platform::Screens> screens)
    : windowServer_(std::move(windowServer)),
      screens_(std::move(screens))
{}

QList<WindowInfo> LiveWindowListService::windows()
{
    const std::vector<platform::Display> displays = screens_->displays();
    if (displays.empty())
        return {};
    return windows(windowServer_->onScreenWindows(), displays);
}

QList<WindowInfo> LiveWindowListService::windows(std::span<const platform::ServerWindow> serverWindows,
                                                 std::span<const platform::Display> displays)
{
    QList<WindowInfo> list;
    if (displays.empty())
        return list;
    for (const platform::ServerWindow& window : serverWindows) {
        if (window.layer != 0 || window.isOwn)
            continue;
        if (window.alpha && !(*window.alpha > 0))
            continue;
        if (!window.bounds)
            continue;
        const Rect frame = platform::globalRectFromNative(displays, QRectF(*window.bounds));
        if (frame.width() < minimumWidth || frame.height() < minimumHeight)
            continue;
        list.append(WindowInfo{frame, window.belongsToActiveApplication});
    }
    return list;
}

} // namespace korvane
