#include "app/AppDelegate.h"
#include "app/ApplicationIcon.h"
#include "app/RuntimeFolder.h"
#include "app/StartCommand.h"
#include "platform/core/ApplicationInfo.h"
#include "platform/core/Concurrency.h"
#include "platform/core/Memory.h"
#include "platform/Translation.h"
#include "platform/WindowServer.h"
#include "platform/DisplayBackend.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Standard error, read from a terminal or in the journal.
void report(const QString& problem)
{
    std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
}

// SIGTERM (how a session ends its programs at logout) and SIGINT (Ctrl+C in a terminal) reach the
// event loop through this pair, so they quit as the tray's Quit does: the services end their own
// way, translation processes included. The handler only writes a byte, which is safe in a handler.
int quitSignalPair[2] = {-1, -1};

void forwardQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    (void)!::write(quitSignalPair[1], &byte, 1);
    errno = saved;
}

// Calls `quit` on the event loop for each SIGTERM or SIGINT from now on.
void quitOnSignals(QObject* context, std::function<void()> quit)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, quitSignalPair) != 0) {
        report(u"Korvane: SIGTERM and SIGINT will end it without its own shutdown: %1"_s.arg(
            QString::fromLocal8Bit(std::generic_category().message(errno).c_str())));
        return;
    }
    auto* notifier = new QSocketNotifier(quitSignalPair[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [quit = std::move(quit)] {
        char bytes[16];
        while (::read(quitSignalPair[0], bytes, sizeof bytes) > 0) {}
        quit();
    });
    struct sigaction action{};
    action.sa_handler = forwardQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[])
{
    // Before any thread starts, so that every thread's allocations follow it.
    korvane::platform::returnLargeBlocksWhenFreed();
    if (const auto problem = korvane::platform::displayStartProblem()) {
        report(*problem);
        return 1;
    }
    QApplication application(argc, argv);
    const QString identifier = korvane::platform::ApplicationInfo::main().applicationId();
    QApplication::setApplicationName(u"Korvane"_s);
    QApplication::setDesktopFileName(identifier);
    QApplication::setWindowIcon(korvane::applicationIcon());
    // A tray application: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    const auto parsed = korvane::StartCommand::parse(QApplication::arguments());
    if (!parsed) {
        report(u"Korvane: "_s + parsed.error());
        return 2;
    }
    if (!parsed->help.isEmpty()) {
        std::fprintf(stdout, "%s", qPrintable(parsed->help));
        return 0;
    }
    const QString request = parsed->command ? parsed->command->name : QString();

    const auto runtimeFolder = korvane::privateRuntimeFolder();
    if (!runtimeFolder) {
        report(runtimeFolder.error());
        QMessageBox::critical(nullptr, u"Korvane"_s, runtimeFolder.error());
        return 1;
    }

    // One copy at a time, so two never grab the same global keys; a second start hands the running
    // copy its command (without one, the running copy opens its settings: on a desktop without a
    // tray that is the way in) and leaves, saying so when the copy does not answer or refuses. A
    // start right after Quit waits for the quitting copy to finish instead of leaving with it.
    auto lock = korvane::AppDelegate::acquireSingleInstanceLock(
        *runtimeFolder, identifier, std::chrono::seconds(5),
        // A copy still making its services (the desktop's D-Bus services can take seconds to answer
        // just after login) answers late: a shortcut pressed then is not taken for a hung copy.
        std::chrono::seconds(15), request.isEmpty() ? korvane::StartCommand::plainStart() : request);
    if (!lock.lock && lock.problem.isEmpty())
        return 0;
    if (!lock.lock && lock.refused) {
        // Only said here, at once: a dialog of this process would open behind the running copy's run
        // and keep the command (and whatever started it) waiting until someone found it.
        report(lock.problem);
        return 1;
    }
    if (!lock.lock) {
        report(lock.problem);
        QMessageBox::critical(nullptr, u"Korvane"_s, lock.problem);
        return 1;
    }
    if (parsed->command && !parsed->command->startsKorvane) {
        report(u"Korvane is not running."_s);
        return 0;
    }

    korvane::AppDelegate delegate(korvane::AppDelegate::Environment::real());
    quitOnSignals(&delegate, [&delegate] { delegate.quit(); });
    lock.presence->onRequest = [&delegate](const QString& name) { return delegate.commandRequested(name); };
    QTimer::singleShot(0, &delegate, &korvane::AppDelegate::start);
    // The first copy carries out what it was started for once it has started.
    if (parsed->command)
        QTimer::singleShot(0, &delegate, [&delegate, command = *parsed->command] {
            if (delegate.commandRequested(command.name) != korvane::LaterStartServer::Answer::started)
                report(u"Korvane: --%1 is not available in this session"_s.arg(command.option));
        });
    const int code = QApplication::exec();
    // Quitting: a start from now on waits for the lock instead of taking this copy for a running one.
    lock.presence.reset();
    // Whatever still holds a warm translation pipeline, its processes end with this one.
    korvane::platform::endApertiumProcesses();
    // A warm-up still loading its models off the main thread (seconds on a busy machine) is not
    // waited for, nor is anything it uses torn down beneath it: with the settings written as they
    // changed, the process lets go of its lock and ends now, as exit() would meanwhile.
    if (korvane::platform::isWorkingOffMain()) {
        lock.lock.reset();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    QThreadPool::globalInstance()->waitForDone();
    return code;
}
