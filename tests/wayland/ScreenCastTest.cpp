// The screen read through the ScreenCast portal and PipeWire, against the headless sway and the
// portal (xdg-desktop-portal-wlr) that tests/wayland/under-portal.sh starts on a bus of its own.
// sway offers its own screen copy too, so the grabber is made here rather than chosen by the
// backend. What it reads is checked against what grim, the compositor's own screenshot tool, reads.
//
// xdg-desktop-portal-wlr sends a frame only when the screen changes, so the pattern is painted again
// and again, always the same.

#include "platform/desktop/ScreenCastPortal.h"
#include "platform/wayland/ScreenCastGrabber.h"

#include "SwayTesting.h"
#include "support/AsyncTesting.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

// xdg-desktop-portal-wlr now and then crashes on its own in the harness, between one request and
// the next. Before each request the harness starts it again if it has ended, once a run, and says
// so (tests/wayland/under-portal.sh --revive); a request it fails while it runs still fails here.
void keepPortalBackend()
{
    const QString revive = qEnvironmentVariable("KORVANE_PORTAL_REVIVE");
    if (!revive.isEmpty())
        ASSERT_EQ(QProcess::execute(revive, {u"--revive"_s}), 0) << "xdg-desktop-portal-wlr has ended";
}

// The portal's grabber, with the portal's backend looked after before each grab.
class BackendKeepingGrabber final : public platform::ScreenGrabber
{
public:
    explicit BackendKeepingGrabber(std::shared_ptr<platform::ScreenGrabber> grabber) : grabber_(std::move(grabber)) {}

    std::expected<QImage, platform::ScreenGrabError> grab(QRect nativeRect) override
    {
        keepPortalBackend();
        return grabber_->grab(nativeRect);
    }

    QCoro::Task<std::unique_ptr<platform::HiddenOwnWindows>> hideOwnWindows(std::stop_token token) override
    {
        return grabber_->hideOwnWindows(std::move(token));
    }

private:
    std::shared_ptr<platform::ScreenGrabber> grabber_;
};

struct ScreenCastFixture
{
    ScreenCastFixture() { keepPortalBackend(); }

    QTemporaryDir state;
    std::shared_ptr<platform::ScreenCastPortal> portal = std::make_shared<platform::ScreenCastPortal>(
        QDBusConnection::sessionBus(), state.filePath(u"korvane/screencast-restore-token"_s),
        platform::ScreenCastPortal::TimeLimits{});
    std::shared_ptr<platform::WaylandOutputScales> scales = std::make_shared<platform::WaylandOutputScales>();
    std::shared_ptr<platform::Screens> screens = platform::makeWaylandScreens(scales);
    std::shared_ptr<platform::ScreenGrabber> grabber =
        std::make_shared<BackendKeepingGrabber>(platform::makeScreenCastGrabber(scales, portal));
};

// The screen-sharing streams PipeWire has now (xdg-desktop-portal-wlr names each "xdpw-stream").
int sharedStreams()
{
    QProcess process;
    process.start(u"pw-cli"_s, {u"ls"_s, u"Node"_s});
    if (!process.waitForFinished(60'000))
        return -1;
    return int(process.readAllStandardOutput().count("xdpw-stream"));
}

} // namespace

TEST(WaylandScreenCast, ThePortalSharesDisplays)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under tests/wayland/under-portal.sh";
    ScreenCastFixture fixture;
    const auto offered = fixture.portal->offered();
    EXPECT_TRUE(offered.has_value()) << offered.error().description.toStdString();
    EXPECT_TRUE(fixture.portal->access().has_value());
}

// At scale 1, at scale 2 (each point two pixels wide) and on an output turned a quarter: the
// display's pixels, cut at the display's place in root pixels.
TEST(WaylandScreenCast, ReadsTheScreenAsTheCompositorShowsIt)
{
    Pattern pattern(Pattern::Painting::repeatedly);
    ASSERT_TRUE(pattern.ready());
    ScreenCastFixture fixture;

    for (const OutputSetup& output : outputSetups) {
        SCOPED_TRACE(output.what);
        ASSERT_TRUE(applyOutputSetup(output));
        const std::vector<platform::Display> displays = fixture.screens->displays();
        ASSERT_EQ(displays.size(), 1u);
        ASSERT_EQ(displays.front().nativeGeometry, QRect(QPoint(0, 0), output.pixels));
        for (const GrabArea& area : grabAreas(output.pixels)) {
            SCOPED_TRACE(area.what);
            expectReadsAsShown(*fixture.grabber, area.native);
        }
    }
    ASSERT_TRUE(resetOutput());
}

// The grabs of one capture (while our windows are hidden for it) cut from one image of each
// display, taken through one session; the desktop's token for the next time is kept user-only;
// and no stream goes on once the image is in.
TEST(WaylandScreenCast, OneCaptureIsOneStillImageAndNothingGoesOn)
{
    Pattern pattern(Pattern::Painting::repeatedly);
    ASSERT_TRUE(pattern.ready());
    ScreenCastFixture fixture;
    ASSERT_TRUE(waitForArrival([] { return showsPattern(grim()); }));
    const QRect display = fixture.screens->displays().front().nativeGeometry;

    auto hidden = start(fixture.grabber->hideOwnWindows({}));
    ASSERT_TRUE(runUntil([&] { return hidden->has_value(); }));
    const auto first = fixture.grabber->grab(display);
    ASSERT_TRUE(first.has_value()) << first.error().description.toStdString();
    EXPECT_TRUE(showsPattern(*first));
    // The screen changes (the display turns a quarter): the capture under way still reads the image
    // it took.
    const OutputSetup& turned = outputSetups.at(2);
    ASSERT_EQ(turned.pixels, QSize(800, 1280));
    ASSERT_TRUE(applyOutputSetup(turned));
    const auto second = fixture.grabber->grab(QRect(display.topLeft(), display.size() / 2));
    ASSERT_TRUE(second.has_value()) << second.error().description.toStdString();
    EXPECT_TRUE(*second == first->copy(QRect(QPoint(0, 0), display.size() / 2)));
    hidden->value().reset();
    // The next capture reads the screen again.
    const auto after = fixture.grabber->grab(QRect(QPoint(0, 0), turned.pixels));
    ASSERT_TRUE(after.has_value()) << after.error().description.toStdString();
    EXPECT_TRUE(showsPattern(*after));
    ASSERT_TRUE(resetOutput());

    const QFileInfo token(fixture.portal->tokenFile());
    ASSERT_TRUE(token.exists());
    EXPECT_GT(token.size(), 1);
    struct stat status{};
    ASSERT_EQ(::stat(QFile::encodeName(token.filePath()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_TRUE(waitForArrival([] { return sharedStreams() == 0; }));
}
