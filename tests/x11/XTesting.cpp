/*
 * Gives the X11 tests their surroundings and reads the results back: it sets Qt's environment
 * before main, runs helper programs, splits the screen into monitors, and asks the X server
 * directly for window frames and pixels. The two classes change the display in their constructors
 * and undo it in their destructors, so scope decides how long a change lasts. Frames and grabs are
 * in root pixels, and tests divide by testScaleFactor() to compare them with Qt's points.
 */
#include "x11/XTesting.h"

#include "platform/x11/XcbSupport.h"
#include "support/AsyncTesting.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace korvane::testing {

namespace {

// Before main() makes the application: Qt on the X display (when there is one; listing the tests
// at build time has none) at this executable's scale.
const bool environmentSet = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_SCALE_FACTOR", KORVANE_TEST_SCALE_FACTOR);
    // The value carries nothing; initialising a namespace-scope constant is what runs this code
    // before main.
    return true;
}();

} // namespace

double testScaleFactor()
{
    return std::atof(KORVANE_TEST_SCALE_FACTOR);
}

FixtureWindows::FixtureWindows(const QStringList& arguments)
{
    // The program's errors go straight to the test's own, keeping them out of the output parsed
    // below.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(KORVANE_FIXTURE_WINDOWS), arguments);
    QByteArray output;
    const bool done = runUntil([&] {
        // Output can arrive in pieces, "rea" and then "dy\n", so it is gathered before the search.
        // An early exit also ends the wait.
        output += process_.readAllStandardOutput();
        return output.contains("ready\n") || process_.state() == QProcess::NotRunning;
    });
    ready_ = done && output.contains("ready\n");
    EXPECT_TRUE(ready_) << "the fixture windows did not come up: " << output.toStdString();
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        // Window lines have six fields: "a1 1e00003 100 120 400 300" gives id 0x1e00003 and a
        // 400×300 client area at (100, 120). Others, such as "ready", are skipped.
        if (f.size() != 6)
            continue;
        windows_.insert(
            QString::fromUtf8(f[0]),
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
    // This wait does not run the application's event loop, so callers follow with runUntil to see
    // the effects. A program that prints nothing still succeeds, with an empty string.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

TwoMonitors::TwoMonitors(const QString& left, const QString& right)
{
    // The "*" marks the primary and is not part of the name, so the destructor deletes plain
    // "right".
    ok_ = run(QStringLiteral("xrandr"),
              {QStringLiteral("--setmonitor"), QStringLiteral("left"), left, QStringLiteral("screen")})
        && run(QStringLiteral("xrandr"),
               {QStringLiteral("--setmonitor"), QStringLiteral("*right"), right, QStringLiteral("none")});
}

TwoMonitors::~TwoMonitors()
{
    run(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("right")});
    run(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("left")});
    // Qt learns of the change through events; waiting keeps a later test from starting with two
    // screens.
    runUntil([] { return QGuiApplication::screens().size() == 1; });
}

QRect windowManagerFrame(xcb_window_t client)
{
    platform::xcb::Connection x;
    xcb_window_t window = client;
    while (true) {
        platform::xcb::Owned<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr));
        // A window that was never reparented stops here at once and is its own frame.
        if (!tree || tree->parent == x.root() || tree->parent == XCB_NONE)
            break;
        window = tree->parent;
    }
    platform::xcb::Owned<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), window), nullptr));
    if (!g)
        return {};
    // X sizes leave the border out: 400×300 with a 1-pixel border gives 402×302.
    return QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
}

QImage grabRoot()
{
    platform::xcb::Connection x;
    if (!x.isOpen())
        return {};
    const int width = x.screen()->width_in_pixels;
    const int height = x.screen()->height_in_pixels;
    platform::xcb::Owned<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(x.get(),
                            xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), 0, 0, std::uint16_t(width),
                                          std::uint16_t(height), ~0u),
                            nullptr));
    const auto rowBytes = std::size_t(width) * 4;
    // Accepts only four bytes per pixel without padding: 800×600 must be 1,920,000 bytes.
    if (!reply || std::size_t(xcb_get_image_data_length(reply.get())) != rowBytes * std::size_t(height))
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    const std::uint8_t* data = xcb_get_image_data(reply.get());
    for (int row = 0; row < height; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        std::memcpy(line, data + rowBytes * std::size_t(row), rowBytes);
        // Format_RGB32 expects 0xff in the top byte, which the server need not fill: 0x00ff00ff
        // becomes 0xffff00ff.
        for (int column = 0; column < width; ++column)
            line[column] |= 0xff000000u;
    }
    return image;
}

bool allPixels(const QImage& image, const QRect& rect, QColor color)
{
    // QRect's bottom and right are inclusive, hence <=. An empty rectangle gives true.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixelColor(x, y) != color)
                return false;
    return true;
}

qsizetype countPixels(const QImage& image, QColor color)
{
    // A null image has no rows and counts zero.
    qsizetype count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == color;
    return count;
}

} // namespace korvane::testing
