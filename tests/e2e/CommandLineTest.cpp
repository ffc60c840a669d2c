// The commands a user binds in the desktop's keyboard settings where Korvane cannot take keys
// itself: `korvane --translate-region` started again reaches the running copy, which opens the
// selection, and leaves; with no copy running it starts one that opens it. A plain start again opens
// the settings, and --quit ends the running copy.

#include "e2e/InstalledApp.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace korvane::e2e {
namespace {

// Whether the selection's dimming has come over `probe` (`dimmed`) or gone from it, waiting up to a
// minute.
bool selectionShows(InstalledApp& app, QPoint probe, bool dimmed = true)
{
    return testing::runUntil(
        [&] {
            app.output();
            const QImage pixel = grab(QRect(probe, QSize(1, 1)));
            return !pixel.isNull() && near(pixel.pixelColor(0, 0), textBackground, 2) != dimmed;
        },
        60s);
}

TEST(CommandLine, TranslateRegionOpensTheSelectionInTheRunningCopyOrInANewOne)
{
    InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    ASSERT_TRUE(app.writeSettings("[General]\ntargetLanguage=es\n"));
    TextWindow window(QRect(120, 160, 1000, 260), textBackground, englishParagraphs);
    ASSERT_TRUE(window.isReady()) << window.error().toStdString();
    const QPoint probe = window.client().topLeft() + QPoint(4, 4);

    // No copy runs: the command starts one, which opens the selection once it has started.
    ASSERT_TRUE(app.start(InstalledApp::Launch::onboardingCompleted, {u"--translate-region"_s}));
    ASSERT_TRUE(selectionShows(app, probe)) << app.output().toStdString();
    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    ASSERT_TRUE(selectionShows(app, probe, false)) << app.output().toStdString();
    ASSERT_TRUE(app.waitUntilAnswering()) << app.output().toStdString();

    // The copy runs: a second start hands it the run and leaves at once, quietly.
    QString printed;
    EXPECT_EQ(app.launchAgain({u"--translate-region"_s}, &printed), 0) << printed.toStdString();
    EXPECT_FALSE(printed.contains(u"Korvane"_s)) << printed.toStdString();
    ASSERT_TRUE(selectionShows(app, probe)) << app.output().toStdString();
    EXPECT_TRUE(app.isRunning());
    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    ASSERT_TRUE(selectionShows(app, probe, false)) << app.output().toStdString();

    // A command line it does not know is refused before anything runs.
    EXPECT_EQ(app.launchAgain({u"--translate-everything"_s}, &printed), 2);
    EXPECT_TRUE(printed.contains(u"Unknown option 'translate-everything'"_s)) << printed.toStdString();
    EXPECT_EQ(app.launchAgain({u"--translate-region"_s, u"--translate-again"_s}, &printed), 2);
    EXPECT_TRUE(printed.contains(u"Give only one command"_s)) << printed.toStdString();
    EXPECT_TRUE(app.isRunning());

    // Started again without a command, Korvane opens the running copy's settings (the way in where
    // the desktop shows no tray); --quit ends that copy.
    EXPECT_EQ(app.launchAgain({}, &printed), 0) << printed.toStdString();
    EXPECT_TRUE(testing::runUntil([] { return !visibleWindows(u"Korvane Settings"_s).isEmpty(); }, 60s))
        << app.output().toStdString();
    EXPECT_EQ(app.launchAgain({u"--quit"_s}, &printed), 0) << printed.toStdString();
    EXPECT_TRUE(testing::runUntil([&app] { return !app.isRunning(); }, 60s)) << app.output().toStdString();
}

} // namespace
} // namespace korvane::e2e
