#include "app/AppDelegate.h"

#include "services/AnalyticsEvent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

using namespace Qt::StringLiterals;

namespace korvane {

AppDelegate::Environment AppDelegate::Environment::real()
{
    Environment environment;
    environment.bundlePath = QCoreApplication::applicationFilePath();
    environment.home = userHome();
    environment.makeContainer = [] { return std::make_unique<AppContainer>(AppContainer::Backends::real()); };
    environment.workspace = platform::makeXdgWorkspace();
    environment.terminate = [] { QCoreApplication::quit(); };
    return environment;
}

AppDelegate::AppDelegate(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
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

AppDelegate::InstanceLock AppDelegate::acquireSingleInstanceLock(const QString& folder, const QString& identifier,
                                                                 std::chrono::milliseconds quittingGrace)
{
    const QString path = QDir(folder).filePath(identifier + u".lock"_s);
    auto lock = std::make_unique<QLockFile>(path);
    // Only a lock whose process has ended is taken over, however old it is.
    lock->setStaleLockTime(0);
    if (lock->tryLock(std::chrono::milliseconds(quittingGrace)))
        return {std::move(lock), {}};
    // Another copy runs only if the lock names a live process; a lock that cannot be read or taken
    // over would otherwise end every start without a word.
    qint64 pid = 0;
    QString host;
    QString application;
    if (lock->error() == QLockFile::LockFailedError && lock->getLockInfo(&pid, &host, &application) && pid > 0
        && (::kill(pid_t(pid), 0) == 0 || errno == EPERM))
        return {};
    const QFileInfo info(path);
    const QString cause = info.isDir() ? u"a folder is in the place of its lock file %1"_s.arg(path)
                          : info.exists() ? u"its lock file %1 cannot be opened (it may be left over from a run as another user)"_s.arg(path)
                                          : u"its lock file %1 cannot be made"_s.arg(path);
    const QString remedy = info.exists() ? u"Remove it and start Korvane again."_s
                                         : u"Check that you may write to %1, then start Korvane again."_s.arg(folder);
    return {nullptr, u"Korvane could not start: %1. %2"_s.arg(cause, remedy)};
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (!MoveToApplicationsWindowController::isInApplicationsFolder(environment_.bundlePath, environment_.home)) {
        const auto quitAction = [this] { quit(); };
        const auto openAction = [this, quitAction] {
            if (environment_.workspace)
                MoveToApplicationsView::openApplicationsFolder(*environment_.workspace, environment_.home, quitAction);
            else
                quitAction();
        };
        moveWindowController_.show(openAction, quitAction);
        return;
    }

    container_ = environment_.makeContainer();
    recordLaunch();

    const std::shared_ptr<CaptureCoordinator>& coordinator = container_->captureCoordinator();
    coordinator->start();
    // In the background: the first run must not pay for loading the recogniser and the translator.
    if (environment_.warmsUpAtLaunch)
        coordinator->warmUpAtLaunch();

    // A display added, removed or rearranged ends whatever run is on screen.
    connect(container_->screens().get(), &platform::Screens::displayConfigurationChanged, coordinator.get(),
            [coordinator = coordinator.get()] { coordinator->cancel(); });

    QPointer<AppDelegate> navigator(this);
    MenuBarViewModel::Availability availability;
    availability.recentTranslations = true;
    availability.settings = true;
    availability.showWelcome = true;
    auto menu = std::make_shared<MenuBarViewModel>(
        u"MenuBarIcon"_s, u"Korvane"_s, coordinator,
        [navigator]() -> AppNavigating* { return navigator.data(); },
        QPointer<UpdateService>(container_->updateService().get()), availability);
    menuBarController_ = std::make_unique<MenuBarController>(std::move(menu), environment_.showsTrayIcon);

    container_->notchWindowController()->start();

    if (!container_->settingsStore()->load().hasCompletedOnboarding)
        onboardingWindowController_.show(makeOnboardingViewModel());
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
    container_->notchWindowController()->viewModel()->showHistory(container_->screens()->pointerDisplayID());
}

void AppDelegate::showSettings()
{
    if (!container_)
        return;
    if (!settingsWindowController_)
        settingsWindowController_ = std::make_unique<SettingsWindowController>(container_->makeSettingsViewModel(),
                                                                               container_->shortcuts());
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
