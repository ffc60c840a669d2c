/*
 * Captures either all displays or one selected region as images. Both paths check the screen
 * recording permission, read the current displays, have the grabber hide the program's own
 * windows, grab on the thread pool, and release the hiding before they return the result. The
 * region path also converts the selection from screen points to native pixels. The work is done in
 * coroutines that take their collaborators by value instead of using the service object.
 */
#include "capture/LiveScreenCaptureService.h"

#include "platform/core/Concurrency.h"

#include <cmath>

namespace korvane {

using namespace Qt::StringLiterals;

namespace {

// Only a denied access becomes a permission error, which lets callers tell it from other failures;
// both keep the grabber's description.
ScreenCaptureError mapped(const platform::ScreenGrabError& error)
{
    if (error.kind == platform::ScreenGrabError::Kind::accessDenied)
        return ScreenCaptureError::permissionDenied(error.description);
    return ScreenCaptureError::captureFailed(error.description);
}

} // namespace

LiveScreenCaptureService::LiveScreenCaptureService(std::shared_ptr<PermissionService> permissionService,
                                                   std::shared_ptr<platform::Screens> screens,
                                                   std::shared_ptr<platform::ScreenGrabber> grabber,
                                                   const QString& logSubsystem, QThreadPool* pool)
    : permissionService_(std::move(permissionService)),
      screens_(std::move(screens)),
      grabber_(std::move(grabber)),
      logger_(std::make_shared<platform::Logger>(logSubsystem, u"Capture"_s)),
      pool_(pool)
{}

// Gives a coroutine its own shared references, so it can go on after the service is destroyed. The
// pool is a plain pointer and is not kept alive by this.
LiveScreenCaptureService::Dependencies LiveScreenCaptureService::dependencies() const
{
    return {permissionService_, screens_, grabber_, logger_, pool_};
}

QCoro::Task<std::expected<DisplayImages, ScreenCaptureError>> LiveScreenCaptureService::captureAllDisplays(
    std::stop_token token)
{
    return captureAll(dependencies(), std::move(token));
}

QCoro::Task<std::expected<QImage, ScreenCaptureError>> LiveScreenCaptureService::capture(SelectionResult selection,
                                                                                         std::stop_token token)
{
    return captureRegion(dependencies(), std::move(selection), std::move(token));
}

QCoro::Task<std::expected<DisplayImages, ScreenCaptureError>> LiveScreenCaptureService::captureAll(
    Dependencies d, std::stop_token token)
{
    if (!d.permissionService->hasScreenRecordingAccess())
        co_return std::unexpected(ScreenCaptureError::permissionDenied());
    std::vector<platform::Display> displays = d.screens->displays();
    // The result is held across the grab, because resetting it earlier would end the hiding before
    // the pixels are read. The stop token goes to this step only; the grab itself runs to its end.
    auto hidden = co_await d.grabber->hideOwnWindows(std::move(token));
    // The task gets its own copy of the display list and a reference to the grabber, and uses
    // nothing else from the coroutine. On a failure the images collected so far are dropped with
    // it.
    auto grabbed = co_await platform::runOffMain(
        [grabber = d.grabber, displays]() -> std::expected<DisplayImages, ScreenCaptureError> {
            DisplayImages images;
            // One after another; the first failure ends the whole capture.
            for (const platform::Display& display : displays) {
                auto image = grabber->grab(display.nativeGeometry);
                if (!image)
                    return std::unexpected(mapped(image.error()));
                images[display.id] = std::move(*image);
            }
            return images;
        },
        d.pool);
    // Reset before the result is looked at, so success and failure both end the hiding.
    hidden.reset();
    co_return grabbed;
}

QCoro::Task<std::expected<QImage, ScreenCaptureError>> LiveScreenCaptureService::captureRegion(
    Dependencies d, SelectionResult selection, std::stop_token token)
{
    if (!d.permissionService->hasScreenRecordingAccess())
        co_return std::unexpected(ScreenCaptureError::permissionDenied());
    const std::vector<platform::Display> displays = d.screens->displays();
    // The list is read afresh, so a display that was unplugged after the selection was made ends
    // in displayNotFound.
    const auto display = std::ranges::find(displays, selection.screen.displayID, &platform::Display::id);
    if (display == displays.end())
        co_return std::unexpected(ScreenCaptureError::displayNotFound());

    // The selection's own scale is used for all the arithmetic below. A different current scale of
    // the display is logged but does not stop the capture.
    const double k = selection.screen.devicePixelRatio;
    const Rect source = Geometry::displayLocalRect(selection.rectInScreenPoints, selection.screen.frame);
    // The display's scale now against the one the selection was made at (NaN never agrees).
    if (!(display->scale == k))
        d.logger->error("Scale mismatch: screen %{public}f, filter %{public}f", {k, display->scale});
    // Pixel arithmetic on a NaN, infinite or absurd value has no meaning (and no defined result).
    const auto usable = [k](double v) { return std::isfinite(v) && std::abs(v * k) < double(1 << 30); };
    // Written as a negated comparison so that a NaN scale is refused along with zero and negative
    // ones. The limit of 2^30 pixels keeps the rounded offsets within int for the casts below.
    if (!(k > 0) || !usable(source.minX()) || !usable(source.minY()) || !usable(source.width())
        || !usable(source.height()))
        co_return std::unexpected(ScreenCaptureError::captureFailed(u"The selection has no usable size in pixels"_s));
    const Geometry::PixelSize pixels = Geometry::pixelSize(source, k);
    d.logger->log("Capture sourceRect (exact, display-local pt): x %{public}f y %{public}f w %{public}f h %{public}f "
                  "→ %{public}ld × %{public}ld px",
                  {source.minX(), source.minY(), source.width(), source.height(), pixels.width, pixels.height});

    // The grabber takes native desktop pixels, so the display's native origin is added after
    // scaling. With a scale of 1.5, a local x of 10.5 gives 15.75, which rounds to 16; on a
    // display starting at 1920 the grab begins at 1936.
    const QPoint origin(display->nativeGeometry.x() + int(std::round(source.minX() * k)),
                        display->nativeGeometry.y() + int(std::round(source.minY() * k)));
    const QRect native(origin, QSize(int(pixels.width), int(pixels.height)));
    // Hiding starts only after the checks above, so a refused selection never makes the windows
    // disappear.
    auto hidden = co_await d.grabber->hideOwnWindows(std::move(token));
    auto grabbed =
        co_await platform::runOffMain([grabber = d.grabber, native] { return grabber->grab(native); }, d.pool);
    // This comes before the error check, so a failed grab does not keep the windows hidden any
    // longer than a successful one.
    hidden.reset();
    if (!grabbed)
        co_return std::unexpected(mapped(grabbed.error()));
    co_return std::move(*grabbed);
}

} // namespace korvane
