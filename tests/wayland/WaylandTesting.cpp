/*
 * Polls a condition while Qt events are handled, and takes screenshots through a child process's
 * standard output.
 */
#include "wayland/WaylandTesting.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

using namespace Qt::StringLiterals;

namespace korvane::testing {

bool waitFor(const std::function<bool()>& arrived)
{
    // 600 sleeps of 100 ms make a minute; time spent inside `arrived` adds to it.
    for (int i = 0; i < 600; ++i) {
        QCoreApplication::processEvents();
        if (arrived())
            return true;
        QThread::msleep(100);
    }
    // The loop ends on a sleep, so look once more.
    return arrived();
}

QImage grim()
{
    QProcess process;
    process.start(u"grim"_s, {u"-t"_s, u"ppm"_s, u"-"_s});
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        return {};
    return QImage::fromData(process.readAllStandardOutput(), "PPM").convertToFormat(QImage::Format_RGB32);
}

} // namespace korvane::testing
