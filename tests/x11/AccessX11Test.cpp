#include "support/QtPrinting.h"
#include "services/LivePermissionService.h"

#include "platform/window_server.h"
#include "platform/workspace.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace Qt::StringLiterals;

TEST(AccessX11, GrantedOnX11AndRefusedUnderWaylandWithTheReason)
{
    LivePermissionService service(platform::makeXdgWorkspace());
    EXPECT_TRUE(service.hasScreenRecordingAccess()) << service.refusalReason().toStdString();
    EXPECT_TRUE(service.requestScreenRecordingAccess());

    qputenv("WAYLAND_DISPLAY", "wayland-0");
    const auto refused = platform::screenCaptureAccess();
    qunsetenv("WAYLAND_DISPLAY");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().contains(u"Wayland"_s)) << refused.error().toStdString();
}

TEST(AccessX11, AStartWithoutAUsableDisplaySaysWhyAndWhatToDo)
{
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qunsetenv("QT_QPA_PLATFORM");
    EXPECT_EQ(platform::displayStartProblem(), std::nullopt); // this test's own X server

    const struct
    {
        const char* display;
        const char* wayland;
        QString says;
    } cases[] = {
        {"", nullptr, u"DISPLAY is not set"_s},
        {"", "wayland-0", u"choose an X11 session"_s},
        {":4711", nullptr, u"cannot open the X display “:4711”"_s},
    };
    for (const auto& c : cases) {
        qputenv("DISPLAY", c.display);
        if (c.wayland)
            qputenv("WAYLAND_DISPLAY", c.wayland);
        const auto problem = platform::displayStartProblem();
        qunsetenv("WAYLAND_DISPLAY");
        ASSERT_TRUE(problem.has_value()) << c.display;
        EXPECT_TRUE(problem->contains(c.says)) << problem->toStdString();
        EXPECT_TRUE(problem->contains(u"start Korvane"_s, Qt::CaseInsensitive)) << problem->toStdString();
    }
    qputenv("DISPLAY", display);

    // Told to use another platform (as these tests are): Qt's own choice.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
    EXPECT_EQ(platform::displayStartProblem(), std::nullopt);
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", platform);
}

TEST(AccessX11, WorkspaceSaysSoWhenNothingOpensAUrl)
{
    auto workspace = platform::makeXdgWorkspace();
    EXPECT_FALSE(workspace->openUrl(QUrl(u"x-korvane-nobody-handles://page"_s)));
    EXPECT_FALSE(workspace->openUrl(QUrl::fromLocalFile(u"/nonexistent/korvane"_s)));
}
