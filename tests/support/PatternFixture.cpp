/*
 * Runs the pattern program as a child process and recognises its picture in a screenshot. Both
 * rest on polling: waitForArrival() handles Qt events between checks, and the process's
 * constructor uses it to block until the child reports that it is ready.
 */
#include "support/PatternFixture.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QThread>

using namespace Qt::StringLiterals;

namespace korvane::testing {

bool waitForArrival(const std::function<bool()>& arrived)
{
    // 600 rounds with 100 ms of sleep make about a minute, plus the time the checks take.
    for (int i = 0; i < 600; ++i) {
        QCoreApplication::processEvents();
        if (arrived())
            return true;
        QThread::msleep(100);
    }
    return arrived();
}

bool showsPattern(const QImage& screen)
{
    if (screen.isNull())
        return false;
    const int w = screen.width();
    const int h = screen.height();
    // One pixel inside each quarter, away from the borders: on 800 x 600 these are (100, 75),
    // (700, 75), (100, 525) and (700, 525).
    return screen.pixel(w / 8, h / 8) == qRgb(0xd0, 0x30, 0x20)
        && screen.pixel(w - w / 8, h / 8) == qRgb(0x20, 0xa0, 0x40)
        && screen.pixel(w / 8, h - h / 8) == qRgb(0x20, 0x50, 0xd0)
        && screen.pixel(w - w / 8, h - h / 8) == qRgb(0xf0, 0xe0, 0xa0);
}

PatternProcess::PatternProcess(const QString& program, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"wayland"_s);
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, arguments);
    ready_ = waitForArrival([this] {
        // A zero timeout takes in output that has arrived without blocking the polling loop.
        process_.waitForReadyRead(0);
        return process_.canReadLine() && process_.readLine().trimmed() == "ready";
    });
}

PatternProcess::~PatternProcess()
{
    process_.kill();
    process_.waitForFinished();
}

} // namespace korvane::testing
