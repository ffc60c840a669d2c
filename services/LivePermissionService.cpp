/*
 * Answers whether the screen can be captured by asking the display backend, and opens the system's
 * settings pages through the workspace. Access is a result that holds either success or a refusal
 * text, which is logged or returned as the reason.
 */
#include "services/LivePermissionService.h"

#include "platform/core/Log.h"

namespace korvane {

using namespace Qt::StringLiterals;

// A null display falls back to the loaded backend. desktop_ is read through display_, since the
// parameter may have been moved from, so display_ must be declared before desktop_.
LivePermissionService::LivePermissionService(std::shared_ptr<platform::Workspace> workspace,
                                             std::shared_ptr<platform::DisplayBackend> display,
                                             QList<QUrl> settingsURLs)
    : workspace_(std::move(workspace)),
      display_(display ? std::move(display)
                       : std::shared_ptr<platform::DisplayBackend>(platform::loadDisplayBackend())),
      settingsURLs_(std::move(settingsURLs)),
      desktop_(display_->desktopScreenAccess())
{}

const QList<QUrl>& LivePermissionService::settingsURLs()
{
    static const QList<QUrl> urls;
    return urls;
}

bool LivePermissionService::hasScreenRecordingAccess()
{
    // Asked anew on each call, so a changed answer shows at once.
    return display_->screenCaptureAccess().has_value();
}

bool LivePermissionService::requestScreenRecordingAccess()
{
    // Where the desktop asks, it asks again at the next read; elsewhere no prompt could change the
    // session's answer, and a refusal says what this desktop does.
    const auto access = display_->requestScreenCaptureAccess();
    if (!access) {
        static const platform::Logger log(platform::defaultLogSubsystem(), u"Permission"_s);
        log.error("Screen capture refused: %{public}s", {access.error()});
    }
    return access.has_value();
}

QString LivePermissionService::refusalReason()
{
    const auto access = display_->screenCaptureAccess();
    // Empty when access is granted.
    return access ? QString() : access.error();
}

bool LivePermissionService::canOpenScreenRecordingSettings() const
{
    return !settingsURLs_.isEmpty();
}

bool LivePermissionService::openScreenRecordingSettings()
{
    // Tries the addresses in order and stops at the first that opens; an empty list gives false.
    for (const QUrl& url : settingsURLs_) {
        if (url.isValid() && workspace_->openUrl(url))
            return true;
    }
    return false;
}

} // namespace korvane
