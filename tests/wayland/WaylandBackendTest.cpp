// Against the headless sway that tests/wayland/under-sway.sh starts (WAYLAND_DISPLAY, SWAYSOCK),
// with Qt on its Wayland platform and a full-screen pattern shown by another program. What Korvane
// reads is checked against what grim, the compositor's own screenshot tool, reads.

#include "platform/DisplayBackend.h"
#include "platform/x11/X11Backend.h"

#include "capture/ShortcutName.h"
#include "fakes/FakeGlobalShortcuts.h"
#include "support/AsyncTesting.h"
#include "support/PatternFixture.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <chrono>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

QImage grim()
{
    QProcess process;
    process.start(u"grim"_s, {u"-t"_s, u"ppm"_s, u"-"_s});
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        return {};
    return QImage::fromData(process.readAllStandardOutput(), "PPM").convertToFormat(QImage::Format_RGB32);
}

bool swaymsg(const QStringList& arguments)
{
    QProcess process;
    process.start(u"swaymsg"_s, arguments);
    return process.waitForFinished(60'000) && process.exitCode() == 0;
}

} // namespace

TEST(WaylandBackend, IsChosenInAWaylandSessionAndListsNoWindows)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) << "run under tests/wayland/under-sway.sh";
    ASSERT_EQ(QGuiApplication::platformName(), u"wayland"_s);
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray qtPlatform = qgetenv("QT_QPA_PLATFORM");
    qunsetenv("DISPLAY");
    qunsetenv("QT_QPA_PLATFORM");
    // Without an X display the application still starts: Qt picks its Wayland platform.
    EXPECT_EQ(platform::displayStartProblem(), std::nullopt);
    const std::unique_ptr<platform::DisplayBackend> backend = platform::loadDisplayBackend();
    qputenv("QT_QPA_PLATFORM", qtPlatform);
    qputenv("DISPLAY", display);
    EXPECT_EQ(backend->name(), u"wayland"_s);
    const auto access = backend->screenCaptureAccess();
    EXPECT_TRUE(access.has_value()) << access.error().toStdString();
    EXPECT_TRUE(backend->makeWindowServer()->onScreenWindows().empty());

    TemporaryDefaults settings;
    const platform::KeyCombo ctrlAltD{Qt::Key_D, Qt::ControlModifier | Qt::AltModifier};
    backend->makeGlobalShortcuts(settings.defaults)->setValue(ShortcutName::translateRegion, ctrlAltD);
    EXPECT_EQ(backend->makeGlobalShortcuts(settings.defaults)->value(ShortcutName::translateRegion), ctrlAltD);
}

// The display in the backend's root pixels, and the pixels read there, are what the compositor
// shows: at scale 1, at scale 2 (each point two pixels wide) and on an output turned a quarter.
TEST(WaylandBackend, ReadsTheScreenAsTheCompositorShowsIt)
{
    PatternProcess pattern(QString::fromUtf8(KORVANE_FIXTURE_PATTERN));
    ASSERT_TRUE(pattern.ready());
    const auto backend = platform::loadDisplayBackend();
    ASSERT_EQ(backend->name(), u"wayland"_s);
    const auto screens = backend->makeScreens();
    const auto grabber = backend->makeScreenGrabber(platform::systemClock());

    const struct
    {
        const char* what;
        int scale;
        const char* transform;
        QSize pixels;
    } outputs[] = {
        {"a 1280 × 800 output", 1, "normal", QSize(1280, 800)},
        {"the same output at scale 2", 2, "normal", QSize(1280, 800)},
        {"the same output turned a quarter", 1, "90", QSize(800, 1280)},
        {"the same output mirrored and turned three quarters", 1, "flipped-270", QSize(800, 1280)},
    };
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.what);
        ASSERT_TRUE(swaymsg({u"output"_s, u"HEADLESS-1"_s, u"scale"_s, QString::number(output.scale), u"transform"_s,
                             QString::fromUtf8(output.transform)}));
        const QSize points = output.pixels / output.scale;
        ASSERT_TRUE(waitForArrival([&] {
            const QScreen* screen = QGuiApplication::primaryScreen();
            return screen && screen->devicePixelRatio() == output.scale && screen->geometry().size() == points;
        }));
        ASSERT_TRUE(waitForArrival([&] {
            const QImage shown = grim();
            return shown.size() == output.pixels && showsPattern(shown);
        }));

        const std::vector<platform::Display> displays = screens->displays();
        ASSERT_EQ(displays.size(), 1u);
        const platform::Display& display = displays.front();
        EXPECT_EQ(display.name, u"HEADLESS-1"_s);
        EXPECT_EQ(display.nativeGeometry, QRect(QPoint(0, 0), output.pixels));
        EXPECT_EQ(display.scale, output.scale);
        EXPECT_EQ(display.frame, Rect(0, 0, points.width(), points.height()));

        // A read between two equal screenshots saw the same screen they did.
        const struct
        {
            const char* what;
            QRect native;
        } areas[] = {
            {"the whole display", display.nativeGeometry},
            {"a part across all four quarters",
             QRect(QPoint(0, 0), output.pixels / 2).translated(output.pixels.width() / 4, output.pixels.height() / 4)},
            {"an area reaching past the display", QRect(QPoint(-50, output.pixels.height() - 100), QSize(200, 200))},
        };
        for (const auto& area : areas) {
            SCOPED_TRACE(area.what);
            std::expected<QImage, platform::ScreenGrabError> read;
            QImage shown;
            ASSERT_TRUE(waitForArrival([&] {
                const QImage before = grim();
                read = grabber->grab(area.native);
                shown = grim();
                return !before.isNull() && before == shown;
            }));
            ASSERT_TRUE(read.has_value()) << read.error().description.toStdString();
            EXPECT_EQ(read->format(), QImage::Format_RGB32);
            ASSERT_EQ(read->size(), area.native.size());
            QImage expected(area.native.size(), QImage::Format_RGB32);
            expected.fill(Qt::black);
            const QRect onScreen = area.native.intersected(shown.rect());
            for (int y = onScreen.top(); y <= onScreen.bottom(); ++y)
                for (int x = onScreen.left(); x <= onScreen.right(); ++x)
                    expected.setPixel(x - area.native.x(), y - area.native.y(), shown.pixel(x, y));
            EXPECT_TRUE(*read == expected);
        }
    }
    ASSERT_TRUE(swaymsg({u"output"_s, u"HEADLESS-1"_s, u"scale"_s, u"1"_s, u"transform"_s, u"normal"_s}));
}
