#include "support/QtPrinting.h"
#include "capture/LiveScreenCaptureService.h"

#include "services/LivePermissionService.h"
#include "platform/Workspace.h"
#include "platform/x11/X11Backend.h"
#include "support/AsyncTesting.h"
#include "x11/XTesting.h"

#include <QProcess>
#include <QWidget>
#include <QWindow>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

const QColor body(0x20, 0x60, 0xa0);
const QColor topLeftMark(0xff, 0x00, 0x00);
const QColor bottomRightMark(0x00, 0xff, 0x00);
const QColor ours(0xff, 0x00, 0xff);

struct Capture
{
    std::shared_ptr<platform::Screens> screens = platform::makeQtScreens();
    LiveScreenCaptureService service{std::make_shared<LivePermissionService>(platform::makeXdgWorkspace()), screens,
                                     platform::makeX11ScreenGrabber()};
};

// Runs the event loop until `task` is done; its result.
template <typename T> T await(QCoro::Task<T> task)
{
    auto result = start(std::move(task));
    EXPECT_TRUE(runUntil([&] { return result->has_value(); }));
    return std::move(**result);
}

// A 200 × 120 window whose first and last pixels are marked, at an even root position.
QStringList markedWindow()
{
    return {u"--window"_s,
            u"name=marked,x=300,y=200,w=200,h=120,color=2060a0,"
            u"child=0:0:1:1:ff0000,child=199:119:1:1:00ff00"_s};
}

// Our own window, a plain magenta square (at `qtRect` in Qt's logical coordinates), on screen.
std::unique_ptr<QWidget> showOwnWindow(const QRect& qtRect)
{
    auto widget = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    widget->setAttribute(Qt::WA_ShowWithoutActivating);
    widget->setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, ours);
    widget->setPalette(palette);
    widget->setGeometry(qtRect);
    widget->show();
    return widget;
}

// Whether the marked window's pixels stand in `image` at `at` (the window's 200 × 120 rectangle).
void expectMarkedWindow(const QImage& image, const QRect& at)
{
    EXPECT_EQ(image.pixelColor(at.topLeft()), topLeftMark);
    EXPECT_EQ(image.pixelColor(at.bottomRight()), bottomRightMark);
    EXPECT_TRUE(allPixels(image, at.adjusted(1, 1, -1, -1), body));
}

// An Xvfb of its own, with or without the shared-memory extension, whose root shows `pattern`
// from its top-left corner. Xvfb picks a free display number and says it once it listens.
class PatternDisplay
{
public:
    PatternDisplay(bool sharedMemory, const QImage& pattern)
    {
        QStringList arguments{u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"320x200x24"_s, u"-nolisten"_s, u"tcp"_s,
                              // The root keeps the pattern when the client that drew it leaves.
                              u"-noreset"_s};
        if (!sharedMemory)
            arguments << u"-extension"_s << u"MIT-SHM"_s;
        server_.start(u"Xvfb"_s, arguments);
        QByteArray said;
        if (!runUntil(
                [&] {
                    said += server_.readAllStandardOutput();
                    return said.contains('\n') || server_.state() == QProcess::NotRunning;
                },
                std::chrono::seconds(60))
            || server_.state() != QProcess::Running)
            return;
        name_ = ":" + said.trimmed();
        xcb_connection_t* c = xcb_connect(name_.constData(), nullptr);
        if (xcb_connection_has_error(c) == 0) {
            // Version 1.2 takes a descriptor, which the grab needs to share memory.
            const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
            if (shm && shm->present) {
                xcb_shm_query_version_reply_t* version =
                    xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
                hasSharedMemory_ = version && (version->major_version > 1 || version->minor_version >= 2);
                std::free(version);
            }
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            const xcb_gcontext_t gc = xcb_generate_id(c);
            xcb_create_gc(c, gc, screen->root, 0, nullptr);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, gc, std::uint16_t(pattern.width()),
                          std::uint16_t(pattern.height()), 0, 0, 0, screen->root_depth,
                          std::uint32_t(pattern.sizeInBytes()), pattern.constBits());
            xcb_free_gc(c, gc);
            // Any answer comes after the image is drawn.
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            ready_ = true;
        }
        xcb_disconnect(c);
    }

    ~PatternDisplay()
    {
        server_.terminate();
        server_.waitForFinished();
    }

    bool isReady() const { return ready_; }
    bool hasSharedMemory() const { return hasSharedMemory_; }

    // What the X11 grabber reads of `nativeRect` on this display.
    std::expected<QImage, platform::ScreenGrabError> grab(QRect nativeRect) const
    {
        const QByteArray previous = qgetenv("DISPLAY");
        qputenv("DISPLAY", name_);
        auto image = platform::makeX11ScreenGrabber()->grab(nativeRect);
        qputenv("DISPLAY", previous);
        return image;
    }

private:
    QProcess server_;
    QByteArray name_;
    bool ready_ = false;
    bool hasSharedMemory_ = false;
};

} // namespace

// The grab reads the same pixels whether the server shares memory with it or only sends them over
// the connection (a server without MIT-SHM, or on another machine): a pattern of distinct pixels,
// its unused top bytes left zero, comes back alike and opaque through both, black around it.
TEST(ScreenCaptureX11, ReadsTheSamePixelsWithAndWithoutSharedMemory)
{
    QImage pattern(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < pattern.height(); ++y)
        for (int x = 0; x < pattern.width(); ++x)
            reinterpret_cast<QRgb*>(pattern.scanLine(y))[x] = qRgb(x * 4, y * 5, (x ^ y) * 3) & 0x00ffffffu;
    // From beyond the root's corner, which is black, to the pattern's last pixel.
    const QRect area(-2, -3, pattern.width() + 2, pattern.height() + 3);
    QImage expected(area.size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    for (int y = 0; y < pattern.height(); ++y)
        for (int x = 0; x < pattern.width(); ++x)
            expected.setPixel(x + 2, y + 3, pattern.pixel(x, y) | 0xff000000u);

    const PatternDisplay shared(true, pattern);
    const PatternDisplay unshared(false, pattern);
    ASSERT_TRUE(shared.isReady());
    ASSERT_TRUE(unshared.isReady());
    ASSERT_TRUE(shared.hasSharedMemory());
    ASSERT_FALSE(unshared.hasSharedMemory());

    for (const PatternDisplay* display : {&shared, &unshared}) {
        SCOPED_TRACE(display->hasSharedMemory() ? "through shared memory" : "through the connection");
        const auto image = display->grab(area);
        ASSERT_TRUE(image.has_value()) << image.error().description.toStdString();
        EXPECT_EQ(image->format(), QImage::Format_RGB32);
        EXPECT_EQ(*image, expected);
    }
}

// The captured region is exactly the fixture's pixels: its first pixel is the top-left mark, its
// last the bottom-right mark, and its size the region's in device pixels.
TEST(ScreenCaptureX11, RegionHoldsTheFixturePixelsAtTheirPlace)
{
    FixtureWindows fixture(markedWindow());
    ASSERT_TRUE(fixture.isReady());
    Capture capture;
    const auto displays = capture.screens->displays();
    ASSERT_EQ(displays.size(), 1u);
    const QRect client = fixture[u"marked"_s].client;
    const SelectionResult selection{displays[0].descriptor(), platform::globalRectFromNative(displays, QRectF(client))};

    const auto image = await(capture.service.capture(selection, {}));
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->size(), QSize(200, 120));
    expectMarkedWindow(*image, QRect(0, 0, 200, 120));

    // One pixel more on every side reaches beyond the window.
    const SelectionResult wider{selection.screen,
                                platform::globalRectFromNative(displays, QRectF(client.adjusted(-1, -1, 1, 1)))};
    const auto larger = await(capture.service.capture(wider, {}));
    ASSERT_TRUE(larger.has_value());
    const QImage& around = *larger;
    ASSERT_EQ(around.size(), QSize(202, 122));
    EXPECT_EQ(around.pixelColor(1, 1), topLeftMark);
    EXPECT_EQ(around.pixelColor(200, 120), bottomRightMark);
    EXPECT_NE(around.pixelColor(0, 0), body);

    // A rectangle that starts beyond the root's corner: black there, the screen's pixels after it.
    const auto past =
        platform::makeX11ScreenGrabber()->grab(QRect(-10, -10, client.right() + 11, client.bottom() + 11));
    ASSERT_TRUE(past.has_value());
    EXPECT_EQ(past->pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(past->pixel(9, 9), qRgb(0, 0, 0));
    expectMarkedWindow(*past, client.translated(10, 10));
}

// Our own window over the fixture is taken off the screen for the grab and comes back afterwards.
TEST(ScreenCaptureX11, FullCaptureLeavesOurOwnWindowOut)
{
    FixtureWindows fixture(markedWindow());
    ASSERT_TRUE(fixture.isReady());
    Capture capture;
    const auto displays = capture.screens->displays();
    ASSERT_EQ(displays.size(), 1u);
    const double k = testScaleFactor();
    const QRect client = fixture[u"marked"_s].client;
    // Over the middle of the fixture window, at even root pixels so that Qt can place it exactly.
    const QRect ownNative(QPoint((client.x() + 50) & ~1, (client.y() + 30) & ~1), QSize(100, 60));
    auto own = showOwnWindow(QRect(QPoint(int(ownNative.x() / k), int(ownNative.y() / k)),
                                   QSize(int(ownNative.width() / k), int(ownNative.height() / k))));
    ASSERT_TRUE(runUntil([&] { return own->windowHandle() && own->windowHandle()->isExposed(); }));

    const auto frozen = await(capture.service.captureAllDisplays({}));
    ASSERT_TRUE(frozen.has_value());
    const DisplayImages& images = *frozen;
    ASSERT_EQ(images.size(), 1u);
    ASSERT_TRUE(images.contains(displays[0].id));
    const QImage& screen = images.at(displays[0].id);
    EXPECT_EQ(screen.size(), displays[0].nativeGeometry.size());
    EXPECT_EQ(countPixels(screen, ours), 0);
    EXPECT_TRUE(allPixels(screen, client.adjusted(1, 1, -1, -1), body));
    EXPECT_EQ(screen.pixelColor(client.topLeft()), topLeftMark);

    EXPECT_TRUE(own->isVisible());
    EXPECT_TRUE(runUntil([&] { return own->windowHandle()->isExposed(); }));
}

// Two monitors, the primary on the right at root (800, 0): a region on it holds the fixture's pixels
// exactly, and capturing every display gives one image per monitor, each of the monitor's size and
// holding what lies on that monitor only.
TEST(ScreenCaptureX11, CapturesOnAMonitorAwayFromTheRootOriginAndEveryMonitorApart)
{
    TwoMonitors monitors(u"800/211x1000/265+0+0"_s, u"800/211x600/160+800+0"_s);
    ASSERT_TRUE(monitors.ok());
    Capture capture;
    ASSERT_TRUE(runUntil([&] { return capture.screens->displays().size() == 2; }));
    FixtureWindows fixture({u"--window"_s,
                            u"name=marked,x=1000,y=200,w=200,h=120,color=2060a0,"
                            u"child=0:0:1:1:ff0000,child=199:119:1:1:00ff00"_s});
    ASSERT_TRUE(fixture.isReady());
    const auto displays = capture.screens->displays();
    const QRect client = fixture[u"marked"_s].client;
    const auto right = std::ranges::find_if(displays, [&](const auto& d) { return d.nativeGeometry.contains(client); });
    ASSERT_NE(right, displays.end()) << "the fixture lies across both monitors";
    ASSERT_EQ(right->nativeGeometry.topLeft(), QPoint(800, 0));

    const SelectionResult selection{right->descriptor(), platform::globalRectFromNative(displays, QRectF(client))};
    const auto image = await(capture.service.capture(selection, {}));
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->size(), QSize(200, 120));
    expectMarkedWindow(*image, QRect(0, 0, 200, 120));

    const auto frozen = await(capture.service.captureAllDisplays({}));
    ASSERT_TRUE(frozen.has_value());
    const DisplayImages& images = *frozen;
    ASSERT_EQ(images.size(), 2u);
    for (const auto& display : displays) {
        ASSERT_TRUE(images.contains(display.id)) << display.name.toStdString();
        EXPECT_EQ(images.at(display.id).size(), display.nativeGeometry.size()) << display.name.toStdString();
        if (display.id == right->id) {
            expectMarkedWindow(images.at(display.id), client.translated(-display.nativeGeometry.topLeft()));
        } else {
            EXPECT_EQ(countPixels(images.at(display.id), topLeftMark), 0) << "the other monitor's image";
        }
    }
}
