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

TEST(AccessX11, WorkspaceSaysSoWhenNothingOpensAUrl)
{
    auto workspace = platform::makeXdgWorkspace();
    EXPECT_FALSE(workspace->openUrl(QUrl(u"x-korvane-nobody-handles://page"_s)));
    EXPECT_FALSE(workspace->openUrl(QUrl::fromLocalFile(u"/nonexistent/korvane"_s)));
}
