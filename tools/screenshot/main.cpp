// Saves the X root window, or a rectangle of it, as a PNG file, for looking at the app under Xvfb:
//   korvane_screenshot <file.png> [X Y W H]

#include "platform/ScreenCapture.h"
#include "platform/x11/XcbSupport.h"
#include "platform/x11/X11Backend.h"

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
    QRect area;
    if (arguments.size() == 6) {
        area = QRect(arguments[2].toInt(), arguments[3].toInt(), arguments[4].toInt(), arguments[5].toInt());
    } else {
        const korvane::platform::xcb::Connection x;
        if (!x.isOpen()) {
            std::fprintf(stderr, "cannot open the X display: %s\n", qPrintable(x.error()));
            return 1;
        }
        area = QRect(0, 0, x.screen()->width_in_pixels, x.screen()->height_in_pixels);
    }
    const auto image = korvane::platform::makeX11ScreenGrabber()->grab(area);
    if (!image) {
        std::fprintf(stderr, "cannot read the screen: %s\n", qPrintable(image.error().description));
        return 1;
    }
    return image->save(arguments[1]) ? 0 : 1;
}
