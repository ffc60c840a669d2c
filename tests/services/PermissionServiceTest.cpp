#include "support/QtPrinting.h"
#include "services/LivePermissionService.h"

#include "fakes/FakeWorkspace.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace Qt::StringLiterals;

TEST(LivePermissionService, OpensTheFirstSettingsPageTheWorkspaceAccepts)
{
    const QUrl first(u"settings://screen-recording"_s);
    const QUrl second(u"settings://privacy"_s);
    const struct
    {
        const char* name;
        QSet<QUrl> accepted;
        QList<QUrl> asked;
        bool opened;
    } cases[] = {
        {"first accepted", {first, second}, {first}, true},
        {"first rejected", {second}, {first, second}, true},
        {"none accepted", {}, {first, second}, false},
    };
    for (const auto& c : cases) {
        auto workspace = std::make_shared<korvane::testing::FakeWorkspace>();
        workspace->accepted = c.accepted;
        LivePermissionService service(workspace, {first, second});
        EXPECT_EQ(service.openScreenRecordingSettings(), c.opened) << c.name;
        EXPECT_EQ(workspace->asked, c.asked) << c.name;
    }
    // X11 has no such page: nothing is asked.
    auto workspace = std::make_shared<korvane::testing::FakeWorkspace>();
    EXPECT_FALSE(LivePermissionService(workspace).openScreenRecordingSettings());
    EXPECT_TRUE(workspace->asked.isEmpty());
}

TEST(LivePermissionService, AccessFollowsTheSessionAndSaysWhyNot)
{
    auto workspace = std::make_shared<korvane::testing::FakeWorkspace>();
    // These tests paint offscreen: no X11 display, so no access, and a reason that says so.
    LivePermissionService live(workspace);
    EXPECT_FALSE(live.hasScreenRecordingAccess());
    EXPECT_FALSE(live.requestScreenRecordingAccess());
    EXPECT_TRUE(live.refusalReason().contains(u"X11"_s)) << live.refusalReason().toStdString();

    LivePermissionService granted(workspace, {}, [] { return std::expected<void, QString>(); });
    EXPECT_TRUE(granted.hasScreenRecordingAccess());
    EXPECT_TRUE(granted.requestScreenRecordingAccess());
    EXPECT_TRUE(granted.refusalReason().isEmpty());
}
