#pragma once

#include "services/PermissionService.h"
#include "capture/ScreenCaptureService.h"
#include "platform/core/Log.h"
#include "platform/ScreenCapture.h"
#include "platform/Screens.h"

#include <QThreadPool>

#include <memory>

namespace korvane {

// Captures through the display backend's screen grabber (the X server, the wlroots screen copy,
// KWin's screenshots or the ScreenCast portal): Korvane's own visible windows are taken off the
// screen for the grab and put back afterwards, and the pixels are read off the GUI thread.
class LiveScreenCaptureService final : public ScreenCaptureService
{
public:
    LiveScreenCaptureService(std::shared_ptr<PermissionService> permissionService,
                             std::shared_ptr<platform::Screens> screens,
                             std::shared_ptr<platform::ScreenGrabber> grabber,
                             const QString& logSubsystem = platform::defaultLogSubsystem(),
                             QThreadPool* pool = QThreadPool::globalInstance());

    QCoro::Task<std::expected<DisplayImages, ScreenCaptureError>> captureAllDisplays(std::stop_token token) override;
    QCoro::Task<std::expected<QImage, ScreenCaptureError>> capture(SelectionResult selection,
                                                                   std::stop_token token) override;

    // "<subsystem>.Capture".
    const platform::Logger& logger() const { return *logger_; }

private:
    struct Dependencies
    {
        std::shared_ptr<PermissionService> permissionService;
        std::shared_ptr<platform::Screens> screens;
        std::shared_ptr<platform::ScreenGrabber> grabber;
        std::shared_ptr<const platform::Logger> logger;
        QThreadPool* pool;
    };

    // Static, with the dependencies copied in: an operation in flight never reaches back into a
    // service that may be gone.
    static QCoro::Task<std::expected<DisplayImages, ScreenCaptureError>> captureAll(Dependencies d,
                                                                                    std::stop_token token);
    static QCoro::Task<std::expected<QImage, ScreenCaptureError>> captureRegion(Dependencies d,
                                                                                SelectionResult selection,
                                                                                std::stop_token token);

    Dependencies dependencies() const;

    std::shared_ptr<PermissionService> permissionService_;
    std::shared_ptr<platform::Screens> screens_;
    std::shared_ptr<platform::ScreenGrabber> grabber_;
    std::shared_ptr<const platform::Logger> logger_;
    QThreadPool* pool_;
};

} // namespace korvane
