#pragma once

#include "app/AppContainer.h"
#include "app/AppNavigating.h"
#include "app/TrayController.h"
#include "app/InstallPromptWindowController.h"
#include "platform/Workspace.h"
#include "windows/SettingsWindowController.h"
#include "windows/OnboardingWindowController.h"

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <QString>
#include <QStringList>

#include <functional>
#include <chrono>
#include <memory>

namespace korvane {

// Where the running copy answers later starts. Each is greeted, so that it knows a copy runs; one
// may then ask for a command by its option ("translate-region\n", "settings\n") and is told
// "started" or "unavailable" (this session cannot do it now), or "unknown" for anything else.
// Only processes of the same user are answered.
class LaterStartServer final : public QLocalServer
{
    Q_OBJECT

public:
    enum class Answer { started, unavailable };
    // Carries out the named command (a StartCommand's name); only ever given a known name.
    std::function<Answer(const QString& commandName)> onRequest;
};

// Starts the application once the event loop runs: outside an install folder only the move
// window, else the services, the capture run and the tray menu. Lives until the process ends.
class AppDelegate final : public QObject, public AppNavigating
{
    Q_OBJECT

public:
    struct Environment
    {
        // The executable's path and the user's home folder, for the install-location check.
        QString executablePath;
        QString home;
        std::function<std::unique_ptr<AppContainer>()> makeContainer;
        // Opens the install folder from the move window.
        std::shared_ptr<platform::Workspace> workspace;
        // Ends the process.
        std::function<void()> terminate;
        // Whether the tray gets an icon (tests build the menu without one).
        bool showsTrayIcon = true;
        // Whether the recogniser and the translator warm up at launch (tests of the start-up
        // itself leave them cold: the warm-up outlives them).
        bool warmsUpAtLaunch = true;

        static Environment real();
    };

    explicit AppDelegate(Environment environment, QObject* parent = nullptr);
    ~AppDelegate() override;

    void start();
    // The launch's usage events.
    void recordLaunch();

    void showRecentTranslations() override;
    void showSettings() override;
    void showWelcome() override;
    void quit() override;

    AppContainer* container() const { return container_.get(); }
    TrayController* trayController() const { return trayController_.get(); }
    // None until the first showSettings().
    SettingsWindowController* settingsWindowController() const { return settingsWindowController_.get(); }
    const InstallPromptWindowController& moveWindowController() const { return moveWindowController_; }
    OnboardingWindowController& onboardingWindowController() { return onboardingWindowController_; }

    // The user's home: the user database's entry for this user, else Qt's answer.
    static QString userHome();
    // "<folder>/<identifier>.lock", held while the process runs, and "<folder>/<identifier>.socket",
    // where the running copy answers a later start.
    struct InstanceLock
    {
        std::unique_ptr<QLockFile> lock; // null when it is not held
        // Answers while the event loop turns; closed when the copy starts to quit.
        std::unique_ptr<LaterStartServer> presence;
        QString problem; // why it cannot be used, with what to do; empty when another running copy holds it
        // The running copy answered but did not take the request: `problem` says why.
        bool refused = false;
    };
    // Another copy holds the lock: if it answers, it runs and this start leaves quietly, after
    // handing it `request` (a StartCommand's name, as for `korvane --translate-region`) when there is
    // one; a request it does not take is a problem, and `refused`. If it does not answer, it may be quitting (it ends its
    // services before it lets go): the lock is asked for again until `quittingGrace` has passed, and
    // a copy that still holds it then is named as not answering.
    static InstanceLock acquireSingleInstanceLock(const QString& folder, const QString& identifier,
                                                  std::chrono::milliseconds quittingGrace = {},
                                                  std::chrono::milliseconds answerWait = std::chrono::seconds(3),
                                                  const QString& request = {});

    // A later start's request: the named shortcut's run, as if its keys were pressed. Unavailable
    // before the services start and, for the front window, where no window is listed.
    LaterStartServer::Answer runRequested(const QString& shortcutName);
    // A command of a later start or of the first one's command line: a shortcut's run, or the tray
    // menu's choice of the same name. Windows are unavailable before the services start; one that
    // comes while they are being made (the desktop's D-Bus services can take seconds to answer, and
    // their waits turn the event loop) is carried out once they are. Quit is never unavailable, and
    // ends the process on a later turn of the event loop, once the answer is out.
    LaterStartServer::Answer commandRequested(const QString& commandName);

private:
    // A new guide, whose last button closes it.
    std::unique_ptr<OnboardingViewModel> makeOnboardingViewModel();

    Environment environment_;
    std::unique_ptr<AppContainer> container_;
    std::unique_ptr<TrayController> trayController_;
    // While start() makes the services: the commands that came meanwhile, in order.
    bool starting_ = false;
    QStringList commandsWhileStarting_;
    std::unique_ptr<SettingsWindowController> settingsWindowController_;
    InstallPromptWindowController moveWindowController_;
    OnboardingWindowController onboardingWindowController_;
};

} // namespace korvane
