#include "x11/XTesting.h"

#include "platform/xcb_support.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvane::testing {

namespace {

// Before main() makes the application: Qt on the X display (when there is one; listing the tests
// at build time has none) at this executable's scale.
const bool environmentSet = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_SCALE_FACTOR", KORVANE_TEST_SCALE_FACTOR);
    return true;
}();

} // namespace

double testScaleFactor()
{
    return std::atof(KORVANE_TEST_SCALE_FACTOR);
}

FixtureWindows::FixtureWindows(const QStringList& arguments)
{
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(KORVANE_FIXTURE_WINDOWS), arguments);
    QByteArray output;
    const bool done = runUntil([&] {
        output += process_.readAllStandardOutput();
        return output.contains("ready\n") || process_.state() == QProcess::NotRunning;
    });
    ready_ = done && output.contains("ready\n");
    EXPECT_TRUE(ready_) << "the fixture windows did not come up: " << output.toStdString();
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 6)
            continue;
        windows_.insert(QString::fromUtf8(f[0]),
                        {xcb_window_t(f[1].toUInt(nullptr, 16)), QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt())});
    }
}

FixtureWindows::~FixtureWindows()
{
    process_.kill();
    process_.waitForFinished();
}

std::optional<QString> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

QRect windowManagerFrame(xcb_window_t client)
{
    platform::xcb::Connection x;
    xcb_window_t window = client;
    while (true) {
        platform::xcb::Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr));
        if (!tree || tree->parent == x.root() || tree->parent == XCB_NONE)
            break;
        window = tree->parent;
    }
    platform::xcb::Owned<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), window), nullptr));
    if (!g)
        return {};
    return QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
}

bool allPixels(const QImage& image, const QRect& rect, QColor color)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixelColor(x, y) != color)
                return false;
    return true;
}

qsizetype countPixels(const QImage& image, QColor color)
{
    qsizetype count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == color;
    return count;
}

} // namespace korvane::testing
