#include "app/AppDelegate.h"

#include "app/StartCommand.h"
#include "capture/ShortcutName.h"
#include "platform/WindowLevels.h"
#include "services/AnalyticsEvent.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace korvane {

namespace {

// The tray's notes on the shortcuts whose keys another program holds now.
QStringList takenShortcutNotes(const std::shared_ptr<platform::GlobalShortcuts>& shortcuts)
{
    QStringList notes;
    if (!shortcuts)
        return notes;
    for (const platform::NamedShortcut& shortcut :
         {ShortcutName::translateRegion, ShortcutName::translateWindow, ShortcutName::translateAgain})
        if (shortcuts->isTakenElsewhere(shortcut.name))
            if (const std::optional<QString> keys = shortcuts->displayString(shortcut))
                notes << u"%1 is in use by another program"_s.arg(*keys);
    return notes;
}

} // namespace

AppDelegate::Environment AppDelegate::Environment::real()
{
    Environment environment;
    environment.executablePath = QCoreApplication::applicationFilePath();
    environment.home = userHome();
    environment.makeContainer = [] { return std::make_unique<AppContainer>(AppContainer::Backends::real()); };
    environment.workspace = platform::makeXdgWorkspace();
    environment.terminate = [] { QCoreApplication::quit(); };
    return environment;
}

AppDelegate::AppDelegate(Environment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment))
{}

AppDelegate::~AppDelegate() = default;

QString AppDelegate::userHome()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && found->pw_dir[0] != '\0')
        return QString::fromLocal8Bit(found->pw_dir);
    return QDir::homePath();
}

namespace {

// What the running copy says to a later start, and its answers to a request.
constexpr QByteArrayView presenceGreeting = "Korvane\n";
constexpr QByteArrayView startedAnswer = "started\n";
constexpr QByteArrayView unavailableAnswer = "unavailable\n";
constexpr QByteArrayView unknownAnswer = "unknown\n";
// The longest request line read; a longer one is unknown.
constexpr qsizetype longestRequest = 64;

// Whether the process at the other end of `socket` runs as this user. The socket's file is the
// user's alone already; this also holds where its folder is shared.
bool isSameUser(const QLocalSocket& socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
        && size == sizeof peer && peer.uid == ::getuid();
}

// Reads one request line from a later start and answers it.
void answerRequest(LaterStartServer& server, QLocalSocket& socket, QByteArray& pending)
{
    pending += socket.read(longestRequest + 1 - pending.size());
    const qsizetype end = pending.indexOf('\n');
    if (end < 0 && pending.size() <= longestRequest)
        return;
    const QString option = end < 0 ? QString() : QString::fromUtf8(pending.left(end));
    const StartCommand* command = StartCommand::withOption(option);
    const QString name = command ? command->name : QString();
    QByteArrayView answer = unknownAnswer;
    if (!name.isEmpty() && server.onRequest)
        answer = server.onRequest(name) == LaterStartServer::Answer::started ? startedAnswer : unavailableAnswer;
    else if (!name.isEmpty())
        answer = unavailableAnswer;
    socket.write(answer.data(), answer.size());
    // Out now: a Quit just taken ends the event loop that would send it later.
    socket.flush();
    socket.disconnectFromServer();
}

// Starts answering later starts at `path`. A socket left by a copy that crashed is ours to replace:
// whoever holds the lock owns the name.
std::unique_ptr<LaterStartServer> answerLaterStarts(const QString& path)
{
    auto server = std::make_unique<LaterStartServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        std::fprintf(stderr, "Korvane: later starts will not find this copy: %s\n", qPrintable(server->errorString()));
        return server;
    }
    QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [raw = server.get()] {
        while (QLocalSocket* socket = raw->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!isSameUser(*socket)) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            socket->write(presenceGreeting.data(), presenceGreeting.size());
            // A start that only looks for a running copy leaves after the greeting.
            QObject::connect(socket, &QLocalSocket::readyRead, socket,
                             [raw, socket, pending = std::make_shared<QByteArray>()] {
                                 if (socket->state() == QLocalSocket::ConnectedState)
                                     answerRequest(*raw, *socket, *pending);
                             });
        }
    });
    return server;
}

// What the copy at `path` says within `wait` once `request` (when not empty) is handed to it: none
// when it does not greet; else the answer, empty without a request or when none came.
std::optional<QByteArray> ask(const QString& path, std::chrono::milliseconds wait, const QString& request)
{
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::ReadWrite);
    if (!socket.waitForConnected(int(wait.count())))
        return std::nullopt;
    QByteArray received;
    const QDeadlineTimer deadline(wait);
    const auto readUntil = [&](qsizetype size, auto done) {
        while (!done() && received.size() < size && !deadline.hasExpired()
               && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(int(deadline.remainingTime()))))
            received += socket.readAll();
    };
    readUntil(presenceGreeting.size(), [] { return false; });
    if (!received.startsWith(presenceGreeting))
        return std::nullopt;
    received.remove(0, presenceGreeting.size());
    if (request.isEmpty())
        return received;
    const StartCommand* command = StartCommand::named(request);
    socket.write((command ? command->option : request).toUtf8() + '\n');
    socket.flush();
    readUntil(longestRequest, [&] { return received.contains('\n'); });
    return received;
}

// Whether a live process holds the lock at `path`: the one its contents name, or, when they cannot
// be read (empty, cut short, garbage), whichever process holds the file locked.
struct Holder
{
    bool live = false;
    qint64 pid = 0; // 0 when the contents do not say
};

Holder holderOf(QLockFile& lock, const QString& path)
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (lock.getLockInfo(&pid, &host, &application) && pid > 0)
        return {::kill(pid_t(pid), 0) == 0 || errno == EPERM, pid};
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    const bool held = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return {held, 0};
}

} // namespace

AppDelegate::InstanceLock AppDelegate::acquireSingleInstanceLock(const QString& folder, const QString& identifier,
                                                                 std::chrono::milliseconds quittingGrace,
                                                                 std::chrono::milliseconds answerWait,
                                                                 const QString& request)
{
    const QString path = QDir(folder).filePath(identifier + u".lock"_s);
    const QString socketPath = QDir(folder).filePath(identifier + u".socket"_s);
    auto lock = std::make_unique<QLockFile>(path);
    // Only a lock whose process has ended is taken over, however old it is.
    lock->setStaleLockTime(0);
    const auto held = [&lock, &socketPath] {
        auto presence = answerLaterStarts(socketPath);
        return InstanceLock{std::move(lock), std::move(presence), {}};
    };
    if (lock->tryLock(0))
        return held();
    // A lock file whose contents cannot be read (empty, or garbage) is taken over like a stale one
    // once no live process holds it: removing it takes the file lock that every holder keeps.
    qint64 pid = 0;
    QString host;
    QString application;
    if (lock->error() == QLockFile::LockFailedError && !lock->getLockInfo(&pid, &host, &application)
        && lock->removeStaleLockFile() && lock->tryLock(0))
        return held();

    if (lock->error() == QLockFile::LockFailedError && holderOf(*lock, path).live) {
        if (const std::optional<QByteArray> answer = ask(socketPath, answerWait, request)) {
            if (request.isEmpty() || *answer == startedAnswer.toByteArray())
                return {};
            const StartCommand* command = StartCommand::named(request);
            const QString option = u"--"_s + (command ? command->option : request);
            const auto refusal = [](QString problem) {
                return InstanceLock{nullptr, nullptr, std::move(problem), true};
            };
            if (*answer != unavailableAnswer.toByteArray())
                return refusal(u"The running copy of Korvane did not take %1. Quit it from its tray menu and start "
                               "Korvane again."_s.arg(option));
            if (request == ShortcutName::translateWindow.name)
                return refusal(u"Korvane cannot translate the front window here: this session does not show it "
                               "other programs’ windows. Use --%1 instead."_s.arg(
                                   ShortcutCommand::option(ShortcutName::translateRegion.name)));
            if (ShortcutCommand::option(request).isEmpty())
                return refusal(u"Korvane is running but cannot open its windows yet."_s);
            return refusal(u"Korvane is running but cannot start a translation now."_s);
        }
        if (lock->tryLock(quittingGrace))
            return held();
        if (const Holder holder = holderOf(*lock, path); lock->error() == QLockFile::LockFailedError && holder.live) {
            const QString process = holder.pid > 0 ? u" (process %1)"_s.arg(holder.pid) : QString();
            return {nullptr, nullptr,
                    u"Korvane could not start: another copy is running%1 but is not answering. End it, then start "
                    "Korvane again."_s.arg(process)};
        }
        if (lock->tryLock(0))
            return held();
    }
    const QFileInfo info(path);
    const QString cause = info.isDir() ? u"a folder is in the place of its lock file %1"_s.arg(path)
        : info.exists()
        ? u"its lock file %1 cannot be opened (it may be left over from a run as another user)"_s.arg(path)
        : u"its lock file %1 cannot be made"_s.arg(path);
    const QString remedy = info.exists() ? u"Remove it and start Korvane again."_s
                                         : u"Check that you may write to %1, then start Korvane again."_s.arg(folder);
    return {nullptr, nullptr, u"Korvane could not start: %1. %2"_s.arg(cause, remedy)};
}

LaterStartServer::Answer AppDelegate::runRequested(const QString& shortcutName)
{
    if (!container_)
        return LaterStartServer::Answer::unavailable;
    CaptureCoordinator& coordinator = *container_->captureCoordinator();
    if (shortcutName == ShortcutName::translateRegion.name)
        coordinator.translateRegion();
    else if (shortcutName == ShortcutName::translateAgain.name)
        coordinator.translateAgain();
    else if (shortcutName == ShortcutName::translateWindow.name && coordinator.offersWindowPicking())
        coordinator.translateFrontWindow();
    else
        return LaterStartServer::Answer::unavailable;
    return LaterStartServer::Answer::started;
}

LaterStartServer::Answer AppDelegate::commandRequested(const QString& commandName)
{
    using Action = TrayViewModel::Action;
    const std::optional<Action> action = TrayViewModel::actionFromRawValue(commandName);
    if (action == Action::quit) {
        QTimer::singleShot(0, this, &AppDelegate::quit);
        return LaterStartServer::Answer::started;
    }
    if (starting_) {
        commandsWhileStarting_ << commandName;
        return LaterStartServer::Answer::started;
    }
    if (action == Action::recentTranslations || action == Action::settings || action == Action::showWelcome) {
        if (!container_ || !trayController_)
            return LaterStartServer::Answer::unavailable;
        // As the tray's choice, so that a desktop without a tray reaches the same windows.
        trayController_->viewModel()->perform(*action);
        return LaterStartServer::Answer::started;
    }
    return runRequested(commandName);
}

void AppDelegate::start()
{
    if (!InstallPromptWindowController::isInstalled(environment_.executablePath, environment_.home)) {
        const auto quitAction = [this] { quit(); };
        const auto openAction = [this, quitAction] {
            if (environment_.workspace)
                InstallPromptView::openInstallFolder(*environment_.workspace, environment_.home, quitAction);
            else
                quitAction();
        };
        moveWindowController_.show(openAction, quitAction);
        return;
    }

    starting_ = true;
    container_ = environment_.makeContainer();
    recordLaunch();

    const std::shared_ptr<CaptureCoordinator>& coordinator = container_->captureCoordinator();
    coordinator->start();
    // In the background: the first run must not pay for loading the recogniser and the translator.
    if (environment_.warmsUpAtLaunch) {
        coordinator->warmUpAtLaunch();
        platform::prepareWindowDrawing();
    }

    // A display added, removed or rearranged ends whatever run is on screen.
    connect(container_->screens().get(), &platform::Screens::displayConfigurationChanged, coordinator.get(),
            [coordinator = coordinator.get()] { coordinator->cancel(); });

    QPointer<AppDelegate> navigator(this);
    TrayViewModel::Availability availability;
    availability.recentTranslations = true;
    availability.settings = true;
    availability.showWelcome = true;
    auto menu = std::make_shared<TrayViewModel>(
        u"TrayIcon"_s, u"Korvane"_s, coordinator, [navigator]() -> AppNavigating* { return navigator.data(); },
        QPointer<UpdateService>(container_->updateService().get()), availability);
    if (const std::shared_ptr<platform::GlobalShortcuts>& shortcuts = container_->shortcuts())
        menu->setShortcutNotes([weak = std::weak_ptr(shortcuts)] { return takenShortcutNotes(weak.lock()); });
    trayController_ = std::make_unique<TrayController>(std::move(menu), environment_.showsTrayIcon);

    container_->statusPanelWindowController()->start();

    if (!container_->settingsStore()->load().hasCompletedOnboarding)
        onboardingWindowController_.show(makeOnboardingViewModel());

    starting_ = false;
    for (const QString& command : std::exchange(commandsWhileStarting_, {}))
        commandRequested(command);
}

std::unique_ptr<OnboardingViewModel> AppDelegate::makeOnboardingViewModel()
{
    return container_->makeOnboardingViewModel([this] { onboardingWindowController_.close(); });
}

void AppDelegate::recordLaunch()
{
    AnalyticsService& analytics = *container_->analyticsService();
    if (!analytics.isActive())
        return;
    SettingsStore& store = *container_->settingsStore();
    AppSettings settings = store.load();
    analytics.track(AnalyticsEvent::appLaunched(!settings.hasRecordedFirstLaunch));
    settings.hasRecordedFirstLaunch = true;
    if (!settings.hasRecordedPermission && container_->permissionService()->hasScreenRecordingAccess()) {
        settings.hasRecordedPermission = true;
        analytics.track(AnalyticsEvent::permissionGranted());
    }
    store.save(settings);
}

void AppDelegate::showRecentTranslations()
{
    if (!container_)
        return;
    // Opened where the user is; refused (and nothing shown) while a run's status is up.
    container_->statusPanelWindowController()->viewModel()->showHistory(container_->screens()->pointerDisplayID());
}

void AppDelegate::showSettings()
{
    if (!container_)
        return;
    if (!settingsWindowController_)
        settingsWindowController_ =
            std::make_unique<SettingsWindowController>(container_->makeSettingsViewModel(), container_->shortcuts());
    settingsWindowController_->show();
}

void AppDelegate::showWelcome()
{
    if (!container_)
        return;
    std::unique_ptr<OnboardingViewModel> model = makeOnboardingViewModel();
    model->restart();
    onboardingWindowController_.show(std::move(model));
}

void AppDelegate::quit()
{
    if (environment_.terminate)
        environment_.terminate();
}

} // namespace korvane
