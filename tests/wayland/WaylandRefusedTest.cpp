// A Wayland desktop that gives Korvane no way to read the screen, as a user meets it: the installed
// application under the headless weston of tests/wayland/under-weston.sh (no wlroots screen copy, no
// portal, no KWin), asked for a run by the command a user binds. The screen is read back with
// weston-screenshooter.

#include "e2e/InstalledApp.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

// weston's screen, through its own screenshot client (weston runs with --debug for it).
QImage westonScreen()
{
    QTemporaryDir folder;
    QProcess shooter;
    shooter.setWorkingDirectory(folder.path());
    shooter.start(u"weston-screenshooter"_s, QStringList());
    if (!shooter.waitForFinished(60'000) || shooter.exitCode() != 0)
        return {};
    const QStringList shots = QDir(folder.path()).entryList({u"*.png"_s}, QDir::Files);
    return shots.isEmpty() ? QImage() : QImage(QDir(folder.path()).filePath(shots.first()));
}

} // namespace

TEST(WaylandRefused, ARunShowsThePermissionWindowInTheDesktopsOwnWords)
{
    e2e::InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    ASSERT_FALSE(app.program().isEmpty());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilAnswering()) << app.output().toStdString();
    ASSERT_EQ(app.launchAgain({u"--translate-region"_s}), 0);

    // Each look reads the whole screen: a few tries a minute, for at most three minutes.
    const auto recognizer = platform::makeTesseractRecognizer();
    QString shown;
    QDeadlineTimer patience(std::chrono::minutes(3));
    const auto says = [&] {
        return shown.contains(u"read the screen on weston"_s) && shown.contains(u"x11 session"_s);
    };
    while (!says() && !patience.hasExpired()) {
        QCoreApplication::processEvents();
        shown = e2e::read(*recognizer, westonScreen());
    }
    EXPECT_TRUE(says()) << shown.toStdString() << "\n" << app.output().toStdString();
    EXPECT_TRUE(app.output().contains(u"Screen Recording access not granted"_s)) << app.output().toStdString();
}
