#include "support/QtPrinting.h"
#include "capture/PermissionViewModel.h"

#include "fakes/FakePermissionService.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace Qt::StringLiterals;

TEST(PermissionViewModel, TextsNameTheProductAndWhatThisSessionOffers)
{
    auto permission = std::make_shared<korvane::testing::FakePermissionService>();
    PermissionViewModel model(permission, [] {});
    EXPECT_EQ(model.windowTitle(), u"Screen Recording Permission"_s);
    EXPECT_EQ(model.headline(), u"Korvane needs Screen Recording access"_s);
    EXPECT_EQ(model.openSettingsButtonTitle(), u"Open Settings"_s);
    EXPECT_EQ(model.closeButtonTitle(), u"Not Now"_s);
    EXPECT_EQ(model.explanation().split(u"\n\n"_s).size(), 2);

    // No settings page: no button for it, and the close button is not a "later".
    permission->hasSettingsPage = false;
    PermissionViewModel withoutPage(permission, [] {});
    EXPECT_EQ(withoutPage.openSettingsButtonTitle(), QString());
    EXPECT_EQ(withoutPage.closeButtonTitle(), u"OK"_s);

    // Nothing to ask either, outside Wayland: the session refuses, and the way out is an X11 session.
    permission->canRequest = false;
    PermissionViewModel refused(permission, [] {});
    EXPECT_EQ(refused.headline(), u"Korvane can’t read the screen"_s);
    EXPECT_TRUE(refused.explanation().contains(u"choose an X11 session"_s)) << refused.explanation().toStdString();
}

TEST(PermissionViewModel, InAWaylandSessionItSaysSoAndWhatToDo)
{
    auto permission = std::make_shared<korvane::testing::FakePermissionService>();
    permission->canRequest = false;
    permission->hasSettingsPage = false;
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    PermissionViewModel model(permission, [] {});
    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(model.headline(), u"Korvane can’t read the screen in a Wayland session"_s);
    EXPECT_TRUE(model.explanation().contains(u"choose an X11 session"_s)) << model.explanation().toStdString();
}

// Return opens the settings page where there is one, and only closes where there is none.
TEST(PermissionViewModel, TheDefaultActionOpensOnlyAPageThatExists)
{
    auto permission = std::make_shared<korvane::testing::FakePermissionService>();
    int closes = 0;
    for (const bool page : {true, false}) {
        permission->hasSettingsPage = page;
        permission->settingsOpened = 0;
        PermissionViewModel model(permission, [&] { ++closes; });
        model.defaultAction();
        EXPECT_EQ(permission->settingsOpened, page ? 1 : 0);
    }
    EXPECT_EQ(closes, 2);
}

TEST(PermissionViewModel, OpenSettingsOpensThePageThenClosesAndCloseMayReleaseTheModel)
{
    auto permission = std::make_shared<korvane::testing::FakePermissionService>();
    std::vector<std::string> trace;
    auto model = std::make_shared<PermissionViewModel>(
        permission, [&] { trace.push_back(permission->settingsOpened ? "closed after settings" : "closed"); });
    model->openSettings();
    EXPECT_EQ(trace, std::vector<std::string>{"closed after settings"});

    // The coordinator's close callback drops the last reference to the model it is called from.
    std::shared_ptr<PermissionViewModel> held;
    held = std::make_shared<PermissionViewModel>(permission, [&] { held.reset(); });
    held->close();
    EXPECT_EQ(held, nullptr);
}
