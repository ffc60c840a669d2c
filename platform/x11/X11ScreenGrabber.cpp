#include "platform/ScreenCapture.h"
#include "platform/x11/X11Backend.h"
#include "platform/x11/XcbSupport.h"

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
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == screen->root_depth)
            thirtyTwoBits = formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
    if (!visual || !thirtyTwoBits || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST
        || visual->red_mask != 0xff0000u || visual->green_mask != 0xff00u || visual->blue_mask != 0xffu)
        return std::unexpected(
            failed(u"The display's pixel format (depth %1) is not supported"_s.arg(screen->root_depth)));
    return {};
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

        QImage image(nativeRect.size(), QImage::Format_RGB32);
        if (image.isNull())
            return std::unexpected(
                failed(u"No memory for a %1 × %2 image"_s.arg(nativeRect.width()).arg(nativeRect.height())));
        image.fill(Qt::black);
        const QRect rootRect(0, 0, x.screen()->width_in_pixels, x.screen()->height_in_pixels);
        const QRect part = nativeRect.intersected(rootRect);
        if (part.isEmpty())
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
        if (!reply)
            return std::unexpected(failed(u"The connection to the X server was lost"_s));
        const auto rowBytes = std::size_t(part.width()) * 4;
        if (reply->depth != x.screen()->root_depth
            || std::size_t(xcb_get_image_data_length(reply.get())) != rowBytes * std::size_t(part.height()))
            return std::unexpected(failed(u"The X server sent an image of an unexpected size or depth"_s));

        const std::uint8_t* data = xcb_get_image_data(reply.get());
        const int dx = part.x() - nativeRect.x();
        const int dy = part.y() - nativeRect.y();
        for (int row = 0; row < part.height(); ++row) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(dy + row)) + dx;
            std::memcpy(line, data + rowBytes * std::size_t(row), rowBytes);
            // The unused top byte is whatever the server left there; RGB32 wants it opaque.
            for (int column = 0; column < part.width(); ++column)
                line[column] |= 0xff000000u;
        }
        return image;
    }

    QCoro::Task<std::unique_ptr<HiddenOwnWindows>> hideOwnWindows(std::stop_token token) override
    {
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
