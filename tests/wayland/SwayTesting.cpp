/*
 * Runs grim and swaymsg as child processes to read and set the headless output, and checks a
 * grabber's image against grim's. A change of output is asked for once and then polled for, first
 * in Qt and then in the screenshot, so a pattern must already be on screen when a setup is
 * applied.
 */
#include "SwayTesting.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace korvane::testing {

QImage grim(const QString& output)
{
    QProcess process;
    QStringList arguments{u"-t"_s, u"ppm"_s};
    if (!output.isEmpty())
        arguments << u"-o"_s << output;
    process.start(u"grim"_s, arguments << u"-"_s);
    // A grim that cannot start, takes over a minute or exits with an error gives a null image,
    // which the polling callers take as "not yet".
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        return {};
    return QImage::fromData(process.readAllStandardOutput(), "PPM").convertToFormat(QImage::Format_RGB32);
}

bool swaymsg(const QStringList& arguments)
{
    QProcess process;
    process.start(u"swaymsg"_s, arguments);
    return process.waitForFinished(60'000) && process.exitCode() == 0;
}

Pattern::Pattern(Painting painting)
    : PatternProcess(QString::fromUtf8(KORVANE_FIXTURE_PATTERN),
                     painting == Painting::repeatedly ? QStringList{u"--repaint"_s} : QStringList())
{}

const std::vector<OutputSetup> outputSetups = {
    {"a 1280 × 800 output", 1, "normal", QSize(1280, 800)},
    {"the same output at scale 2", 2, "normal", QSize(1280, 800)},
    {"the same output turned a quarter", 1, "90", QSize(800, 1280)},
    {"the same output mirrored and turned three quarters", 1, "flipped-270", QSize(800, 1280)},
};

bool applyOutputSetup(const OutputSetup& setup)
{
    if (!swaymsg({u"output"_s, u"HEADLESS-1"_s, u"scale"_s, QString::number(setup.scale), u"transform"_s,
                  QString::fromUtf8(setup.transform)}))
        return false;
    // Qt reports the screen in points: 1280 × 800 pixels at scale 2 is 640 × 400.
    const QSize points = setup.pixels / setup.scale;
    return waitForArrival([&] {
               const QScreen* screen = QGuiApplication::primaryScreen();
               return screen && screen->devicePixelRatio() == setup.scale && screen->geometry().size() == points;
           })
        && waitForArrival([&] {
               // Qt knowing the new geometry does not mean the pattern has been redrawn for it, so
               // the screenshot is waited for separately.
               const QImage shown = grim();
               return shown.size() == setup.pixels && showsPattern(shown);
           });
}

bool resetOutput()
{
    return swaymsg({u"output"_s, u"HEADLESS-1"_s, u"scale"_s, u"1"_s, u"transform"_s, u"normal"_s});
}

std::vector<GrabArea> grabAreas(QSize pixels)
{
    // On 1280 × 800 the second area is 640 × 400 at (320, 200), around the centre; the third
    // starts at (-50, 700), with 50 columns and 100 rows off the display.
    return {
        {"the whole display", QRect(QPoint(0, 0), pixels)},
        {"a part across all four quarters",
         QRect(QPoint(0, 0), pixels / 2).translated(pixels.width() / 4, pixels.height() / 4)},
        {"an area reaching past the display", QRect(QPoint(-50, pixels.height() - 100), QSize(200, 200))},
    };
}

void expectReadsAsShown(platform::ScreenGrabber& grabber, QRect native)
{
    std::expected<QImage, platform::ScreenGrabError> read;
    QImage shown;
    // Only a changing or unreadable screen causes another try: a grab that fails between two equal
    // screenshots ends the wait and is reported below.
    ASSERT_TRUE(waitForArrival([&] {
        const QImage before = grim();
        read = grabber.grab(native);
        shown = grim();
        return !before.isNull() && before == shown;
    }));
    ASSERT_TRUE(read.has_value()) << read.error().description.toStdString();
    EXPECT_EQ(read->format(), QImage::Format_RGB32);
    ASSERT_EQ(read->size(), native.size());
    QImage expected(native.size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    // For the area at (-50, 700) on 1280 × 800, screen columns 0 to 149 land in columns 50 to 199
    // of the expected image, and the rest stays black.
    const QRect onScreen = native.intersected(shown.rect());
    for (int y = onScreen.top(); y <= onScreen.bottom(); ++y)
        for (int x = onScreen.left(); x <= onScreen.right(); ++x)
            expected.setPixel(x - native.x(), y - native.y(), shown.pixel(x, y));
    EXPECT_TRUE(*read == expected);
}

} // namespace korvane::testing
