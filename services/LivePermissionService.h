#pragma once

#include "services/PermissionService.h"
#include "platform/Workspace.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>

namespace korvane {

// Screen access as the session grants it: an X11 session, and a Wayland desktop with the wlroots
// screen copy or KWin's screenshots, let Korvane read the screen and have nothing to ask. A desktop
// whose screen sharing dialog asks the user is asked again at the next read once Korvane requests
// access, though the user said no before. Anything else (no display) refuses, and nothing Korvane
// asks changes that.
class LivePermissionService final : public PermissionService
{
public:
    using AccessCheck = std::function<std::expected<void, QString>()>;

    // `settingsURLs`: the pages that grant access, tried in order. `accessCheck` and `desktop`: the
    // session's answer and what its desktop does: the display backend's unless `accessCheck` is given.
    explicit LivePermissionService(std::shared_ptr<platform::Workspace> workspace,
                                   QList<QUrl> settingsURLs = LivePermissionService::settingsURLs(),
                                   AccessCheck accessCheck = {}, platform::DesktopScreenAccess desktop = {});

    bool hasScreenRecordingAccess() override;
    bool requestScreenRecordingAccess() override;
    bool canRequestScreenRecordingAccess() const override { return asks_ && asks_(); }
    // Opens the first page the workspace accepts; false when it accepts none.
    bool openScreenRecordingSettings() override;
    bool canOpenScreenRecordingSettings() const override;
    platform::DesktopScreenAccess desktopScreenAccess() const override { return desktop_; }

    // Why access is refused; empty when it is granted.
    QString refusalReason() const;

    // X11 has no page where screen access is switched on, so there is nothing to open.
    static const QList<QUrl>& settingsURLs();

private:
    std::shared_ptr<platform::Workspace> workspace_;
    QList<QUrl> settingsURLs_;
    AccessCheck accessCheck_;
    AccessCheck request_;
    std::function<bool()> asks_;
    platform::DesktopScreenAccess desktop_;
};

} // namespace korvane
