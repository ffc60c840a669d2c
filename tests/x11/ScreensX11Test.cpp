#include "support/QtPrinting.h"
#include "platform/Screens.h"

#include "platform/x11/XcbSupport.h"
#include "support/AsyncTesting.h"
#include "x11/XTesting.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

std::uint32_t atomOf(const QString& name)
{
    platform::xcb::Connection x;
    const QByteArray utf8 = name.toUtf8();
    const char* names[] = {utf8.constData()};
    return platform::xcb::internAtoms(x.get(), names).front();
}

} // namespace

// The primary on the right at root (800, 0) and a taller display on its left: frames in global
// points from the primary's bottom-left corner, identifiers from RandR, and the pointer.
TEST(ScreensX11, ArrangesDisplaysAroundAPrimaryAwayFromTheRootOrigin)
{
    auto screens = platform::makeQtScreens();
    int changes = 0;
    QObject::connect(screens.get(), &platform::Screens::displayConfigurationChanged, [&] { ++changes; });
    TwoMonitors monitors(u"800/211x1000/265+0+0"_s, u"800/211x600/160+800+0"_s);
    ASSERT_TRUE(monitors.ok());
    ASSERT_TRUE(runUntil([&] {
        const auto all = screens->displays();
        return all.size() == 2 && all[0].name == u"right"_s && all[1].name == u"left"_s;
    }));
    // The change is told on a later turn of the event loop than the one that shows it.
    EXPECT_TRUE(runUntil([&] { return changes >= 1; }));

    const double k = testScaleFactor();
    const auto displays = screens->displays();
    EXPECT_EQ(displays[0].id, atomOf(u"right"_s));
    EXPECT_EQ(displays[1].id, atomOf(u"left"_s));
    EXPECT_EQ(displays[0].nativeGeometry, QRect(800, 0, 800, 600));
    EXPECT_EQ(displays[0].scale, k);
    EXPECT_EQ(displays[0].frame, Rect(0, 0, 800 / k, 600 / k));
    EXPECT_EQ(displays[1].frame, Rect(-800 / k, (600 - 1000) / k, 800 / k, 1000 / k));

    const struct
    {
        int x, y;
        std::uint32_t display;
        Point global;
    } pointers[] = {
        {800, 0, displays[0].id, {0, 600 / k}},          // the primary's top-left pixel
        {799, 0, displays[1].id, {-1 / k, 600 / k}},     // just left of the shared edge
        {1599, 599, displays[0].id, {799 / k, 1 / k}},   // the primary's last pixel
        {10, 999, displays[1].id, {-790 / k, -399 / k}}, // below the primary, on the left display
    };
    for (const auto& p : pointers) {
        ASSERT_TRUE(run(u"xdotool"_s, {u"mousemove"_s, QString::number(p.x), QString::number(p.y)}));
        EXPECT_EQ(screens->pointerLocation(), p.global) << p.x << "," << p.y;
        EXPECT_EQ(screens->pointerDisplayID(), p.display) << p.x << "," << p.y;
    }
    EXPECT_EQ(screens->displayID(displays[1].screen), displays[1].id);
}
