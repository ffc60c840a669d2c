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
    // Every window passed so far hides what lies behind it, listed or not (a dock, a window kept
    // above, a small one); only ours, which no capture shows, and fully transparent ones do not.
    QList<Rect> inFront;
    for (const platform::ServerWindow& window : serverWindows) {
        if (window.isOwn || !window.bounds || (window.alpha && !(*window.alpha > 0)))
            continue;
        const Rect frame = platform::globalRectFromNative(displays, QRectF(*window.bounds));
        const bool listed = window.layer == 0 && frame.width() >= minimumWidth && frame.height() >= minimumHeight;
        if (listed) {
            WindowInfo info{frame, window.belongsToActiveApplication, {}};
            for (const Rect& front : std::as_const(inFront))
                if (frame.intersects(front))
                    info.covered.append(frame.intersected(front));
            list.append(std::move(info));
        }
        inFront.append(frame);
    }
    return list;
}

} // namespace korvane
