#pragma once

#include "services/PermissionService.h"
#include "platform/DisplayBackend.h"
#include "platform/Workspace.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

namespace korvane {

// Screen access as the display backend grants it: an X11 session, and a Wayland desktop with the
// wlroots screen copy or KWin's screenshots, let Korvane read the screen and have nothing to ask. A
// desktop whose screen sharing dialog asks the user is asked again at the next read once Korvane
// requests access, though the user said no before. Anything else (no display) refuses, and nothing
// Korvane asks changes that. What the windows say and what a request does both come from the one
// backend, so they cannot disagree.
class LivePermissionService final : public PermissionService
{
public:
    // `display`: the session's display backend; none loads one. `settingsURLs`: the pages that
    // grant access, tried in order.
    explicit LivePermissionService(std::shared_ptr<platform::Workspace> workspace,
                                   std::shared_ptr<platform::DisplayBackend> display = nullptr,
                                   QList<QUrl> settingsURLs = LivePermissionService::settingsURLs());

    bool hasScreenRecordingAccess() override;
    bool requestScreenRecordingAccess() override;
    bool canRequestScreenRecordingAccess() const override { return display_->asksForScreenCapture(); }
    // Opens the first page the workspace accepts; false when it accepts none.
    bool openScreenRecordingSettings() override;
    bool canOpenScreenRecordingSettings() const override;
    platform::DesktopScreenAccess desktopScreenAccess() const override { return desktop_; }
    QString refusalReason() override;

    // X11 has no page where screen access is switched on, so there is nothing to open.
    static const QList<QUrl>& settingsURLs();

private:
    std::shared_ptr<platform::Workspace> workspace_;
    std::shared_ptr<platform::DisplayBackend> display_;
    QList<QUrl> settingsURLs_;
    platform::DesktopScreenAccess desktop_;
};

} // namespace korvane
