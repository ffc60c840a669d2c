// The installed application's first launch: the guide opens, walks to its try-it page, a real run
// over its sample menu paints English in place and moves it to its last page, and closing it
// completes it, so the next launch opens nothing.

#include "e2e/InstalledApp.h"
#include "support/AsyncTesting.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace korvane::e2e {
namespace {

const QString guideTitle = u"Welcome to Korvane"_s;

QString xdotoolOutput(const QStringList& arguments)
{
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    process.waitForFinished(20000);
    return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

// The guide's window, when one is mapped.
std::optional<QString> guideWindow()
{
    const QString found = xdotoolOutput({u"search"_s, u"--onlyvisible"_s, u"--name"_s, guideTitle}).trimmed();
    if (found.isEmpty())
        return std::nullopt;
    return found.split(u'\n').first();
}

// Where the window's client area lies on the root window.
QRect clientArea(const QString& window)
{
    const QString text = xdotoolOutput({u"getwindowgeometry"_s, window});
    const auto position = QRegularExpression(u"Position: (\\d+),(\\d+)"_s).match(text);
    const auto size = QRegularExpression(u"Geometry: (\\d+)x(\\d+)"_s).match(text);
    if (!position.hasMatch() || !size.hasMatch())
        return {};
    return QRect(position.captured(1).toInt(), position.captured(2).toInt(), size.captured(1).toInt(),
                 size.captured(2).toInt());
}

bool settingsSay(InstalledApp& app, const QString& line)
{
    return testing::runUntil(
        [&] {
            app.output();
            return app.settings().contains(line);
        },
        30s);
}

TEST(Onboarding, AFirstLaunchWalksToARealTranslationAndClosingCompletesTheGuide)
{
    InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    ASSERT_TRUE(app.start(InstalledApp::Launch::firstLaunch));

    std::optional<QString> window;
    ASSERT_TRUE(testing::runUntil(
        [&] {
            app.output();
            window = guideWindow();
            return window.has_value();
        },
        60s))
        << "the guide never opened: " << app.output().toStdString();
    ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, *window}));

    // Welcome → permission (allowed on X11) → language → try it.
    for (const QString& page : {u"onboardingPage=1"_s, u"onboardingPage=2"_s, u"onboardingPage=3"_s}) {
        ASSERT_TRUE(xdotool({u"key"_s, u"--window"_s, *window, u"Return"_s}));
        ASSERT_TRUE(settingsSay(app, page)) << page.toStdString() << "\n" << app.settings().toStdString();
    }

    // The sample menu: the picture at the top of the page, 24 pt in and 36 pt down, 552 × 190.
    const QRect client = clientArea(*window);
    ASSERT_FALSE(client.isEmpty());
    const QRect menu(client.topLeft() + QPoint(24, 36), QSize(552, 190));
    const auto recognizer = platform::makeTesseractRecognizer();
    const QRect dishes = menu.adjusted(20, 40, -20, -30);
    const QString spanish = read(*recognizer, grab(dishes));
    ASSERT_GE(countWords(spanish, {u"sopa"_s, u"paella"_s, u"merluza"_s, u"tarta"_s}), 2) << spanish.toStdString();

    ASSERT_TRUE(app.openSelection(menu.topLeft() + QPoint(6, 6), grab(QRect(menu.topLeft() + QPoint(6, 6), QSize(1, 1))).pixelColor(0, 0)))
        << "the selection overlay never came up";
    ASSERT_TRUE(drag(menu.topLeft() + QPoint(8, 8), menu.bottomRight() - QPoint(8, 8)));

    QString translated;
    const bool english = testing::runUntil(
        [&] {
            translated = read(*recognizer, grab(dishes));
            return countWords(translated, {u"soup"_s, u"garlic"_s, u"chicken"_s, u"rabbit"_s, u"cheese"_s,
                                           u"hake"_s, u"vegetables"_s, u"cake"_s}) >= 2;
        },
        90s);
    EXPECT_TRUE(english) << "last read: " << translated.toStdString() << "\n" << app.output().toStdString();
    // The run's success moved the guide to its last page.
    EXPECT_TRUE(settingsSay(app, u"onboardingPage=4"_s)) << app.settings().toStdString();

    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    // Closed with the window manager's close: the guide counts as completed.
    ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, *window}));
    ASSERT_TRUE(xdotool({u"key"_s, u"--window"_s, *window, u"alt+F4"_s}));
    EXPECT_TRUE(settingsSay(app, u"hasCompletedOnboarding=true"_s)) << app.settings().toStdString();
    EXPECT_TRUE(testing::runUntil([] { return !guideWindow(); }, 20s));
    EXPECT_TRUE(app.isRunning()) << "the application ended by itself";

    // The next launch, on the same settings, opens no guide: once the app takes its shortcut it has
    // finished starting up.
    app.process()->kill();
    app.process()->waitForFinished(20000);
    ASSERT_TRUE(app.start(InstalledApp::Launch::firstLaunch));
    const QPoint probe(40, 40);
    ASSERT_TRUE(app.openSelection(probe, grab(QRect(probe, QSize(1, 1))).pixelColor(0, 0)));
    EXPECT_FALSE(guideWindow().has_value());
    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
}

} // namespace
} // namespace korvane::e2e
