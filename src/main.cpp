#include "app/AppDelegate.h"
#include "platform/bundle.h"

#include <QApplication>
#include <QIcon>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QString identifier = korvane::platform::Bundle::main().bundleIdentifier();
    QApplication::setApplicationName(u"Korvane"_s);
    QApplication::setDesktopFileName(identifier);
    QApplication::setWindowIcon(QIcon(u":/MenuBarIcon.png"_s));
    // A tray application: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // One copy at a time, so two never grab the same global keys; a second start leaves quietly.
    const auto lock = korvane::AppDelegate::acquireSingleInstanceLock(
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), identifier);
    if (!lock)
        return 0;

    korvane::AppDelegate delegate(korvane::AppDelegate::Environment::real());
    QTimer::singleShot(0, &delegate, &korvane::AppDelegate::applicationDidFinishLaunching);
    const int code = QApplication::exec();
    // A warm-up that nothing waits for may still be drawing its sample text off the main thread;
    // the application it draws with must outlive it, or quitting ends in a crash.
    QThreadPool::globalInstance()->waitForDone();
    return code;
}
