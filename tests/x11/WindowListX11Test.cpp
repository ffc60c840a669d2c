#include "support/QtPrinting.h"
#include "capture/LiveWindowListService.h"

#include "support/AsyncTesting.h"
#include "x11/XTesting.h"
#include "platform/x11/X11Backend.h"

#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

// Two programs' windows under a real window manager: the ordinary ones are listed front to back with
// their decorated frames, the active program's flagged; docks, windows kept above, invisible, tiny
// and malformed ones and our own window are not.
TEST(WindowListX11, ListsOtherProgramsWindowsWithTheirDecoratedFrames)
{
    // Ours first: the fixture then takes the activation from it.
    QWidget own;
    own.setAttribute(Qt::WA_ShowWithoutActivating);
    own.setGeometry(100, 600, 300, 200);
    own.show();
    ASSERT_TRUE(runUntil([&] { return own.windowHandle() && own.windowHandle()->isExposed(); }));
    FixtureWindows other({u"--window"_s, u"name=b1,x=900,y=500,w=300,h=200,color=404040"_s});
    ASSERT_TRUE(other.isReady());
    FixtureWindows front({u"--window"_s, u"name=a1,x=100,y=100,w=400,h=300,color=a02020"_s, u"--window"_s,
                          u"name=a2,x=600,y=100,w=200,h=150,color=20a020"_s, u"--window"_s,
                          u"name=dock,x=0,y=900,w=600,h=100,color=202020,type=dock"_s, u"--window"_s,
                          u"name=tiny,x=700,y=400,w=70,h=50,color=2020a0"_s, u"--window"_s,
                          u"name=faded,x=700,y=600,w=200,h=200,color=a0a020,opacity=0"_s, u"--window"_s,
                          u"name=above,x=1000,y=100,w=200,h=200,color=a020a0,above"_s, u"--window"_s,
                          u"name=bad,x=1200,y=300,w=200,h=200,color=20a0a0,badtype"_s, u"--window"_s,
                          u"name=csd,x=200,y=500,w=300,h=200,color=606060,gtk=10:14:6:12,nopid"_s});
    ASSERT_TRUE(front.isReady());
    ASSERT_TRUE(run(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, QString::number(front[u"a1"_s].id)}));

    auto screens = platform::makeQtScreens();
    LiveWindowListService service(platform::makeEwmhWindowServer(), screens);
    const auto displays = screens->displays();
    const auto frameOf = [&](const FixtureWindows& fixture, const QString& name) {
        return platform::globalRectFromNative(displays, QRectF(windowManagerFrame(fixture[name].id)));
    };
    // The window manager places, restacks and publishes its lists a moment after the activation,
    // later still on a busy machine: wait (bounded) until what it publishes has settled.
    QList<WindowInfo> expected;
    QList<WindowInfo> listed;
    runUntil([&] {
        // The csd window draws its own shadow inside its client area; what shows is the rest.
        const Rect csd = platform::globalRectFromNative(
            displays, QRectF(windowManagerFrame(front[u"csd"_s].id).adjusted(10, 6, -14, -12)));
        expected = {
            {frameOf(front, u"a1"_s), true},
            {csd, false},
            {frameOf(front, u"a2"_s), true},
            {frameOf(other, u"b1"_s), false},
        };
        listed = service.windows();
        return listed == expected;
    });
    ASSERT_EQ(listed.size(), expected.size());
    for (qsizetype i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].frame, expected[i].frame) << i;
        EXPECT_EQ(listed[i].isFrontmostApp, expected[i].isFrontmostApp) << i;
    }
    // Decorations count: the frame is larger than the client area the program asked for.
    EXPECT_GT(listed[0].frame.height(), 300 / testScaleFactor());
    EXPECT_EQ(WindowInfo::frontWindow(listed), expected[0]);

    // A window that names neither its process nor a client leader (as Tk's do) is still the front
    // application's once it is active, and the only one: nothing ties the others to it.
    ASSERT_TRUE(run(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, QString::number(front[u"csd"_s].id)}));
    const auto frontOnes = [](const QList<WindowInfo>& windows) {
        QList<WindowInfo> front;
        std::ranges::copy_if(windows, std::back_inserter(front), &WindowInfo::isFrontmostApp);
        return front;
    };
    const Rect csd = platform::globalRectFromNative(
        displays, QRectF(windowManagerFrame(front[u"csd"_s].id).adjusted(10, 6, -14, -12)));
    runUntil([&] {
        listed = service.windows();
        return frontOnes(listed) == QList<WindowInfo>{{csd, true}};
    });
    EXPECT_EQ(frontOnes(listed), (QList<WindowInfo>{{csd, true}}));
    ASSERT_TRUE(WindowInfo::frontWindow(listed));
    EXPECT_EQ(WindowInfo::frontWindow(listed)->frame, csd);
}

// Two programs' windows, one partly over the other: the one behind knows the part the one in front
// hides of it, and after it is raised the other way round.
TEST(WindowListX11, AWindowBehindAnotherKnowsWhatItHides)
{
    FixtureWindows first({u"--window"_s, u"name=editor,x=100,y=100,w=500,h=400,color=e0e0e0"_s});
    ASSERT_TRUE(first.isReady());
    FixtureWindows second({u"--window"_s, u"name=dialog,x=400,y=300,w=400,h=300,color=a0c0e0"_s});
    ASSERT_TRUE(second.isReady());
    const xcb_window_t editorId = first[u"editor"_s].id;
    const xcb_window_t dialogId = second[u"dialog"_s].id;

    auto screens = platform::makeQtScreens();
    LiveWindowListService service(platform::makeEwmhWindowServer(), screens);
    const auto displays = screens->displays();
    const auto frameOf = [&](xcb_window_t id) {
        return platform::globalRectFromNative(displays, QRectF(windowManagerFrame(id)));
    };
    const auto coveredOf = [](const QList<WindowInfo>& listed, const Rect& frame) {
        const auto window = std::ranges::find(listed, frame, &WindowInfo::frame);
        return window == listed.end() ? std::optional<QList<Rect>>() : std::optional(window->covered);
    };
    for (const auto& [raised, lowered] : {std::pair{dialogId, editorId}, std::pair{editorId, dialogId}}) {
        SCOPED_TRACE(raised == dialogId ? "the dialog in front" : "the editor raised");
        ASSERT_TRUE(run(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, QString::number(raised)}));
        // The window manager restacks and publishes its list a moment later: wait (bounded) for it.
        QList<WindowInfo> listed;
        Rect hidden;
        runUntil([&] {
            listed = service.windows();
            hidden = frameOf(raised).intersected(frameOf(lowered));
            return coveredOf(listed, frameOf(lowered)) == QList<Rect>{hidden}
            && coveredOf(listed, frameOf(raised)) == QList<Rect>{};
        });
        ASSERT_FALSE(hidden.isEmpty()) << "the two windows were put apart";
        EXPECT_EQ(coveredOf(listed, frameOf(lowered)), QList<Rect>{hidden});
        EXPECT_EQ(coveredOf(listed, frameOf(raised)), QList<Rect>{});
        const auto raisedAt = std::ranges::find(listed, frameOf(raised), &WindowInfo::frame);
        const auto loweredAt = std::ranges::find(listed, frameOf(lowered), &WindowInfo::frame);
        EXPECT_LT(raisedAt, loweredAt) << "front to back";
    }
}
