// Against the headless sway that tests/wayland/under-sway.sh starts (WAYLAND_DISPLAY, SWAYSOCK),
// with Qt on its Wayland platform and a full-screen pattern shown by another program. What Korvane
// reads is checked against what grim, the compositor's own screenshot tool, reads.

#include "support/QtPrinting.h"
#include "platform/DisplayBackend.h"
#include "platform/core/Log.h"

#include "SwayTesting.h"
#include "support/CapturePrinting.h"
#include "capture/ShortcutName.h"
#include "fakes/FakeGlobalShortcuts.h"
#include "support/AsyncTesting.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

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
    EXPECT_EQ(backend->desktopScreenAccess().route, platform::ScreenReadRoute::screenCopy);
    EXPECT_TRUE(backend->makeWindowServer()->onScreenWindows().empty());

    TemporaryDefaults settings;
    const platform::KeyCombo ctrlAltD{Qt::Key_D, Qt::ControlModifier | Qt::AltModifier};
    backend->makeGlobalShortcuts(settings.defaults)->setValue(ShortcutName::translateRegion, ctrlAltD);
    EXPECT_EQ(backend->makeGlobalShortcuts(settings.defaults)->value(ShortcutName::translateRegion), ctrlAltD);
}

// KORVANE_CAPTURE_ROUTE forces a way to read the screen, whatever the compositor offers (sway offers
// the wlroots screen copy), for tests and bug reports. A name it does not know is logged as an
// error, and what the compositor offers chooses.
TEST(WaylandBackend, TheVariableForcesACaptureRouteAndAnUnknownNameLeavesTheChoiceToTheDesktop)
{
    const struct
    {
        const char* forced;
        std::vector<platform::ScreenReadRoute> routes;
        std::optional<bool> granted;
        bool refused;
    } cases[] = {
        {"wlroots", {platform::ScreenReadRoute::screenCopy}, true, false},
        // No KWin here to read through.
        {"kwin", {platform::ScreenReadRoute::kwin}, false, false},
        // Whether the session bus has a portal to start is this machine's business.
        {"portal", {platform::ScreenReadRoute::screenCast, platform::ScreenReadRoute::none}, std::nullopt, false},
        {"grim", {platform::ScreenReadRoute::screenCopy}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.forced);
        qputenv("KORVANE_CAPTURE_ROUTE", c.forced);
        platform::LogCapture log;
        const std::unique_ptr<platform::DisplayBackend> backend = platform::loadDisplayBackend();
        const platform::ScreenReadRoute route = backend->desktopScreenAccess().route;
        qunsetenv("KORVANE_CAPTURE_ROUTE");
        ASSERT_EQ(backend->name(), u"wayland"_s);
        EXPECT_NE(std::ranges::find(c.routes, route), c.routes.end()) << int(route);
        if (c.granted)
            EXPECT_EQ(backend->screenCaptureAccess().has_value(), *c.granted);
        const auto lines = log.lines();
        const auto refusal = std::ranges::find_if(lines, [](const platform::LogCapture::Line& line) {
            return line.type == QtWarningMsg && line.message.contains(u"KORVANE_CAPTURE_ROUTE"_s);
        });
        ASSERT_EQ(refusal != lines.end(), c.refused);
        if (c.refused)
            EXPECT_TRUE(refusal->message.contains(u"“grim”"_s) && refusal->message.contains(u"wlroots, kwin, portal"_s))
                << refusal->message.toStdString();
    }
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

    for (const OutputSetup& output : outputSetups) {
        SCOPED_TRACE(output.what);
        ASSERT_TRUE(applyOutputSetup(output));
        const std::vector<platform::Display> displays = screens->displays();
        ASSERT_EQ(displays.size(), 1u);
        const platform::Display& display = displays.front();
        const QSize points = output.pixels / output.scale;
        EXPECT_EQ(display.name, u"HEADLESS-1"_s);
        EXPECT_EQ(display.nativeGeometry, QRect(QPoint(0, 0), output.pixels));
        EXPECT_EQ(display.scale, output.scale);
        EXPECT_EQ(display.frame, Rect(0, 0, points.width(), points.height()));
        for (const GrabArea& area : grabAreas(output.pixels)) {
            SCOPED_TRACE(area.what);
            expectReadsAsShown(*grabber, area.native);
        }
    }
    ASSERT_TRUE(resetOutput());
}

// Two displays side by side at scale 2 (WaylandTwoDisplays: a second output is made here): each is
// twice its points in root pixels, neither overlapping the other, and what is read of each is what
// grim reads of that output alone.
TEST(WaylandTwoDisplays, EachDisplayAtScaleTwoReadsAsItsOwnOutput)
{
    ASSERT_TRUE(swaymsg({u"create_output"_s}));
    ASSERT_TRUE(swaymsg({u"output"_s, u"HEADLESS-1"_s, u"scale"_s, u"2"_s, u"position"_s, u"0"_s, u"0"_s}));
    ASSERT_TRUE(swaymsg(
        {u"output"_s, u"HEADLESS-2"_s, u"mode"_s, u"1280x800"_s, u"scale"_s, u"2"_s, u"position"_s, u"640"_s, u"0"_s}));
    PatternProcess pattern(QString::fromUtf8(KORVANE_FIXTURE_PATTERN));
    ASSERT_TRUE(pattern.ready());
    const auto backend = platform::loadDisplayBackend();
    ASSERT_EQ(backend->name(), u"wayland"_s);
    const auto screens = backend->makeScreens();
    ASSERT_TRUE(waitForArrival([&] {
        const auto qtScreens = QGuiApplication::screens();
        return qtScreens.size() == 2
            && std::ranges::all_of(qtScreens,
                                   [](const QScreen* s) {
                                       return s->devicePixelRatio() == 2 && s->geometry().size() == QSize(640, 400);
                                   })
            && (showsPattern(grim(u"HEADLESS-1"_s)) || showsPattern(grim(u"HEADLESS-2"_s)));
    }));
    // One output shows the pattern and the other does not, so that pixels of the wrong one show.
    ASSERT_NE(grim(u"HEADLESS-1"_s), grim(u"HEADLESS-2"_s));

    std::vector<platform::Display> displays = screens->displays();
    ASSERT_EQ(displays.size(), 2u);
    std::ranges::sort(displays, {}, [](const platform::Display& d) { return d.name; });
    EXPECT_EQ(displays[0].nativeGeometry, QRect(0, 0, 1280, 800));
    EXPECT_EQ(displays[1].nativeGeometry, QRect(1280, 0, 1280, 800));
    EXPECT_EQ(displays[0].frame, Rect(0, 0, 640, 400));
    EXPECT_EQ(displays[1].frame, Rect(640, 0, 640, 400));

    const auto grabber = backend->makeScreenGrabber(platform::systemClock());
    for (const platform::Display& display : displays) {
        SCOPED_TRACE(display.name.toStdString());
        std::expected<QImage, platform::ScreenGrabError> read;
        QImage shown;
        ASSERT_TRUE(waitForArrival([&] {
            const QImage before = grim(display.name);
            read = grabber->grab(display.nativeGeometry);
            shown = grim(display.name);
            return !before.isNull() && before == shown;
        }));
        ASSERT_TRUE(read.has_value()) << read.error().description.toStdString();
        EXPECT_EQ(shown.size(), QSize(1280, 800));
        EXPECT_TRUE(*read == shown);
    }
}
