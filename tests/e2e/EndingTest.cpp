// How the installed application ends when it is told to from outside: the session sends SIGTERM at
// logout, a terminal's Ctrl+C sends SIGINT. Either quits as the tray's Quit does, so the services
// end their own way and the Apertium processes the app ran end with it, not after it.

#include "e2e/InstalledApp.h"
#include "support/AsyncTesting.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>

#include <signal.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace korvane::e2e {
namespace {

struct ProcessEntry
{
    qint64 parent = 0;
    char state = '?';
    QString command; // the program's name and arguments
};

// Every process on the machine, from /proc.
std::map<qint64, ProcessEntry> processes()
{
    std::map<qint64, ProcessEntry> found;
    for (const QString& name : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid …": the name may hold spaces and parentheses.
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (close < 0 || fields.size() < 2)
            continue;
        QFile commandLine(u"/proc/%1/cmdline"_s.arg(pid));
        commandLine.open(QIODevice::ReadOnly);
        found[pid] = {fields[1].toLongLong(), fields[0].isEmpty() ? '?' : fields[0].at(0),
                      QString::fromLocal8Bit(commandLine.readAll().replace('\0', ' '))};
    }
    return found;
}

// The processes that descend from `root`, by id.
std::map<qint64, ProcessEntry> descendants(qint64 root)
{
    const auto all = processes();
    std::map<qint64, ProcessEntry> found;
    for (const auto& [pid, entry] : all) {
        for (qint64 up = entry.parent; up > 1;) {
            if (up == root) {
                found[pid] = entry;
                break;
            }
            const auto parent = all.find(up);
            up = parent == all.end() ? 0 : parent->second.parent;
        }
    }
    return found;
}

bool isApertium(const ProcessEntry& entry)
{
    return entry.command.contains(u"apertium"_s) || entry.command.contains(u"lt-proc"_s)
        || entry.command.contains(u"cg-proc"_s);
}

TEST(Ending, SigtermAndSigintQuitAsTheTrayDoesAndLeaveNoApertiumBehind)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        InstalledApp app;
        if (!app.skipReason().isEmpty())
            GTEST_SKIP() << app.skipReason().toStdString();
        ASSERT_TRUE(app.writeSettings("[General]\ntargetLanguage=en\n"));
        TextWindow window(QRect(120, 120, 1000, 260), textBackground, englishParagraphs);
        ASSERT_TRUE(window.isReady()) << window.error().toStdString();

        ASSERT_TRUE(app.start());
        const qint64 pid = app.process()->processId();
        // Opening a selection warms the translator up: its Apertium pipeline starts.
        const QPoint probe = window.client().topLeft() + QPoint(4, 4);
        ASSERT_TRUE(app.openSelection(probe, textBackground)) << "the selection overlay never came up";
        std::map<qint64, ProcessEntry> children;
        const bool apertiumRuns = testing::runUntil(
            [&] {
                app.output();
                children = descendants(pid);
                return std::ranges::any_of(children, [](const auto& child) { return isApertium(child.second); });
            },
            120s);
        ASSERT_TRUE(apertiumRuns) << app.output().toStdString();

        ASSERT_EQ(::kill(pid_t(pid), signal), 0);
        ASSERT_TRUE(app.process()->waitForFinished(60000)) << "it did not quit";
        EXPECT_EQ(app.process()->exitStatus(), QProcess::NormalExit) << app.output().toStdString();
        EXPECT_EQ(app.process()->exitCode(), 0) << app.output().toStdString();

        // Gone with it, not seconds later: nothing it started still runs (a process that has ended
        // and waits only to be reaped counts as gone).
        const auto left = processes();
        for (const auto& [child, entry] : children) {
            const auto now = left.find(child);
            const bool running = now != left.end() && now->second.state != 'Z' && now->second.state != 'X'
                && now->second.command == entry.command;
            EXPECT_FALSE(running) << child << " " << entry.command.toStdString();
        }
    }
}

// Quitting does not wait for the warm-up at launch, which loads the recogniser's models off the
// main thread (seconds on a busy machine): here it is held for good, and SIGTERM still ends the app
// with status 0.
TEST(Ending, SigtermDuringTheWarmUpAtLaunchDoesNotWaitForIt)
{
    InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    app.setEnvironment(u"KORVANE_TEST_HOLD_WARM_UP"_s, u"1"_s);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(testing::runUntil(
        [&] { return app.output().contains(u"Warm-up held until the process ends"_s) || !app.isRunning(); }, 120s))
        << app.output().toStdString();
    ASSERT_TRUE(app.isRunning()) << app.output().toStdString();

    ASSERT_EQ(::kill(pid_t(app.process()->processId()), SIGTERM), 0);
    ASSERT_TRUE(app.process()->waitForFinished(60000)) << "it waited for the warm-up";
    EXPECT_EQ(app.process()->exitStatus(), QProcess::NormalExit) << app.output().toStdString();
    EXPECT_EQ(app.process()->exitCode(), 0) << app.output().toStdString();
    // It let go of its lock on the way.
    EXPECT_FALSE(QFile::exists(QDir(app.homeFolder()).filePath(u"run/" KORVANE_APP_ID ".lock"_s)));
}

} // namespace
} // namespace korvane::e2e
