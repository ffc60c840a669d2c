#include "app/AppDelegate.h"
#include "app/ApplicationIcon.h"
#include "capture/ShortcutName.h"
#include "platform/core/ApplicationInfo.h"
#include "platform/core/Memory.h"
#include "platform/Translation.h"
#include "platform/WindowServer.h"
#include "platform/x11/X11Backend.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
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
            QString::fromLocal8Bit(std::strerror(errno))));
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

// The run the command line asks for (`korvane --translate-region`): a shortcut's name, empty for
// none; or why the command line cannot be followed. `--help` prints the usage and sets `helpShown`.
std::expected<QString, QString> requestedRun(const QStringList& arguments, bool& helpShown)
{
    using korvane::ShortcutCommand;
    using korvane::ShortcutName;
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Translates the text on your screen in place."_s);
    parser.addHelpOption();
    const std::pair<const korvane::platform::NamedShortcut*, QString> runs[] = {
        {&ShortcutName::translateRegion, u"Select an area of the screen and translate it."_s},
        {&ShortcutName::translateAgain, u"Translate the area selected last time again."_s},
        {&ShortcutName::translateWindow, u"Translate the front window."_s},
    };
    for (const auto& [shortcut, description] : runs)
        parser.addOption(QCommandLineOption(ShortcutCommand::option(shortcut->name), description));
    if (!parser.parse(arguments))
        return std::unexpected(parser.errorText());
    if (parser.isSet(u"help"_s)) {
        std::fprintf(stdout, "%s", qPrintable(parser.helpText()));
        helpShown = true;
        return QString();
    }
    QString request;
    for (const auto& [shortcut, description] : runs) {
        if (!parser.isSet(ShortcutCommand::option(shortcut->name)))
            continue;
        if (!request.isEmpty())
            return std::unexpected(u"Give only one of --translate-region, --translate-again and --translate-window."_s);
        request = shortcut->name;
    }
    return request;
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

    bool helpShown = false;
    const std::expected<QString, QString> request = requestedRun(QApplication::arguments(), helpShown);
    if (!request) {
        report(u"Korvane: "_s + request.error());
        return 2;
    }
    if (helpShown)
        return 0;

    // One copy at a time, so two never grab the same global keys; a second start leaves quietly when
    // the running copy answers (handing it the run its command line asks for), and says so when it
    // does not. A start right after Quit waits for the quitting copy to finish instead of leaving
    // with it.
    auto lock = korvane::AppDelegate::acquireSingleInstanceLock(
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), identifier, std::chrono::seconds(5),
        std::chrono::seconds(3), *request);
    if (!lock.lock && lock.problem.isEmpty())
        return 0;
    if (!lock.lock) {
        report(lock.problem);
        QMessageBox::critical(nullptr, u"Korvane"_s, lock.problem);
        return 1;
    }

    korvane::AppDelegate delegate(korvane::AppDelegate::Environment::real());
    quitOnSignals(&delegate, [&delegate] { delegate.quit(); });
    lock.presence->onRequest = [&delegate](const QString& name) { return delegate.runRequested(name); };
    QTimer::singleShot(0, &delegate, &korvane::AppDelegate::start);
    // The first copy runs what it was started for once it has started.
    if (!request->isEmpty())
        QTimer::singleShot(0, &delegate, [&delegate, name = *request] {
            if (delegate.runRequested(name) != korvane::LaterStartServer::Answer::started)
                report(u"Korvane: --%1 is not available in this session"_s.arg(korvane::ShortcutCommand::option(name)));
        });
    const int code = QApplication::exec();
    // Quitting: a start from now on waits for the lock instead of taking this copy for a running one.
    lock.presence.reset();
    // Whatever still holds a warm translation pipeline, its processes end with this one.
    korvane::platform::endApertiumProcesses();
    // A warm-up that nothing waits for may still be drawing its sample text off the main thread;
    // the application it draws with must outlive it, or quitting ends in a crash.
    QThreadPool::globalInstance()->waitForDone();
    return code;
}
