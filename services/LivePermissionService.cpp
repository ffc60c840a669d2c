#include "services/LivePermissionService.h"

#include "platform/core/Log.h"
#include "platform/DisplayBackend.h"

namespace korvane {

using namespace Qt::StringLiterals;

LivePermissionService::LivePermissionService(std::shared_ptr<platform::Workspace> workspace, QList<QUrl> settingsURLs,
                                             AccessCheck accessCheck, platform::DesktopScreenAccess desktop)
    : workspace_(std::move(workspace)),
      settingsURLs_(std::move(settingsURLs)),
      accessCheck_(std::move(accessCheck)),
      request_(accessCheck_),
      desktop_(std::move(desktop))
{
    if (!accessCheck_) {
        std::shared_ptr<platform::DisplayBackend> backend = platform::loadDisplayBackend();
        desktop_ = backend->desktopScreenAccess();
        accessCheck_ = [backend] { return backend->screenCaptureAccess(); };
        request_ = [backend] { return backend->requestScreenCaptureAccess(); };
        asks_ = [backend] { return backend->asksForScreenCapture(); };
    }
}

const QList<QUrl>& LivePermissionService::settingsURLs()
{
    static const QList<QUrl> urls;
    return urls;
}

bool LivePermissionService::hasScreenRecordingAccess()
{
    return accessCheck_().has_value();
}

bool LivePermissionService::requestScreenRecordingAccess()
{
    // Where the desktop asks, it asks again at the next read; elsewhere no prompt could change the
    // session's answer, and a refusal says what this desktop does.
    const auto access = request_();
    if (!access) {
        static const platform::Logger log(platform::defaultLogSubsystem(), u"Permission"_s);
        log.error("Screen capture refused: %{public}s", {access.error()});
    }
    return access.has_value();
}

QString LivePermissionService::refusalReason() const
{
    const auto access = accessCheck_();
    return access ? QString() : access.error();
}

bool LivePermissionService::canOpenScreenRecordingSettings() const
{
    return !settingsURLs_.isEmpty();
}

bool LivePermissionService::openScreenRecordingSettings()
{
    for (const QUrl& url : settingsURLs_) {
        if (url.isValid() && workspace_->openUrl(url))
            return true;
    }
    return false;
}

} // namespace korvane
