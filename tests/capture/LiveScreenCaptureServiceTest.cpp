/*
 * Checks how the capture service turns a selection in points into a grab in root pixels, and how
 * it deals with refused access, missing displays and failing grabs. A fixture joins the service to
 * fakes for permission, screens and grabber, and runs each capture task on the event loop until it
 * has a result. The grabber fake records the rectangles it was asked for and how often windows
 * were hidden and restored, so the tests can check that every hide is followed by a restore, even
 * after a failure.
 */
#include "support/QtPrinting.h"
#include "capture/LiveScreenCaptureService.h"

#include "fakes/FakePermissionService.h"
#include "fakes/FakeScreenGrabber.h"
#include "fakes/FakeScreens.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

platform::Display display(std::uint32_t id, QRect native, double scale)
{
    platform::Display d;
    d.id = id;
    d.nativeGeometry = native;
    d.scale = scale;
    return d;
}

// The service is declared last because it is built from the three fakes above it.
struct Fixture
{
    std::shared_ptr<FakePermissionService> permission = std::make_shared<FakePermissionService>();
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::shared_ptr<FakeScreenGrabber> grabber = std::make_shared<FakeScreenGrabber>();
    LiveScreenCaptureService service{permission, screens, grabber, u"com.example.App"_s};

    Fixture()
    {
        // A 1440 × 900-point display at scale 2 whose pixels start at root (100, 0), and a second.
        screens->setDisplays({display(7, QRect(100, 0, 2880, 1800), 2), display(9, QRect(2980, 0, 1920, 1080), 1)});
    }

    template <typename T> T await(QCoro::Task<T> task)
    {
        auto result = start(std::move(task));
        EXPECT_TRUE(runUntil([&] { return result->has_value(); }));
        return std::move(**result);
    }

    // Always selects on the first display in the list, display 7, so the order in the constructor
    // matters.
    SelectionResult selection(Rect rect) const { return {screens->list[0].descriptor(), rect}; }
};

} // namespace

TEST(LiveScreenCaptureService, CapturesTheRegionAtTheSelectionsScaleAndLogsIt)
{
    struct Case
    {
        const char* name;
        Rect selection; // global points on display 7 (0, 0, 1440, 900) at scale 2
        QRect grabbed;  // root pixels
        QString logged;
    };
    // Selections measure y from the bottom, grabs from the top. In the first case the top edge is
    // 900 − 700.5 − 100 = 99.5 points down, or 199 pixels at scale 2; x is 100 + 100.25 × 2 =
    // 300.5, rounded to 301. In the second, 0.2 points are 0.4 pixels, raised to 1 so that the
    // image is not empty, and y is 889.8 × 2 = 1779.6, rounded to 1780.
    const Case cases[] = {
        {"fractional origin", Rect(100.25, 700.5, 200, 100), QRect(301, 199, 400, 200),
         u"Capture sourceRect (exact, display-local pt): x 100.250000 y 99.500000 w 200.000000 h 100.000000 → 400 × 200 px"_s},
        {"smaller than a pixel", Rect(10, 10, 0.2, 0.2), QRect(120, 1780, 1, 1),
         u"Capture sourceRect (exact, display-local pt): x 10.000000 y 889.800000 w 0.200000 h 0.200000 → 1 × 1 px"_s},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, since the recorded grabs and the restore count add up.
        Fixture f;
        platform::LogCapture log;
        const auto image = f.await(f.service.capture(f.selection(c.selection), {}));
        ASSERT_TRUE(image.has_value()) << c.name;
        EXPECT_EQ(image->size(), c.grabbed.size()) << c.name;
        EXPECT_EQ(f.grabber->grabs(), std::vector<QRect>{c.grabbed}) << c.name;
        EXPECT_EQ(log.messages(u"com.example.App.Capture"_s), QStringList{c.logged}) << c.name;
        EXPECT_EQ(f.grabber->hiddenDuringGrab, std::vector<bool>{true}) << c.name;
        EXPECT_EQ(f.grabber->restores, 1) << c.name;
    }
}

TEST(LiveScreenCaptureService, ScaleMismatchIsLoggedAndTheSelectionsScaleKept)
{
    Fixture f;
    platform::LogCapture log;
    SelectionResult s = f.selection(Rect(0, 0, 100, 50));
    // The selection now claims scale 1 while the display still reports 2. The 100 × 50 points give
    // 100 × 50 pixels, not 200 × 100.
    s.screen.devicePixelRatio = 1;
    const auto image = f.await(f.service.capture(s, {}));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(100, 50));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].type, QtWarningMsg);
    EXPECT_EQ(lines[0].message, u"Scale mismatch: screen 1.000000, filter 2.000000"_s);

    // A scale that is not a number cannot give a pixel size, so the capture ends in an error
    // instead of falling back to the display's scale.
    s.screen.devicePixelRatio = std::nan("");
    const auto unusable = f.await(f.service.capture(s, {}));
    EXPECT_EQ(unusable.error().kind, ScreenCaptureError::Kind::captureFailed);
}

TEST(LiveScreenCaptureService, FailuresAreMappedAndNothingIsGrabbedWithoutAccess)
{
    {
        Fixture f;
        f.permission->access = false;
        EXPECT_EQ(f.await(f.service.capture(f.selection(Rect(0, 0, 10, 10)), {})).error(),
                  ScreenCaptureError::permissionDenied());
        EXPECT_EQ(f.await(f.service.captureAllDisplays({})).error(), ScreenCaptureError::permissionDenied());
        EXPECT_TRUE(f.grabber->grabs().empty());
        // Access is checked before the windows are hidden, so a refusal causes no flicker.
        EXPECT_EQ(f.grabber->hides, 0);
    }
    {
        Fixture f;
        SelectionResult unplugged = f.selection(Rect(0, 0, 10, 10));
        // Neither display has this id; they are 7 and 9.
        unplugged.screen.displayID = 8;
        EXPECT_EQ(f.await(f.service.capture(unplugged, {})).error(), ScreenCaptureError::displayNotFound());
    }
    {
        Fixture f;
        // A refusal that only the grabber notices is reported like one from the permission
        // service, with the grabber's text kept. The windows were hidden by then, so they must be
        // restored.
        f.grabber->fails = [](const QRect&) {
            return platform::ScreenGrabError{platform::ScreenGrabError::Kind::accessDenied, u"no"_s};
        };
        EXPECT_EQ(f.await(f.service.capture(f.selection(Rect(0, 0, 10, 10)), {})).error(),
                  ScreenCaptureError::permissionDenied(u"no"_s));
        EXPECT_EQ(f.grabber->restores, 1);
    }
}

TEST(LiveScreenCaptureService, CapturesEveryDisplayWholeOrNothing)
{
    Fixture f;
    platform::LogCapture log;
    const auto frozen = f.await(f.service.captureAllDisplays({}));
    ASSERT_TRUE(frozen.has_value());
    ASSERT_EQ(frozen->size(), 2u);
    EXPECT_EQ(frozen->at(7).size(), QSize(2880, 1800));
    EXPECT_EQ(frozen->at(9).size(), QSize(1920, 1080));
    // One hide and one restore span both displays, rather than a pair for each.
    EXPECT_EQ(f.grabber->hides, 1);
    EXPECT_EQ(f.grabber->restores, 1);
    EXPECT_TRUE(log.lines().empty());

    // The second display fails: no partial result, and our windows still come back.
    Fixture failing;
    failing.grabber->fails = [](const QRect& r) {
        // 2980 is the left edge of display 9 in root pixels, so the grab of display 7 succeeds and
        // only the second fails.
        return r.x() == 2980
            ? std::optional(platform::ScreenGrabError{platform::ScreenGrabError::Kind::failed, u"gone"_s})
            : std::nullopt;
    };
    EXPECT_EQ(failing.await(failing.service.captureAllDisplays({})).error(),
              ScreenCaptureError::captureFailed(u"gone"_s));
    EXPECT_EQ(failing.grabber->restores, 1);
}
