#include "support/QtPrinting.h"
#include "capture/PermissionViewModel.h"

#include "fakes/FakePermissionService.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace Qt::StringLiterals;

TEST(PermissionViewModel, TextsNameTheProductAndNoOtherPlatform)
{
    PermissionViewModel model(std::make_shared<korvane::testing::FakePermissionService>(), [] {});
    EXPECT_EQ(model.windowTitle(), u"Screen Recording Permission"_s);
    EXPECT_EQ(model.headline(), u"Korvane needs Screen Recording access"_s);
    EXPECT_EQ(model.openSettingsButtonTitle(), u"Open Settings"_s);
    EXPECT_EQ(model.closeButtonTitle(), u"Not Now"_s);
    EXPECT_EQ(model.explanation().count(u"Korvane"_s), 3);
    EXPECT_EQ(model.explanation().split(u"\n\n"_s).size(), 2);
    for (const QString& text : {model.windowTitle(), model.headline(), model.explanation(), model.openSettingsButtonTitle()})
        for (const QString& foreign : {u"macOS"_s, u"Mac"_s, u"System Settings"_s, u"Privacy & Security"_s})
            EXPECT_FALSE(text.contains(foreign)) << text.toStdString();
}

TEST(PermissionViewModel, InAWaylandSessionItSaysSoAndWhatToDo)
{
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    PermissionViewModel model(std::make_shared<korvane::testing::FakePermissionService>(), [] {});
    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(model.headline(), u"Korvane can’t read the screen in a Wayland session"_s);
    EXPECT_TRUE(model.explanation().contains(u"choose an X11 session"_s)) << model.explanation().toStdString();
}

TEST(PermissionViewModel, OpenSettingsOpensThePageThenClosesAndCloseMayReleaseTheModel)
{
    auto permission = std::make_shared<korvane::testing::FakePermissionService>();
    std::vector<std::string> trace;
    auto model = std::make_shared<PermissionViewModel>(permission, [&] {
        trace.push_back(permission->settingsOpened ? "closed after settings" : "closed");
    });
    model->openSettings();
    EXPECT_EQ(trace, std::vector<std::string>{"closed after settings"});

    // The coordinator's close callback drops the last reference to the model it is called from.
    std::shared_ptr<PermissionViewModel> held;
    held = std::make_shared<PermissionViewModel>(permission, [&] { held.reset(); });
    held->close();
    EXPECT_EQ(held, nullptr);
}
