// Saves the X root window, or a rectangle of it, as a PNG file, for looking at the app under Xvfb:
//   korvane_screenshot <file.png> [X Y W H]

#include "platform/xcb_support.h"

#include <QCoreApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2 && arguments.size() != 6) {
        std::fprintf(stderr, "usage: korvane_screenshot <file.png> [X Y W H]\n");
        return 2;
    }
    korvane::platform::xcb::Connection x;
    if (!x.isOpen()) {
        std::fprintf(stderr, "cannot open the X display\n");
        return 1;
    }
    int left = 0, top = 0, width = x.screen()->width_in_pixels, height = x.screen()->height_in_pixels;
    if (arguments.size() == 6) {
        left = arguments[2].toInt();
        top = arguments[3].toInt();
        width = arguments[4].toInt();
        height = arguments[5].toInt();
    }
    korvane::platform::xcb::Owned<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        x.get(),
        xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), qint16(left), qint16(top), quint16(width),
                      quint16(height), ~0u),
        nullptr));
    if (!reply || reply->depth != 24
        || xcb_get_image_data_length(reply.get()) < width * height * 4) {
        std::fprintf(stderr, "cannot read the screen\n");
        return 1;
    }
    const QImage image(xcb_get_image_data(reply.get()), width, height, width * 4, QImage::Format_RGB32);
    return image.save(arguments[1]) ? 0 : 1;
}
