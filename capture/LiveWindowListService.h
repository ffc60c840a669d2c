#pragma once

#include "capture/WindowListService.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"

#include <memory>
#include <span>

namespace korvane {

// The window manager's list of windows, narrowed to ordinary windows of other applications that
// are big enough to pick, in global points.
class LiveWindowListService final : public WindowListService
{
public:
    LiveWindowListService(std::shared_ptr<platform::WindowServer> windowServer,
                          std::shared_ptr<platform::Screens> screens);

    QList<WindowInfo> windows() override;
    bool canListWindows() const override { return windowServer_->listsWindows(); }

    // The same narrowing on a list already read, for displays already known.
    static QList<WindowInfo> windows(std::span<const platform::ServerWindow> serverWindows,
                                     std::span<const platform::Display> displays);

    // Smallest window listed, in points.
    static constexpr double minimumWidth = 80;
    static constexpr double minimumHeight = 60;

private:
    std::shared_ptr<platform::WindowServer> windowServer_;
    std::shared_ptr<platform::Screens> screens_;
};

} // namespace korvane
