#include "support/QtPrinting.h"

#include "support/AsyncTesting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using korvane::testing::runUntil;
using namespace Qt::StringLiterals;

namespace {

// An X server of the test's own, on the first free display from :140 on.
struct OwnDisplay
{
    QProcess server;
    QString name;
    qint64 pid = 0;

    bool start()
    {
        for (int number = 140; number < 180; ++number) {
            if (QFileInfo::exists(u"/tmp/.X11-unix/X%1"_s.arg(number))
                || QFileInfo::exists(u"/tmp/.X%1-lock"_s.arg(number)))
                continue;
            server.start(u"Xvfb"_s,
                         {u":%1"_s.arg(number), u"-screen"_s, u"0"_s, u"1280x1024x24"_s, u"-nolisten"_s, u"tcp"_s});
            if (!server.waitForStarted())
                return false;
            const QString socket = u"/tmp/.X11-unix/X%1"_s.arg(number);
            if (runUntil([&] { return QFileInfo::exists(socket) || server.state() == QProcess::NotRunning; },
                         std::chrono::seconds(60))
                && server.state() == QProcess::Running) {
                name = u":%1"_s.arg(number);
                pid = server.processId();
                return true;
            }
            server.waitForFinished();
        }
        return false;
    }

    ~OwnDisplay()
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished();
        }
        // A killed server leaves its lock and socket behind, which would keep the number taken
        // for every later run on this machine. Only ours: another server may have the number now.
        QFile lock(u"/tmp/.X%1-lock"_s.arg(name.mid(1)));
        if (!name.isEmpty() && lock.open(QIODevice::ReadOnly) && lock.readAll().trimmed().toLongLong() == pid) {
            lock.remove();
            QFile::remove(u"/tmp/.X11-unix/X%1"_s.arg(name.mid(1)));
        }
    }
};

} // namespace

// Qt ends the process with exit() when its X11 connection breaks. Done while the recogniser reads
// on its threads, that exit destroyed the static objects they were using, and the process crashed
// on its way out.
TEST(DisplayEndsWhileReading, TheProcessLeavesWithQtsMessageAndNoCrash)
{
    if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        OwnDisplay display;
        ASSERT_TRUE(display.start());

        QProcess reader;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"DISPLAY"_s, display.name);
        // A process that exit() ends in the middle of its work leaves its objects behind by design:
        // leaks are not this test's question. Without strict string checks: libxkbcommon-x11 hands
        // strndup() names that end without a NUL.
        environment.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0:abort_on_error=0:detect_stack_use_after_return=1"_s);
        reader.setProcessEnvironment(environment);
        reader.start(QStringLiteral(KORVANE_FIXTURE_READER), {});
        ASSERT_TRUE(reader.waitForStarted());
        QByteArray output;
        ASSERT_TRUE(runUntil(
            [&] {
                output += reader.readAllStandardOutput();
                return output.contains("reading\n") || reader.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(120)));
        ASSERT_EQ(reader.state(), QProcess::Running) << reader.readAllStandardError().toStdString();

        // The display goes while the page is being read (it takes seconds).
        display.server.kill();
        ASSERT_TRUE(reader.waitForFinished(120'000));
        const QString errors = QString::fromLocal8Bit(reader.readAllStandardError());
        output += reader.readAllStandardOutput();
        EXPECT_EQ(reader.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(reader.exitCode(), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains(u"The X11 connection broke"_s)) << errors.toStdString();
        EXPECT_FALSE(errors.contains(u"Sanitizer"_s) || errors.contains(u"runtime error"_s)) << errors.toStdString();
        // It was reading when it ended, not between two readings.
        EXPECT_FALSE(output.contains("read\n")) << output.toStdString();
    }
}
