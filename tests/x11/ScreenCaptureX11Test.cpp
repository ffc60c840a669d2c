#include "support/QtPrinting.h"
#include "capture/SCKScreenCaptureService.h"

#include "services/LivePermissionService.h"
#include "platform/workspace.h"
#include "support/AsyncTesting.h"
#include "x11/XTesting.h"

#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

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
    SCKScreenCaptureService service{std::make_shared<LivePermissionService>(platform::makeXdgWorkspace()), screens,
                                    platform::makeX11ScreenGrabber()};
};

// Runs the event loop until `task` is done; its result.
template <typename T>
T await(QCoro::Task<T> task)
{
    auto result = start(std::move(task));
    EXPECT_TRUE(runUntil([&] { return result->has_value(); }));
    return std::move(**result);
}

// A 200 × 120 window whose first and last pixels are marked, at an even root position.
QStringList markedWindow()
{
    return {u"--window"_s, u"name=marked,x=300,y=200,w=200,h=120,color=2060a0,"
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

} // namespace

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
    const SelectionResult selection{displays[0].descriptor(),
                                    platform::globalRectFromNative(displays, QRectF(client))};

    const auto image = await(capture.service.capture(selection, {}));
    ASSERT_TRUE(image.has_value());
    const QImage& pixels = *image;
    ASSERT_EQ(pixels.size(), QSize(200, 120));
    EXPECT_EQ(pixels.pixelColor(0, 0), topLeftMark);
    EXPECT_EQ(pixels.pixelColor(199, 119), bottomRightMark);
    EXPECT_TRUE(allPixels(pixels, QRect(1, 1, 198, 117), body));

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
