// The installed application's first launch: the guide opens and follows its buttons, and closing it
// with the window manager completes it.

#include "e2e/InstalledApp.h"
#include "support/AsyncTesting.h"

#include <QProcess>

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

bool settingsSay(InstalledApp& app, const QString& line)
{
    return testing::runUntil(
        [&] {
            app.output();
            return app.settings().contains(line);
        },
        30s);
}

// Starts the app fresh and waits for its guide; the guide's window, activated.
std::optional<QString> startFresh(InstalledApp& app)
{
    if (!app.start(InstalledApp::Launch::firstLaunch))
        return std::nullopt;
    std::optional<QString> window;
    testing::runUntil(
        [&] {
            app.output();
            window = guideWindow();
            return window.has_value();
        },
        60s);
    if (window)
        xdotool({u"windowactivate"_s, u"--sync"_s, *window});
    return window;
}

TEST(Onboarding, AFirstLaunchShowsTheGuideAndClosingItCompletesIt)
{
    InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    const std::optional<QString> window = startFresh(app);
    ASSERT_TRUE(window) << "the guide never opened: " << app.output().toStdString();
    ASSERT_TRUE(xdotool({u"key"_s, u"--window"_s, *window, u"Return"_s}));
    ASSERT_TRUE(settingsSay(app, u"onboardingPage=1"_s)) << app.settings().toStdString();

    // Closed with the window manager's close: the guide counts as completed.
    ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, *window}));
    ASSERT_TRUE(xdotool({u"key"_s, u"alt+F4"_s}));
    EXPECT_TRUE(settingsSay(app, u"hasCompletedOnboarding=true"_s)) << app.settings().toStdString();
    EXPECT_TRUE(testing::runUntil([] { return !guideWindow(); }, 20s));
    EXPECT_TRUE(app.isRunning()) << "the application ended by itself";
}

} // namespace
} // namespace korvane::e2e
