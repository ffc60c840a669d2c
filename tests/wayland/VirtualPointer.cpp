/*
 * Drives a pointer tool through its standard input, one command a line, and waits for its answer
 * before sending the next, so steps of a drag cannot overtake each other.
 */
#include "wayland/VirtualPointer.h"

#include "support/PatternFixture.h"

using namespace Qt::StringLiterals;

namespace korvane::testing {

VirtualPointer::VirtualPointer(const QString& tool)
{
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(tool, QStringList());
    ready_ = answered();
}

bool VirtualPointer::command(const QString& line)
{
    process_->write((line + u'\n').toUtf8());
    return answered();
}

bool VirtualPointer::drag(QPoint from, QPoint to, QSize layout)
{
    const auto move = [&](QPoint p) {
        return command(u"move %1 %2 %3 %4"_s.arg(p.x()).arg(p.y()).arg(layout.width()).arg(layout.height()));
    };
    bool done = move(from) && command(u"press"_s);
    // Eight even steps, the last exactly on the target: from (0, 0) to (80, 40) each moves by (10,
    // 5).
    for (int step = 1; done && step <= 8; ++step)
        done = move(from + (to - from) * step / 8);
    return done && command(u"release"_s);
}

bool VirtualPointer::answered()
{
    return waitForArrival([this] {
               process_->waitForReadyRead(0);
               // A tool that has ended also ends the wait, and the state check afterwards turns
               // that into false.
               if (!process_->canReadLine())
                   return process_->state() == QProcess::NotRunning;
               const QByteArray line = process_->readLine().trimmed();
               return line == "ready" || line == "ok";
           })
        && process_->state() == QProcess::Running;
}

} // namespace korvane::testing
