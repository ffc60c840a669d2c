/*
 * Checks how the permission service opens settings pages, reports screen access and passes on
 * requests for it. A fake workspace records which addresses it was asked to open and accepts a
 * chosen set, while a fake display backend decides about access. Each service gets the workspace
 * first, then optionally a backend and a list of settings pages, and the tests compare its answers
 * with what the fakes were told or recorded.
 */
#include "support/QtPrinting.h"
#include "services/LivePermissionService.h"

#include "fakes/FakeDisplayBackend.h"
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
        // Pages are tried in list order and the trying stops at the first accepted one, so with
        // both accepted only the first is asked; the second appears here only after a rejection.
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
        LivePermissionService service(workspace, std::make_shared<korvane::testing::FakeDisplayBackend>(),
                                      {first, second});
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

    // The same workspace with a fake backend in its default state: access is there, and the reason
    // must then be empty.
    LivePermissionService granted(workspace, std::make_shared<korvane::testing::FakeDisplayBackend>());
    EXPECT_TRUE(granted.hasScreenRecordingAccess());
    EXPECT_TRUE(granted.requestScreenRecordingAccess());
    EXPECT_TRUE(granted.refusalReason().isEmpty());
}

// Where the desktop asks (the screen sharing portal), a request lets it ask again and the windows
// offer to ask; elsewhere a refusal stands and nothing is offered. Both follow the one backend.
TEST(LivePermissionService, ARequestReachesTheBackendWhoseDesktopAsks)
{
    auto workspace = std::make_shared<korvane::testing::FakeWorkspace>();
    for (const bool asks : {true, false}) {
        auto display = std::make_shared<korvane::testing::FakeDisplayBackend>();
        display->refusal = u"You did not allow Korvane to read the screen when your desktop asked"_s;
        display->asks = asks;
        // Left true in both rounds, so when asks is false the failed request comes from the
        // desktop not asking, not from a denied grant.
        display->requestGrants = true;
        display->desktop = {u"GNOME"_s, u"Screen Share"_s, u"GNOME on Xorg"_s};
        LivePermissionService service(workspace, display);
        EXPECT_EQ(service.canRequestScreenRecordingAccess(), asks);
        EXPECT_EQ(service.desktopScreenAccess(), display->desktop);
        // Access and reason are read before the request, because a granted request could change
        // both.
        EXPECT_FALSE(service.hasScreenRecordingAccess());
        EXPECT_EQ(service.refusalReason(), display->refusal);
        EXPECT_EQ(service.requestScreenRecordingAccess(), asks);
        // The request is counted in both rounds: even where the desktop does not ask, the call
        // still reaches the backend once.
        EXPECT_EQ(display->requests, 1);
    }
}
