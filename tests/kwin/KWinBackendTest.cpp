// Against the headless KWin that tests/kwin/under-kwin.sh starts (no wlroots screen copy), with Qt
// on its Wayland platform and a full-screen pattern shown by another program. KWin serves this
// program because its desktop entry is Korvane's own, Exec aside.

#include "platform/DisplayBackend.h"
#include "platform/wayland/KWinScreenGrabber.h"
#include "services/ScreenAccessTexts.h"

#include "support/AsyncTesting.h"
#include "support/PatternFixture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

// What the grabber reads in `area`, once two reads in a row agree: the pattern's window may still
// be on its way in.
std::expected<QImage, platform::ScreenGrabError> settledRead(platform::ScreenGrabber& grabber, QRect area)
{
    std::expected<QImage, platform::ScreenGrabError> read = grabber.grab(area);
    waitForArrival([&] {
        const auto again = grabber.grab(area);
        const bool same = read && again && *read == *again;
        read = again;
        return same || !read;
    });
    return read;
}

} // namespace

TEST(KWinBackend, ReadsEachDisplayThroughKWin)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) << "run under tests/kwin/under-kwin.sh";
    ASSERT_EQ(QGuiApplication::platformName(), u"wayland"_s);
    PatternProcess pattern(QString::fromUtf8(KORVANE_FIXTURE_PATTERN));
    ASSERT_TRUE(pattern.ready());

    const auto backend = platform::loadDisplayBackend();
    ASSERT_EQ(backend->name(), u"wayland"_s);
    const auto access = backend->screenCaptureAccess();
    ASSERT_TRUE(access.has_value()) << access.error().toStdString();
    EXPECT_EQ(backend->desktopScreenAccess().route, platform::ScreenReadRoute::kwin);
    const auto screens = backend->makeScreens();
    const auto grabber = backend->makeScreenGrabber(platform::systemClock());

    std::vector<platform::Display> displays = screens->displays();
    ASSERT_EQ(displays.size(), 2u);
    std::ranges::sort(displays, {}, [](const platform::Display& d) { return d.nativeGeometry.x(); });
    const QRect left = displays[0].nativeGeometry;
    const QRect right = displays[1].nativeGeometry;
    ASSERT_EQ(left.size(), QSize(1280, 800));
    ASSERT_EQ(right.size(), QSize(1280, 800));
    ASSERT_EQ(right.topLeft(), left.topRight() + QPoint(1, 0));

    // Each display alone, in its own pixels: the pattern's window fills one of them.
    std::vector<QImage> wholes;
    for (const QRect display : {left, right}) {
        const auto read = settledRead(*grabber, display);
        ASSERT_TRUE(read.has_value()) << read.error().description.toStdString();
        EXPECT_EQ(read->format(), QImage::Format_RGB32);
        ASSERT_EQ(read->size(), display.size());
        wholes.push_back(*read);
    }
    ASSERT_NE(showsPattern(wholes[0]), showsPattern(wholes[1]));

    // Areas cut across the displays and past the layout are put together from the displays' own
    // images, black where no display is.
    const QRect layout = left.united(right);
    const struct
    {
        const char* what;
        QRect native;
    } areas[] = {
        {"a part across the border between the displays", QRect(left.right() - 299, 100, 600, 500)},
        {"an area reaching past the layout's corner", QRect(right.right() - 99, right.bottom() - 99, 300, 300)},
        {"both displays whole", layout},
    };
    for (const auto& area : areas) {
        SCOPED_TRACE(area.what);
        const auto read = settledRead(*grabber, area.native);
        ASSERT_TRUE(read.has_value()) << read.error().description.toStdString();
        ASSERT_EQ(read->size(), area.native.size());
        QImage expected(area.native.size(), QImage::Format_RGB32);
        expected.fill(Qt::black);
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const QPoint at = area.native.topLeft() + QPoint(x, y);
                if (left.contains(at))
                    expected.setPixel(x, y, wholes[0].pixel(at - left.topLeft()));
                else if (right.contains(at))
                    expected.setPixel(x, y, wholes[1].pixel(at - right.topLeft()));
            }
        EXPECT_TRUE(*read == expected);
    }
}

// Under an entry that does not list KWin's screenshot interface: KWin refuses, and both the
// preflight and a grab say so with the reason, as a refusal rather than a failure.
TEST(KWinRefusal, IsDeniedWithTheReason)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) << "run under tests/kwin/under-kwin.sh";
    const auto backend = platform::loadDisplayBackend();
    ASSERT_EQ(backend->name(), u"wayland"_s);
    const auto access = backend->screenCaptureAccess();
    ASSERT_FALSE(access.has_value());
    EXPECT_TRUE(access.error().contains(u"desktop entry"_s)) << access.error().toStdString();
    EXPECT_TRUE(access.error().contains(QCoreApplication::applicationFilePath())) << access.error().toStdString();
    // The windows give KWin's reason and the way to the entry, not the advice to leave Wayland.
    const platform::DesktopScreenAccess desktop = backend->desktopScreenAccess();
    EXPECT_EQ(desktop.route, platform::ScreenReadRoute::kwin);
    const ScreenAccessTexts texts =
        ScreenAccessTexts::forRoute({true, false, false, desktop, QCoreApplication::applicationFilePath()});
    EXPECT_EQ(texts.headline, u"KWin doesn’t let this copy of Korvane read the screen"_s);
    EXPECT_TRUE(texts.explanation.contains(QCoreApplication::applicationFilePath())) << texts.explanation.toStdString();
    EXPECT_FALSE(texts.explanation.contains(u"X11"_s)) << texts.explanation.toStdString();

    const std::vector<platform::Display> displays = backend->makeScreens()->displays();
    ASSERT_FALSE(displays.empty());
    const auto read = backend->makeScreenGrabber(platform::systemClock())->grab(displays.front().nativeGeometry);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), (platform::ScreenGrabError{platform::ScreenGrabError::Kind::accessDenied, access.error()}));
}

// A window of Korvane's own is off the screen in what the grabber reads once it is hidden for the
// grab: KWin has drawn the screen as it was before the window came, with no trace of it going.
TEST(KWinBackend, LeavesOutOurOwnWindows)
{
    const auto backend = platform::loadDisplayBackend();
    const auto grabber = backend->makeScreenGrabber(platform::systemClock());
    const QRect layout = [&] {
        QRect all;
        for (const platform::Display& d : backend->makeScreens()->displays())
            all = all.united(d.nativeGeometry);
        return all;
    }();
    const auto magentaPixels = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) == qRgb(0xff, 0x00, 0xff);
        return count;
    };

    const auto before = settledRead(*grabber, layout);
    ASSERT_TRUE(before.has_value()) << before.error().description.toStdString();
    QWidget own;
    own.setStyleSheet(u"background: #ff00ff"_s);
    own.resize(400, 300);
    own.show();
    std::expected<QImage, platform::ScreenGrabError> read;
    ASSERT_TRUE(waitForArrival([&] {
        read = grabber->grab(layout);
        return read && magentaPixels(*read) == 400 * 300;
    })) << (read ? "" : read.error().description.toStdString());

    const auto hidden = start(grabber->hideOwnWindows({}));
    ASSERT_TRUE(runUntil([&] { return hidden->has_value(); }, std::chrono::minutes(1)));
    read = grabber->grab(layout);
    ASSERT_TRUE(read.has_value()) << read.error().description.toStdString();
    EXPECT_TRUE(*read == *before);
}

// Under KWin at scale 2 (tests/kwin/under-kwin.sh --scale-2, two displays side by side): each
// display is twice its points in root pixels, beside the other and not over it, and what the grabber
// reads there is KWin's image of that display in its own pixels, as it is, not brought to another
// size and back; a part of it is cut from the same pixels.
TEST(KWinScaled, ReadsEachDisplayOfScaleTwoInItsOwnPixels)
{
    PatternProcess pattern(QString::fromUtf8(KORVANE_FIXTURE_PATTERN));
    ASSERT_TRUE(pattern.ready());
    const auto backend = platform::loadDisplayBackend();
    std::vector<platform::Display> displays = backend->makeScreens()->displays();
    ASSERT_EQ(displays.size(), 2u);
    std::ranges::sort(displays, {}, [](const platform::Display& d) { return d.nativeGeometry.x(); });
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(displays[i].scale, 2.0);
        EXPECT_EQ(displays[i].frame, Rect(1280 * i, 0, 1280, 800));
        EXPECT_EQ(displays[i].nativeGeometry, QRect(2560 * i, 0, 2560, 1600));
    }

    const auto grabber = backend->makeScreenGrabber(platform::systemClock());
    bool patternRead = false;
    for (const platform::Display& display : displays) {
        SCOPED_TRACE(display.name.toStdString());
        const auto read = settledRead(*grabber, display.nativeGeometry);
        ASSERT_TRUE(read.has_value()) << read.error().description.toStdString();
        patternRead = patternRead || showsPattern(*read);
        const auto kwin = platform::kwinCaptureScreen(QDBusConnection::sessionBus(), display.name);
        ASSERT_TRUE(kwin.has_value()) << kwin.error().description.toStdString();
        EXPECT_TRUE(*read == *kwin);

        const QRect part(1000, 700, 561, 201);
        const auto partRead = grabber->grab(part.translated(display.nativeGeometry.topLeft()));
        ASSERT_TRUE(partRead.has_value()) << partRead.error().description.toStdString();
        EXPECT_TRUE(*partRead == kwin->copy(part));
    }
    EXPECT_TRUE(patternRead);
}
