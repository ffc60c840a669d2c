#include "support/QtPrinting.h"
#include "app/AppDelegate.h"
#include "app/StartCommand.h"

#include "services/AppSettings.h"
#include "capture/ShortcutName.h"
#include "fakes/FakeAnalyticsClient.h"
#include "fakes/FakeDisplayBackend.h"
#include "fakes/FakeGlobalShortcuts.h"
#include "fakes/FakeScreenGrabber.h"
#include "fakes/FakeScreens.h"
#include "fakes/FakeTextRecognizer.h"
#include "fakes/FakeTranslator.h"
#include "fakes/FakeWorkspace.h"
#include "support/AnalyticsBatches.h"
#include "support/AsyncTesting.h"
#include "support/LoopbackHttpServer.h"
#include "support/UpdateFixtures.h"
#include "platform/x11/X11Backend.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

constexpr auto validToken = "phc_0123456789abcdefghijklmnopqrstuvwxyzABCDEFG";

// A later start of the copy named `name` in `folder` asking for `request`, on a thread of its own
// while this one serves the running copy's answer.
AppDelegate::InstanceLock startAgain(const QString& folder, const QString& name, const QString& request)
{
    auto started = std::async(std::launch::async, [&] {
        return AppDelegate::acquireSingleInstanceLock(folder, name, {}, std::chrono::minutes(1), request);
    });
    EXPECT_TRUE(runUntil([&] { return started.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                         std::chrono::minutes(1)));
    return started.get();
}

// An analytics client that notes, with each event, how many shortcut handlers were registered by then.
class OrderedAnalyticsClient final : public platform::AnalyticsClient
{
public:
    explicit OrderedAnalyticsClient(std::function<std::size_t()> listeners) : listeners_(std::move(listeners)) {}
    QStringList events;
    void setup(platform::AnalyticsConfiguration) override {}
    void capture(const QString& event, const QVariantMap&) override
    {
        events << event + u" with shortcuts "_s + QString::number(listeners_());
    }
    bool isOptedOut() const override { return false; }
    void optIn() override {}
    void optOut() override {}

private:
    std::function<std::size_t()> listeners_;
};

void pressKey(QWidget& window, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
}

struct Fixture
{
    QTemporaryDir folder;
    std::shared_ptr<platform::SettingsFile> defaults =
        std::make_shared<platform::SettingsFile>(folder.filePath(u"settings.ini"_s));
    std::shared_ptr<FakeGlobalShortcuts> shortcuts = std::make_shared<FakeGlobalShortcuts>(defaults);
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::shared_ptr<OrderedAnalyticsClient> analytics =
        std::make_shared<OrderedAnalyticsClient>([this] { return shortcuts->listeners.size(); });
    // Access granted unless a test refuses it.
    std::shared_ptr<FakeDisplayBackend> displayBackend = std::make_shared<FakeDisplayBackend>();
    int containersMade = 0;
    int terminations = 0;

    // A stopped listening task ends on a later turn of the event loop, after its delegate is gone.
    ~Fixture() { processEvents(); }

    Fixture()
    {
        platform::Display display;
        display.id = 7;
        display.nativeGeometry = QRect(0, 0, 800, 600);
        screens->setDisplays({display});
    }

    AppContainer::Backends backends()
    {
        AppContainer::Backends b;
        b.applicationInfo = platform::ApplicationInfo({{u"BundleIdentifier"_s, u"com.example.Korvane"_s},
                                                       {u"KorvanePostHogToken"_s, QString::fromLatin1(validToken)}});
        b.defaults = defaults;
        b.shortcuts = shortcuts;
        b.workspace = workspace;
        b.display = displayBackend;
        b.screens = screens;
        b.screenGrabber = std::make_shared<FakeScreenGrabber>();
        b.textRecognizer = std::make_shared<FakeTextRecognizer>();
        b.translator = std::make_shared<FakeTranslator>();
        b.languageRecognizer = platform::makeCld2LanguageRecognizer();
        b.windowServer = platform::makeEwmhWindowServer();
        b.loginItems = platform::makeXdgAutostart(u"com.example.Korvane"_s, u"/usr/bin/korvane"_s,
                                                  folder.filePath(u"autostart"_s));
        b.analyticsClient = analytics;
        b.makeUpdater = [](const platform::ApplicationInfo&, platform::UpdaterUserDriverDelegate&) { return nullptr; };
        b.clock = platform::systemClock();
        if (adjust)
            adjust(b);
        return b;
    }
    // Changes the backends of every container made from now on.
    std::function<void(AppContainer::Backends&)> adjust;

    AppDelegate::Environment environment(QString executablePath)
    {
        AppDelegate::Environment environment;
        environment.executablePath = std::move(executablePath);
        environment.home = folder.path();
        environment.makeContainer = [this] {
            ++containersMade;
            return std::make_unique<AppContainer>(backends());
        };
        environment.workspace = workspace;
        environment.terminate = [this] { ++terminations; };
        environment.showsTrayIcon = false;
        environment.warmsUpAtLaunch = false;
        return environment;
    }

    QString installedPath() const { return folder.filePath(u".local/lib/korvane/bin/korvane"_s); }

    void store(const std::function<void(AppSettings&)>& change)
    {
        AppContainer container(backends());
        AppSettings settings = container.settingsStore()->load();
        change(settings);
        container.settingsStore()->save(settings);
    }
};

TEST(AppDelegateTest, InsideAnInstallFolderEverythingStartsInOrder)
{
    Fixture f;
    AppDelegate delegate(f.environment(f.installedPath()));
    delegate.start();

    ASSERT_NE(delegate.container(), nullptr);
    EXPECT_EQ(f.containersMade, 1);
    // The launch is recorded before the coordinator registers its shortcuts; a first launch then
    // opens the guide at its first page.
    EXPECT_EQ(f.analytics->events,
              (QStringList{u"app_launched with shortcuts 0"_s, u"permission_granted with shortcuts 0"_s,
                           u"onboarding_step with shortcuts 0"_s}));
    ASSERT_NE(delegate.onboardingWindowController().window(), nullptr);
    EXPECT_TRUE(delegate.onboardingWindowController().window()->isVisible());
    EXPECT_EQ(delegate.onboardingWindowController().window()->windowTitle(), u"Welcome to Korvane"_s);
    // The shortcuts' listening tasks start on the next turn of the event loop.
    EXPECT_TRUE(runUntil([&f] {
        return std::ranges::count(f.shortcuts->listeners, ShortcutName::translateRegion.name,
                                  &FakeGlobalShortcuts::Listener::name)
            == 1;
    }));
    ASSERT_NE(delegate.trayController(), nullptr);
    EXPECT_EQ(delegate.moveWindowController().window(), nullptr);

    // The menu's "Recent Translations" opens the status panel's history.
    const QList<TrayViewModel::Entry> entries = delegate.trayController()->viewModel()->entries();
    EXPECT_TRUE(entries.contains(TrayViewModel::Entry(
        TrayViewModel::Item{TrayViewModel::Action::recentTranslations, u"Recent Translations"_s, {}})));
    delegate.trayController()->viewModel()->perform(TrayViewModel::Action::recentTranslations);
    const auto& statusPanel = *delegate.container()->statusPanelWindowController();
    EXPECT_EQ(statusPanel.viewModel()->content(), StatusPanelLayout::Content::history);
    EXPECT_TRUE(runUntil([&statusPanel] { return statusPanel.applied().form == StatusPanelLayout::Form::expanded; }));
}

// A shortcut whose keys another program holds is named in the tray menu while it is held, as its
// settings row names it.
TEST(AppDelegateTest, TheTrayMenuTellsOfAShortcutAnotherProgramHolds)
{
    Fixture f;
    AppDelegate delegate(f.environment(f.installedPath()));
    delegate.start();
    ASSERT_NE(delegate.trayController(), nullptr);
    const auto notes = [&] {
        QStringList notes;
        for (const auto& entry : delegate.trayController()->viewModel()->entries())
            if (const auto* note = std::get_if<TrayViewModel::Note>(&entry))
                notes << note->text;
        return notes;
    };
    EXPECT_TRUE(notes().isEmpty());
    f.shortcuts->setTakenElsewhere(ShortcutName::translateWindow.name, true);
    EXPECT_EQ(notes(), QStringList{u"Ctrl+Alt+S is in use by another program"_s});
    const auto entries = delegate.trayController()->viewModel()->entries();
    EXPECT_TRUE(std::holds_alternative<TrayViewModel::Item>(entries.at(0)));
    EXPECT_TRUE(std::holds_alternative<TrayViewModel::Note>(entries.at(1))) << "right under Translate Region";
    f.shortcuts->setTakenElsewhere(ShortcutName::translateWindow.name, false);
    EXPECT_TRUE(notes().isEmpty());
    processEvents();
}

// The tray offers "Settings…"; the first choice makes the one settings window, every later one
// brings back the same window and model.
TEST(AppDelegateTest, SettingsOpensOneWindowForTheProcess)
{
    Fixture f;
    AppDelegate delegate(f.environment(f.installedPath()));
    delegate.start();
    ASSERT_NE(delegate.trayController(), nullptr);
    bool offered = false;
    for (const auto& entry : delegate.trayController()->viewModel()->entries())
        if (const auto* item = std::get_if<TrayViewModel::Item>(&entry))
            offered = offered || item->action == TrayViewModel::Action::settings;
    EXPECT_TRUE(offered);
    EXPECT_EQ(delegate.settingsWindowController(), nullptr);

    delegate.trayController()->viewModel()->perform(TrayViewModel::Action::settings);
    SettingsWindowController* controller = delegate.settingsWindowController();
    ASSERT_NE(controller, nullptr);
    QWidget* window = controller->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), u"Korvane Settings"_s);
    window->close();
    delegate.showSettings();
    EXPECT_EQ(delegate.settingsWindowController(), controller);
    EXPECT_EQ(controller->window(), window);
    EXPECT_TRUE(window->isVisible());
    processEvents();
}

TEST(AppDelegateTest, TheGuideShowsUntilCompletedAndShowWelcomeKeepsOneWindow)
{
    Fixture f;
    f.store([](AppSettings& s) {
        s.hasCompletedOnboarding = true;
        s.onboardingPage = 4;
    });
    AppDelegate delegate(f.environment(f.installedPath()));
    delegate.start();
    OnboardingWindowController& guide = delegate.onboardingWindowController();
    EXPECT_EQ(guide.window(), nullptr);

    delegate.showWelcome();
    const QPointer<QWidget> first = guide.window();
    const QPointer<OnboardingViewModel> firstModel = guide.viewModel();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(firstModel->page(), OnboardingViewModel::Page::welcome);
    delegate.showWelcome();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The older window went quietly, with its model: only the newer one hears of translations.
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(firstModel.isNull());
    ASSERT_NE(guide.window(), nullptr);
    EXPECT_TRUE(guide.window()->isVisible());
}

TEST(AppDelegateTest, OutsideAnInstallFolderOnlyTheMoveWindowShows)
{
    Fixture f;
    AppDelegate delegate(f.environment(f.folder.filePath(u"build/korvane"_s)));
    delegate.start();

    EXPECT_EQ(f.containersMade, 0);
    EXPECT_EQ(delegate.container(), nullptr);
    EXPECT_EQ(delegate.trayController(), nullptr);
    EXPECT_TRUE(f.shortcuts->listeners.empty());
    EXPECT_TRUE(f.analytics->events.isEmpty());
    ASSERT_NE(delegate.moveWindowController().window(), nullptr);
    EXPECT_TRUE(delegate.moveWindowController().window()->isVisible());
    EXPECT_EQ(delegate.moveWindowController().window()->windowTitle(), u"Install Korvane"_s);

    // Without a container the navigator's actions do nothing; Quit still quits.
    delegate.showSettings();
    delegate.showWelcome();
    delegate.showRecentTranslations();
    EXPECT_EQ(f.terminations, 0);
}

TEST(AppDelegateTest, EveryWayOutOfTheMoveWindowQuits)
{
    struct Way
    {
        const char* name;
        std::function<void(QWidget&)> act;
        bool opensFolder;
    };
    const std::vector<Way> ways{
        {"Return", [](QWidget& w) { pressKey(w, Qt::Key_Return); }, true},
        {"Esc", [](QWidget& w) { pressKey(w, Qt::Key_Escape); }, false},
        {"closing the window", [](QWidget& w) { w.close(); }, false},
    };
    for (const Way& way : ways) {
        Fixture f;
        QDir(f.folder.path()).mkpath(u".local/bin"_s);
        AppDelegate delegate(f.environment(u"/tmp/korvane"_s));
        delegate.start();
        QWidget* window = delegate.moveWindowController().window();
        ASSERT_NE(window, nullptr);
        way.act(*window);
        EXPECT_EQ(f.terminations, 1) << way.name;
        const QList<QUrl> opened =
            way.opensFolder ? QList<QUrl>{QUrl::fromLocalFile(f.folder.filePath(u".local"_s))} : QList<QUrl>{};
        EXPECT_EQ(f.workspace->asked, opened) << way.name;
    }
}

TEST(AppDelegateTest, LaunchEventsAreRecordedOnceAndNotWhileStatisticsAreOff)
{
    Fixture f;
    f.store([](AppSettings& s) { s.sharesUsageStatistics = false; });
    {
        AppDelegate delegate(f.environment(f.installedPath()));
        delegate.start();
    }
    EXPECT_TRUE(f.analytics->events.isEmpty());

    f.store([](AppSettings& s) { s.sharesUsageStatistics = true; });
    f.displayBackend->refusal = u"no X server"_s;
    const QStringList launches = [&f] {
        QStringList launches;
        for (int launch = 0; launch < 3; ++launch) {
            f.analytics->events.clear();
            AppDelegate delegate(f.environment(f.installedPath()));
            delegate.start();
            launches << f.analytics->events.join(u", "_s);
            f.displayBackend->refusal.clear();
        }
        return launches;
    }();
    // The first launch with statistics on is still the first; permission counts once, when granted.
    // The guide's first page, shown at each of these launches, is reported once.
    EXPECT_EQ(launches,
              (QStringList{u"app_launched with shortcuts 0, onboarding_step with shortcuts 0"_s,
                           u"app_launched with shortcuts 0, permission_granted with shortcuts 0"_s,
                           u"app_launched with shortcuts 0"_s}));
}

// A settings file that could not be read holds the user's "off" as far as anyone knows: neither
// the start that sets it aside nor the next one sends statistics. Each start is a new process as
// far as the file goes (its own defaults, shortcuts and analytics client), and its events go to an
// HTTPS server on the loopback.
TEST(AppDelegateTest, ASettingsFileThatCouldNotBeReadKeepsStatisticsOffAtTheNextStart)
{
    const QByteArray choices =
        "[General]\nsharesUsageStatistics=false\nhasCompletedOnboarding=true\ntargetLanguage=es\n";
    const auto padded = [&choices](qint64 size) {
        QByteArray contents = choices;
        const QByteArray line = "; " + QByteArray(1000, 'x') + "\n";
        contents.reserve(size + line.size());
        while (contents.size() <= size)
            contents += line;
        return contents;
    };
    const struct
    {
        const char* name;
        QByteArray contents; // none: no file, a first start
    } cases[] = {
        {"no file", {}},
        {"past the size limit in comment lines", padded(platform::SettingsFile::maximumFileBytes)},
        {"50 MB", padded(qint64{50} * 1024 * 1024)},
        {"binary",
         QByteArray("\x7f"
                    "ELF\x02\x01\x01\0\0\0",
                    10)
             + choices},
        {"NUL bytes", choices + QByteArray(16, '\0')},
        {"bad UTF-8", choices + "onboardingPage=\xff\xfe\n"},
        {"a byte order mark", "\xef\xbb\xbf" + choices},
        {"broken lines", choices + "dimOpacity\n[Shortcuts\ntranslateRegion=\"Ctrl+Alt+A\n"},
    };
    LoopbackHttpServer server{loopbackCertificate().certificate, loopbackCertificate().key};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const QString path = f.folder.filePath(u"settings.ini"_s);
        if (!c.contents.isNull()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.contents);
        }
        QStringList sent;
        for (int start = 0; start < 2; ++start) {
            const qsizetype before = receivedNames(server).size();
            f.defaults = std::make_shared<platform::SettingsFile>(path);
            f.shortcuts = std::make_shared<FakeGlobalShortcuts>(f.defaults);
            platform::AnalyticsClientOptions options;
            options.defaults = f.defaults;
            options.stateFolder = f.folder.filePath(u"state"_s);
            options.clock = std::make_shared<platform::ManualClock>();
            options.flushAt = 1;
            options.extraCertificateAuthorities = {loopbackCertificate().certificate};
            const auto client = std::make_shared<platform::HttpAnalyticsClient>(options);
            f.adjust = [&](AppContainer::Backends& b) {
                b.applicationInfo =
                    platform::ApplicationInfo({{u"BundleIdentifier"_s, u"com.example.Korvane"_s},
                                               {u"KorvanePostHogToken"_s, QString::fromLatin1(validToken)},
                                               {u"AnalyticsHost"_s, server.url().toString()}});
                b.analyticsClient = client;
            };
            {
                AppDelegate delegate(f.environment(f.installedPath()));
                delegate.start();
                // Whatever was captured leaves at once; wait until it has arrived.
                ASSERT_TRUE(runUntil([&] {
                    return client->queuedEvents() == 0
                        && client->activity() == platform::HttpAnalyticsClient::Activity::idle;
                }));
                if (c.contents.isNull())
                    continue;
                EXPECT_FALSE(client->isSetUp()) << "start " << start;
            }
            processEvents();
            sent << receivedNames(server).mid(before).join(u' ');
        }
        if (c.contents.isNull()) {
            // The harness sees what a start sends: a first start on no file sends its launch.
            EXPECT_TRUE(receivedNames(server).contains(u"app_launched"_s));
            continue;
        }
        EXPECT_EQ(sent, (QStringList{QString(), QString()}));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        EXPECT_FALSE(written.contains("sharesUsageStatistics=true")) << written.left(400).toStdString();
        EXPECT_FALSE(written.contains("targetLanguage=en")) << written.left(400).toStdString();
        EXPECT_FALSE(written.contains("hasCompletedOnboarding=false")) << written.left(400).toStdString();
        // Left as it was, or set aside before anything was written.
        if (written != c.contents)
            EXPECT_EQ(QDir(f.folder.path()).entryList({u"settings.ini.damaged-*"_s}).size(), 1);
    }
}

TEST(AppDelegateTest, AChangeOfDisplaysEndsTheRunOnScreen)
{
    Fixture f;
    auto delegate = std::make_unique<AppDelegate>(f.environment(f.installedPath()));
    delegate->start();
    CaptureCoordinator& coordinator = *delegate->container()->captureCoordinator();

    delegate->trayController()->viewModel()->perform(TrayViewModel::Action::translateRegion);
    ASSERT_TRUE(runUntil([&] { return coordinator.state().kind() == CaptureState::Kind::selecting; }));

    f.screens->changeConfiguration();
    ASSERT_TRUE(runUntil([&] { return coordinator.state().kind() == CaptureState::Kind::idle; }));

    // The status panel's rebuild after the change is still waiting; stopped with the delegate, it
    // ends on the next turns.
    delegate.reset();
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
}

TEST(AppDelegateTest, ASecondCopyLeavesQuietlyWhenTheRunningOneAnswers)
{
    QTemporaryDir folder;
    const auto first = AppDelegate::acquireSingleInstanceLock(folder.path(), u"com.example.Korvane"_s);
    ASSERT_NE(first.lock, nullptr);
    // The second start is another process: it asks while this one's event loop turns.
    auto second = std::async(std::launch::async, [&folder] {
        return AppDelegate::acquireSingleInstanceLock(folder.path(), u"com.example.Korvane"_s, {},
                                                      std::chrono::minutes(1));
    });
    ASSERT_TRUE(runUntil([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                         std::chrono::minutes(1)));
    const auto answered = second.get();
    EXPECT_EQ(answered.lock, nullptr);
    EXPECT_EQ(answered.problem, QString()); // leaves quietly
    first.lock->unlock();
    EXPECT_NE(AppDelegate::acquireSingleInstanceLock(folder.path(), u"com.example.Korvane"_s).lock, nullptr);
}

// `korvane --translate-region` started again hands its run to the running copy and leaves; what
// the copy cannot do is a problem to show, and anything but a known request is answered "unknown"
// and runs nothing.
TEST(AppDelegateTest, ALaterStartHandsItsRunToTheRunningCopy)
{
    QTemporaryDir folder;
    const QString name = u"com.example.Korvane"_s;
    const auto running = AppDelegate::acquireSingleInstanceLock(folder.path(), name);
    ASSERT_NE(running.lock, nullptr);
    QStringList asked;
    running.presence->onRequest = [&asked](const QString& shortcut) {
        asked << shortcut;
        return shortcut == ShortcutName::translateWindow.name ? LaterStartServer::Answer::unavailable
                                                              : LaterStartServer::Answer::started;
    };
    const auto laterStart = [&](const QString& request) { return startAgain(folder.path(), name, request); };

    const auto region = laterStart(ShortcutName::translateRegion.name);
    EXPECT_EQ(region.lock, nullptr);
    EXPECT_EQ(region.problem, QString()) << "leaves quietly";
    const auto again = laterStart(ShortcutName::translateAgain.name);
    EXPECT_EQ(again.problem, QString());
    EXPECT_EQ(asked, (QStringList{ShortcutName::translateRegion.name, ShortcutName::translateAgain.name}));

    const auto window = laterStart(ShortcutName::translateWindow.name);
    EXPECT_EQ(window.lock, nullptr);
    EXPECT_TRUE(window.refused);
    EXPECT_EQ(window.problem,
              u"Korvane cannot translate the front window here: this session does not show it other "
              u"programs’ windows. Use --translate-region instead."_s);

    // Whatever else a process of this user writes there runs nothing.
    asked.clear();
    for (const QByteArray& request : {QByteArray("translateRegion\n"), QByteArray("--translate-region\n"),
                                      QByteArray("translate-region; rm -rf ~\n"), QByteArray(200, 'x')}) {
        auto answer = std::async(std::launch::async, [&] {
            QLocalSocket socket;
            socket.connectToServer(folder.filePath(name + u".socket"_s));
            if (!socket.waitForConnected(60000))
                return QByteArray("no connection");
            socket.write(request);
            socket.flush();
            QByteArray received;
            while (!received.endsWith("\n\n") && socket.waitForReadyRead(60000)) {
                received += socket.readAll();
                if (received.count('\n') == 2)
                    break;
            }
            return received;
        });
        ASSERT_TRUE(runUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                             std::chrono::minutes(1)));
        EXPECT_EQ(answer.get(), QByteArray("Korvane\nunknown\n")) << request.toStdString();
    }
    EXPECT_TRUE(asked.isEmpty());
}

// A later start's window commands open in the running copy what the tray's choices open: where the
// desktop shows no tray (stock GNOME), a plain start, these commands and the desktop entry's actions
// are the way in. Quit ends the copy once its answer is out.
TEST(AppDelegateTest, ALaterStartOpensTheTrayMenusWindowsInTheRunningCopy)
{
    Fixture f;
    f.store([](AppSettings& settings) { settings.hasCompletedOnboarding = true; });
    AppDelegate delegate(f.environment(f.installedPath()));
    QTemporaryDir folder;
    const QString name = u"com.example.Korvane"_s;
    const auto running = AppDelegate::acquireSingleInstanceLock(folder.path(), name);
    ASSERT_NE(running.lock, nullptr);
    running.presence->onRequest = [&delegate](const QString& command) { return delegate.commandRequested(command); };
    const auto laterStart = [&](const QString& request) { return startAgain(folder.path(), name, request); };

    const auto early = laterStart(StartCommand::plainStart());
    EXPECT_TRUE(early.refused);
    EXPECT_EQ(early.problem, u"Korvane is running but cannot open its windows yet."_s);

    delegate.start();
    const auto plain = laterStart(StartCommand::plainStart());
    EXPECT_EQ(plain.problem, QString());
    ASSERT_NE(delegate.settingsWindowController(), nullptr);
    EXPECT_TRUE(delegate.settingsWindowController()->window()->isVisible());

    EXPECT_EQ(laterStart(TrayViewModel::rawValue(TrayViewModel::Action::recentTranslations)).problem, QString());
    EXPECT_EQ(delegate.container()->statusPanelWindowController()->viewModel()->content(),
              StatusPanelLayout::Content::history);

    EXPECT_EQ(delegate.onboardingWindowController().window(), nullptr);
    EXPECT_EQ(laterStart(TrayViewModel::rawValue(TrayViewModel::Action::showWelcome)).problem, QString());
    ASSERT_NE(delegate.onboardingWindowController().window(), nullptr);
    EXPECT_TRUE(delegate.onboardingWindowController().window()->isVisible());

    EXPECT_EQ(laterStart(TrayViewModel::rawValue(TrayViewModel::Action::quit)).problem, QString());
    EXPECT_TRUE(runUntil([&f] { return f.terminations == 1; }));
    processEvents();
}

// The running copy's side: each request starts its run as the shortcut would; the front window
// only where windows are listed, and nothing before the services have started.
TEST(AppDelegateTest, ARequestedRunStartsAsItsShortcutWould)
{
    class NoWindows final : public platform::WindowServer
    {
    public:
        std::vector<platform::ServerWindow> onScreenWindows() override { return {}; }
        bool listsWindows() const override { return false; }
    };
    for (const bool listsWindows : {true, false}) {
        Fixture f;
        if (!listsWindows)
            f.adjust = [](AppContainer::Backends& b) { b.windowServer = std::make_shared<NoWindows>(); };
        f.store([](AppSettings& settings) { settings.hasCompletedOnboarding = true; });
        AppDelegate delegate(f.environment(f.installedPath()));
        EXPECT_EQ(delegate.runRequested(ShortcutName::translateRegion.name), LaterStartServer::Answer::unavailable)
            << "not started yet";
        delegate.start();
        CaptureCoordinator& coordinator = *delegate.container()->captureCoordinator();

        EXPECT_EQ(delegate.runRequested(ShortcutName::translateWindow.name),
                  listsWindows ? LaterStartServer::Answer::started : LaterStartServer::Answer::unavailable);
        EXPECT_EQ(coordinator.state().kind() == CaptureState::Kind::idle, !listsWindows);
        coordinator.cancel();
        ASSERT_TRUE(runUntil([&] { return coordinator.state().kind() == CaptureState::Kind::idle; }));

        EXPECT_EQ(delegate.runRequested(ShortcutName::translateRegion.name), LaterStartServer::Answer::started);
        EXPECT_EQ(coordinator.state().kind(), CaptureState::Kind::selecting);
        coordinator.cancel();
        ASSERT_TRUE(runUntil([&] { return coordinator.state().kind() == CaptureState::Kind::idle; }));
        processEvents();
    }
}

// A command that comes while the services are being made (their D-Bus waits turn the event loop,
// so the single-instance socket answers meanwhile) is taken, and carried out once they are made,
// instead of being refused to a user who pressed the shortcut just after login.
TEST(AppDelegateTest, ACommandThatComesWhileStartingIsCarriedOutOnceStarted)
{
    Fixture f;
    f.store([](AppSettings& settings) { settings.hasCompletedOnboarding = true; });
    AppDelegate* starting = nullptr;
    std::vector<LaterStartServer::Answer> answers;
    AppDelegate::Environment environment = f.environment(f.installedPath());
    environment.makeContainer = [&starting, &answers, make = environment.makeContainer] {
        // The again shortcut, which warms nothing up that this test would have to wait for.
        answers.push_back(starting->commandRequested(ShortcutName::translateAgain.name));
        answers.push_back(starting->commandRequested(TrayViewModel::rawValue(TrayViewModel::Action::settings)));
        return make();
    };
    AppDelegate delegate(std::move(environment));
    starting = &delegate;
    delegate.start();

    EXPECT_EQ(answers, (std::vector{LaterStartServer::Answer::started, LaterStartServer::Answer::started}));
    CaptureCoordinator& coordinator = *delegate.container()->captureCoordinator();
    EXPECT_EQ(coordinator.state().kind(), CaptureState::Kind::selecting);
    ASSERT_NE(delegate.settingsWindowController(), nullptr);
    EXPECT_TRUE(delegate.settingsWindowController()->window()->isVisible());
    coordinator.cancel();
    ASSERT_TRUE(runUntil([&] { return coordinator.state().kind() == CaptureState::Kind::idle; }));
    processEvents();
}

// A copy that holds the lock but whose event loop does not turn (here: this test's own, busy in the
// call) is named, with what to do.
TEST(AppDelegateTest, ASecondCopySaysWhenTheRunningOneDoesNotAnswer)
{
    QTemporaryDir folder;
    const auto hung = AppDelegate::acquireSingleInstanceLock(folder.path(), u"com.example.Korvane"_s);
    ASSERT_NE(hung.lock, nullptr);
    const auto second = AppDelegate::acquireSingleInstanceLock(folder.path(), u"com.example.Korvane"_s, {},
                                                               std::chrono::milliseconds(200));
    EXPECT_EQ(second.lock, nullptr);
    EXPECT_FALSE(second.refused) << "not an answer of the running copy";
    EXPECT_TRUE(second.problem.contains(
        u"another copy is running (process %1) but is not answering"_s.arg(QCoreApplication::applicationPid())))
        << second.problem.toStdString();
}

TEST(AppDelegateTest, AStartRightAfterQuitWaitsForTheQuittingCopy)
{
    QTemporaryDir folder;
    auto quitting = AppDelegate::acquireSingleInstanceLock(folder.path(), u"com.example.Korvane"_s);
    ASSERT_NE(quitting.lock, nullptr);
    // A quitting copy no longer answers; it lets go while the new one waits.
    quitting.presence.reset();
    std::jthread finishing([&quitting] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        quitting.lock->unlock();
    });
    const auto next =
        AppDelegate::acquireSingleInstanceLock(folder.path(), u"com.example.Korvane"_s, std::chrono::seconds(30));
    EXPECT_NE(next.lock, nullptr);
}

// A lock file left empty or with unreadable contents (a crash while it was written, a full disk)
// is taken over once no live process holds it; one that a live process holds is not.
TEST(AppDelegateTest, ALockWithUnreadableContentsIsTakenOverWhenNoProcessHoldsIt)
{
    const QString name = u"com.example.Korvane"_s;
    for (const QByteArray& contents :
         {QByteArray(), QByteArray("garbage\x01\xff"), QByteArray("\n\n\n\n"), QByteArray("-5\nkorvane\n")}) {
        SCOPED_TRACE(contents.toStdString());
        QTemporaryDir folder;
        const QString path = folder.filePath(name + u".lock"_s);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        // Held by a live process (this one) through the file lock every holder keeps.
        const int held = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        const auto refused =
            AppDelegate::acquireSingleInstanceLock(folder.path(), name, {}, std::chrono::milliseconds(100));
        EXPECT_EQ(refused.lock, nullptr);
        EXPECT_TRUE(refused.problem.contains(u"not answering"_s)) << refused.problem.toStdString();
        ::close(held);

        const auto taken = AppDelegate::acquireSingleInstanceLock(folder.path(), name);
        ASSERT_NE(taken.lock, nullptr) << taken.problem.toStdString();
        qint64 pid = 0;
        QString host;
        QString application;
        ASSERT_TRUE(taken.lock->getLockInfo(&pid, &host, &application));
        EXPECT_EQ(pid, QCoreApplication::applicationPid());
    }
}

TEST(AppDelegateTest, ALockThatCannotBeUsedIsAProblemNamedWithWhatToDo)
{
    const QString name = u"com.example.Korvane"_s;
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::ExeOther;
    const struct
    {
        const char* name;
        std::function<void(const QString& lockPath)> plant;
        QString says;
    } cases[] = {
        {"a folder at the lock's path", [](const QString& path) { QDir().mkpath(path); }, u"a folder"_s},
        // Left by a run as the superuser: this user may neither read it nor replace it.
        {"another user's lock",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("1\nkorvane\nhost\n");
             file.close();
             QFile::setPermissions(path, {});
         },
         u"cannot be opened"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir base;
        const QString folder = base.filePath(u"run"_s);
        ASSERT_TRUE(QDir().mkdir(folder));
        QFile::setPermissions(base.path(), open);
        QFile::setPermissions(folder, open);
        const QString path = folder + u'/' + name + u".lock"_s;
        c.plant(path);

        AppDelegate::InstanceLock lock;
        const bool superuser = ::geteuid() == 0;
        if (superuser)
            ASSERT_EQ(::seteuid(65534), 0);
        lock = AppDelegate::acquireSingleInstanceLock(folder, name);
        if (superuser)
            ASSERT_EQ(::seteuid(0), 0);
        EXPECT_EQ(lock.lock, nullptr);
        EXPECT_TRUE(lock.problem.contains(c.says)) << lock.problem.toStdString();
        EXPECT_TRUE(lock.problem.contains(path)) << lock.problem.toStdString();
        EXPECT_TRUE(lock.problem.contains(u"start Korvane again"_s)) << lock.problem.toStdString();
    }
}

} // namespace
