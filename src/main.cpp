#include "app/AppDelegate.h"
#include "app/ApplicationIcon.h"
#include "platform/bundle.h"
#include "platform/window_server.h"

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Standard error, read from a terminal or in the journal.
void report(const QString& problem)
{
    std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char* argv[])
{
    if (const auto problem = korvane::platform::displayStartProblem()) {
        report(*problem);
        return 1;
    }
    QApplication application(argc, argv);
    const QString identifier = korvane::platform::Bundle::main().bundleIdentifier();
    QApplication::setApplicationName(u"Korvane"_s);
    QApplication::setDesktopFileName(identifier);
    QApplication::setWindowIcon(korvane::applicationIcon());
    // A tray application: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // One copy at a time, so two never grab the same global keys; a second start leaves quietly. A
    // start right after Quit waits for the quitting copy to finish instead of leaving with it.
    const auto lock = korvane::AppDelegate::acquireSingleInstanceLock(
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), identifier, std::chrono::seconds(5));
    if (!lock.lock && lock.problem.isEmpty())
        return 0;
    if (!lock.lock) {
        report(lock.problem);
        QMessageBox::critical(nullptr, u"Korvane"_s, lock.problem);
        return 1;
    }

    korvane::AppDelegate delegate(korvane::AppDelegate::Environment::real());
    QTimer::singleShot(0, &delegate, &korvane::AppDelegate::applicationDidFinishLaunching);
    const int code = QApplication::exec();
    // A warm-up that nothing waits for may still be drawing its sample text off the main thread;
    // the application it draws with must outlive it, or quitting ends in a crash.
    QThreadPool::globalInstance()->waitForDone();
    return code;
}
