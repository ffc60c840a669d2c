/*
 * Copies a rectangle of the X root window into an image. A grab opens its own connection, refuses
 * pixel layouts that cannot be copied word for word, and puts the part lying on the screen into a
 * prepared canvas. Shared memory is tried first; if that yields nothing, the same pixels are
 * requested over the connection, and both ways end in the same row copy. Failures come back as
 * values with a message. Hiding the application's windows is a separate call that works on Qt's
 * connection.
 */
#include "platform/ScreenCapture.h"
#include "platform/x11/X11Backend.h"
#include "platform/x11/XcbSupport.h"

#include <xcb/shm.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace korvane::platform {

namespace {

using namespace Qt::StringLiterals;

ScreenGrabError failed(QString description)
{
    return {ScreenGrabError::Kind::failed, std::move(description)};
}

const xcb_visualtype_t* rootVisual(const xcb_screen_t* screen)
{
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == screen->root_visual)
                return visuals.data;
    }
    return nullptr;
}

// Whether the server's root pixels are 32-bit little-endian words of 8-bit red, green and blue,
// which is what RGB32 is; other layouts (8- or 16-bit displays) are refused rather than misread.
std::expected<void, ScreenGrabError> checkPixelLayout(xcb_connection_t* connection, const xcb_screen_t* screen)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_visualtype_t* visual = rootVisual(screen);
    bool thirtyTwoBits = false;
    // With 32 bits per pixel and rows padded to 32 bits, a row takes exactly width * 4 bytes with
    // no gap, which the size checks and copyRows count on. A depth the server does not list leaves
    // this false.
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == screen->root_depth)
            thirtyTwoBits = formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
    if (!visual || !thirtyTwoBits || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST
        || visual->red_mask != 0xff0000u || visual->green_mask != 0xff00u || visual->blue_mask != 0xffu)
        return std::unexpected(
            failed(u"The display's pixel format (depth %1) is not supported"_s.arg(screen->root_depth)));
    return {};
}

// Copies the root's `part` into `image` at `at`, the unused top byte made opaque.
void copyRows(QImage& image, QPoint at, const std::uint8_t* data, QSize part)
{
    // Rows in `data` follow one another without padding, while scanLine takes care of the image's
    // own stride. Both callers compare the number of bytes with width * height * 4 before coming
    // here, and `part` must fit into the image at `at`.
    const auto rowBytes = std::size_t(part.width()) * 4;
    for (int row = 0; row < part.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(at.y() + row)) + at.x();
        std::memcpy(line, data + rowBytes * std::size_t(row), rowBytes);
        // The unused top byte is whatever the server left there; RGB32 wants it opaque.
        for (int column = 0; column < part.width(); ++column)
            line[column] |= 0xff000000u;
    }
}

// Reads the root's `part` through shared memory the server writes into (MIT-SHM): a whole screen
// comes in a fraction of the time the same pixels take through the connection. False where the
// server cannot (no extension, too old to take a descriptor, another machine), and then nothing was
// copied.
bool readThroughSharedMemory(const xcb::Connection& x, QRect part, QImage& image, QPoint at)
{
    xcb_connection_t* c = x.get();
    // The returned record belongs to the connection's cache and must not be freed, hence a plain
    // pointer among the owned replies.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
    if (!extension || !extension->present)
        return false;
    xcb::Owned<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    // Attaching by descriptor came with version 1.2 of the extension, so 1.1 falls back and 1.2
    // goes on.
    if (!version || (version->major_version == 1 && version->minor_version < 2))
        return false;
    const std::size_t size = std::size_t(part.width()) * 4 * std::size_t(part.height());
    const int fd = memfd_create("korvane-screen", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    // A new memfd is empty, so it gets its length before being mapped; for 1920 x 1080 that is
    // 8294400 bytes. Read access is enough on this side, as the server does the writing.
    void* memory = ftruncate(fd, off_t(size)) == 0 ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (memory == MAP_FAILED) {
        close(fd);
        return false;
    }
    // The descriptor goes to the server with the request, which closes our copy.
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    // The checked attach waits for the server's verdict. From here on the descriptor must not be
    // closed again by this function.
    xcb::Owned<xcb_generic_error_t> attachError(
        xcb_request_check(c, xcb_shm_attach_fd_checked(c, segment, fd, /*read_only=*/0)));
    bool read = false;
    if (!attachError) {
        xcb_generic_error_t* error = nullptr;
        xcb::Owned<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, x.root(), std::int16_t(part.x()), std::int16_t(part.y()), std::uint16_t(part.width()),
                              std::uint16_t(part.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
            &error));
        xcb::Owned<xcb_generic_error_t> ownedError(error);
        // The reply comes after the pixels were written, and depth and size must match before a
        // row is copied. A mismatch leaves `image` untouched for the caller's second attempt.
        read = reply && !error && reply->depth == x.screen()->root_depth && reply->size == size;
        if (read)
            copyRows(image, at, static_cast<const std::uint8_t*>(memory), part.size());
        xcb_shm_detach(c, segment);
        xcb_flush(c);
    }
    munmap(memory, size);
    return read;
}

class X11ScreenGrabber final : public ScreenGrabber
{
public:
    X11ScreenGrabber(std::shared_ptr<Clock> clock, Duration settleTime)
        : clock_(std::move(clock)),
          settleTime_(settleTime)
    {}

    std::expected<QImage, ScreenGrabError> grab(QRect nativeRect) override
    {
        if (nativeRect.isEmpty())
            return std::unexpected(failed(u"Nothing to capture: the area is empty"_s));
        xcb::Connection x;
        if (!x.isOpen())
            return std::unexpected(failed(x.error()));
        if (auto layout = checkPixelLayout(x.get(), x.screen()); !layout)
            return std::unexpected(layout.error());

        auto canvas = blackScreenImage(nativeRect.size());
        if (!canvas)
            return std::unexpected(canvas.error());
        QImage& image = *canvas;
        const QRect rootRect(0, 0, x.screen()->width_in_pixels, x.screen()->height_in_pixels);
        const QRect part = nativeRect.intersected(rootRect);
        if (part.isEmpty())
            return image;

        // Where the visible part starts inside the canvas. An area of 300 x 200 at (-100, 0)
        // leaves a part of 200 x 200 at the screen's origin, which goes to (100, 0).
        const QPoint at = part.topLeft() - nativeRect.topLeft();
        if (readThroughSharedMemory(x, part, image, at))
            return image;

        xcb_generic_error_t* error = nullptr;
        xcb::Owned<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            x.get(),
            xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), std::int16_t(part.x()), std::int16_t(part.y()),
                          std::uint16_t(part.width()), std::uint16_t(part.height()), ~0u),
            &error));
        xcb::Owned<xcb_generic_error_t> ownedError(error);
        if (error) {
            if (error->error_code == XCB_ACCESS)
                return std::unexpected(ScreenGrabError{ScreenGrabError::Kind::accessDenied,
                                                       u"The X server does not allow reading the screen"_s});
            return std::unexpected(
                failed(u"The X server could not read the screen (%1)"_s.arg(xcb::errorName(error->error_code))));
        }
        // Neither a reply nor an error means that the connection broke, so this test comes after
        // the one for errors.
        if (!reply)
            return std::unexpected(failed(u"The connection to the X server was lost"_s));
        const auto rowBytes = std::size_t(part.width()) * 4;
        // copyRows reads exactly rowBytes for each row, so a shorter reply must be turned away
        // before it runs.
        if (reply->depth != x.screen()->root_depth
            || std::size_t(xcb_get_image_data_length(reply.get())) != rowBytes * std::size_t(part.height()))
            return std::unexpected(failed(u"The X server sent an image of an unexpected size or depth"_s));

        copyRows(image, at, xcb_get_image_data(reply.get()), part.size());
        return image;
    }

    QCoro::Task<std::unique_ptr<HiddenOwnWindows>> hideOwnWindows(std::stop_token token) override
    {
        // Requests to hide windows travel on Qt's connection while grab reads on another, and the
        // server promises no order between the two. The connection is looked up at each call and
        // may be absent.
        const auto flush = [] {
            if (xcb_connection_t* connection = xcb::qtConnection())
                xcb::sync(connection);
        };
        return hideOwnTopLevelWindows(flush, clock_, settleTime_, std::move(token));
    }

private:
    std::shared_ptr<Clock> clock_;
    Duration settleTime_;
};

} // namespace

std::shared_ptr<ScreenGrabber> makeX11ScreenGrabber(std::shared_ptr<Clock> clock, Duration settleTime)
{
    return std::make_shared<X11ScreenGrabber>(std::move(clock), settleTime);
}

} // namespace korvane::platform
