/*
 * Wires the application together in two stages. Backends::real() gathers the platform objects, and
 * the constructor builds services and window controllers on them, ending with the capture
 * coordinator that receives nearly all of them. The objects are shared: one settings file, clock
 * and set of screens serve several services, so a change made through one is seen by the others.
 * Construction order matters, because a service built too early would be handed null pointers. The
 * two public factory methods build view models on demand over those same services, and both ask
 * the finished coordinator whether windows can be picked.
 */
#include "app/AppContainer.h"

#include "services/PostHogAnalyticsService.h"
#include "services/XdgAutostartLoginItemService.h"
#include "services/IniSettingsStore.h"
#include "capture/QtTextMeasuringService.h"
#include "capture/GlobalShortcutHotkeyService.h"
#include "capture/LiveWindowListService.h"
#include "capture/QtClipboardService.h"
#include "capture/LiveScreenCaptureService.h"
#include "overlays/TranslationPanelWindowController.h"
#include "overlays/LanguageBarWindowController.h"
#include "capture/ShortcutName.h"
#include "reading/LiveLanguagePackService.h"
#include "reading/LiveTranslationEngine.h"
#include "reading/Cld2LanguageIdentificationService.h"
#include "reading/TranslationSessionDeliverer.h"
#include "reading/LiveOCRService.h"
#include "windows/PermissionWindowController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <chrono>
#include <utility>

using namespace std::chrono_literals;

namespace korvane {

// Needs a live QCoreApplication, since the login item is given the executable's path. The display
// backend is loaded before the shortcuts, screens, grabber and window server because it makes all
// four. `makeUpdater` is not set here and keeps its default initialiser.
AppContainer::Backends AppContainer::Backends::real(std::shared_ptr<platform::SettingsFile> defaults)
{
    Backends backends;
    backends.applicationInfo = platform::ApplicationInfo::main();
    backends.defaults = defaults ? std::move(defaults) : platform::SettingsFile::standard();
    backends.clock = platform::systemClock();
    const std::shared_ptr<platform::DisplayBackend> display = platform::loadDisplayBackend();
    backends.display = display;
    // Takes the settings file chosen above, so `defaults` has to be filled in first; the container
    // later builds its settings store on the same object.
    backends.shortcuts = display->makeGlobalShortcuts(backends.defaults);
    backends.workspace = platform::makeXdgWorkspace();
    backends.screens = display->makeScreens();
    backends.screenGrabber = display->makeScreenGrabber(backends.clock);
    backends.textRecognizer = platform::makeTesseractRecognizer();
    backends.translator = platform::makeApertiumTranslator();
    backends.languageRecognizer = platform::makeCld2LanguageRecognizer();
    backends.windowServer = display->makeWindowServer();
    backends.loginItems =
        platform::makeXdgAutostart(backends.applicationInfo.applicationId(), QCoreApplication::applicationFilePath());
    backends.analyticsClient = platform::sharedAnalyticsClient();
    return backends;
}

AppContainer::AppContainer(Backends backends) : backends_(std::move(backends))
{
    // Refers to the member, because the parameter `backends` has already been moved from.
    Backends& b = backends_;
    const QString logSubsystem = b.applicationInfo.applicationId();

    hotkeyService_ = std::make_shared<GlobalShortcutHotkeyService>(b.shortcuts);
    permissionService_ = std::make_shared<LivePermissionService>(b.workspace, b.display);
    // Shares the permission service made just above, so a capture and the coordinator consult the
    // same object about screen access.
    captureService_ =
        std::make_shared<LiveScreenCaptureService>(permissionService_, b.screens, b.screenGrabber, logSubsystem);
    ocrService_ = std::make_shared<LiveOCRService>(b.textRecognizer);
    languagePackService_ = std::make_shared<LiveLanguagePackService>(QList<platform::Duration>{400ms, 400ms, 600ms},
                                                                     b.translator, b.clock);
    // The host makes sessions for a translator that cannot make them itself. Apertium can, so the
    // engine asks it directly and the host stays idle; it is kept for translators that need it.
    translationTaskHost_ =
        std::make_shared<TranslationTaskHost>(b.clock, TranslationSessionDeliverer::factory(b.translator));
    translationEngine_ =
        std::make_shared<LiveTranslationEngine>(languagePackService_, translationTaskHost_,
                                                /*forceTranslationTaskHost=*/false, 15s, b.translator, b.clock);
    languageIdentificationService_ = std::make_shared<Cld2LanguageIdentificationService>(b.languageRecognizer);
    settingsStore_ = std::make_shared<IniSettingsStore>(b.defaults);
    historyService_ = std::make_shared<InMemoryTranslationHistoryService>();

    // Read once: this value only gives the analytics service its starting state, and a later
    // change in the store does not reach it through this variable.
    const bool sharesUsageStatistics = settingsStore_->load().sharesUsageStatistics;
    analyticsService_ =
        std::make_shared<PostHogAnalyticsService>(b.applicationInfo, sharesUsageStatistics, b.analyticsClient);
    updateService_ = std::make_shared<FeedUpdateService>(b.applicationInfo, b.makeUpdater);
    loginItemService_ = std::make_shared<XdgAutostartLoginItemService>(b.loginItems, b.workspace);
    clipboardService_ = std::make_shared<QtClipboardService>();

    // makeStatusPanelViewModel() reads the history, settings, language pack and analytics members,
    // so this must stay below all four; any one not yet assigned would go into the model as null.
    statusPanelWindowController_ =
        std::make_shared<StatusPanelWindowController>(makeStatusPanelViewModel(), b.screens, b.clock, b.translator);
    // Kept in a local with its concrete type, since the member holds only the interface and the
    // language bar is handed this pointer below.
    const auto sidePanel = std::make_shared<TranslationPanelWindowController>(b.screens);
    translationPanelPresenter_ = sidePanel;
    resultWindowController_ = std::make_shared<ResultWindowController>(b.screens);
    const auto languageBar = std::make_shared<LanguageBarWindowController>(b.screens);
    // Both sit beside the selection: the bar makes way for the side panel.
    languageBar->keepClearOf(sidePanel.get());
    languageBarPresenter_ = languageBar;
    selectionWindowController_ = std::make_shared<SelectionWindowController>(b.screens);
    permissionPresenter_ = std::make_shared<PermissionWindowController>();

    CaptureCoordinator::Services services;
    services.hotkeyService = hotkeyService_;
    services.selectionPresenter = selectionWindowController_;
    services.permissionService = permissionService_;
    services.permissionPresenter = permissionPresenter_;
    services.captureService = captureService_;
    services.ocrService = ocrService_;
    services.translationEngine = translationEngine_;
    services.languageIdentification = languageIdentificationService_;
    services.translationPanelPresenter = translationPanelPresenter_;
    services.resultOverlayPresenter = resultWindowController_;
    // Made only for the coordinator, like the window list below; the container keeps no member for
    // either.
    services.textMeasuring = std::make_shared<QtTextMeasuringService>();
    services.clipboard = clipboardService_;
    services.languagePacks = languagePackService_;
    services.languageBarPresenter = languageBarPresenter_;
    services.statusPanelPresenter = statusPanelWindowController_;
    services.history = historyService_;
    services.settingsStore = settingsStore_;
    services.logSubsystem = logSubsystem;
    // Wall-clock time in UTC, separate from `clock`: replacing the backend clock in a test does
    // not change what this returns.
    services.now = [] { return QDateTime::currentDateTimeUtc(); };
    services.windowList = std::make_shared<LiveWindowListService>(b.windowServer, b.screens);
    services.analytics = analyticsService_;
    services.screens = b.screens;
    services.clock = b.clock;
    services.translator = b.translator;
    // Built last, once every service it takes exists.
    captureCoordinator_ = std::make_shared<CaptureCoordinator>(std::move(services));
}

// Members go in reverse order of declaration: the container lets go of the coordinator first and
// of the backends last, so services are released before what they stand on.
AppContainer::~AppContainer() = default;

std::shared_ptr<StatusPanelViewModel> AppContainer::makeStatusPanelViewModel() const
{
    return std::make_shared<StatusPanelViewModel>(historyService_, settingsStore_, languagePackService_,
                                                  analyticsService_, backends_.clock);
}

namespace {

// The program the shortcut commands run: the installed link in the prefix's bin folder where it
// leads to this executable (the shorter path, and the one on the user's PATH), else the executable.
QString commandProgram()
{
    QString executable = QCoreApplication::applicationFilePath();
    const QFileInfo info(executable);
    // Three folders up from the executable's own, then into bin: /usr/lib/korvane/bin/korvane
    // gives /usr/bin/korvane. cleanPath() works on the text alone, so the result may name a file
    // that does not exist.
    QString link = QDir::cleanPath(info.absolutePath() + QStringLiteral("/../../../bin/") + info.fileName());
    // Compares the files after following symbolic links. A missing link has an empty canonical
    // path and so does not match, and a program of the same name from elsewhere resolves to a
    // different file; both fall back to the executable.
    if (QFileInfo(link).canonicalFilePath() == info.canonicalFilePath())
        return link;
    return executable;
}

} // namespace

std::shared_ptr<SettingsViewModel> AppContainer::makeSettingsViewModel() const
{
    auto model =
        std::make_shared<SettingsViewModel>(languagePackService_, settingsStore_, loginItemService_, analyticsService_,
                                            updateService_, backends_.translator, backends_.applicationInfo);
    // The model's constructor does not take these, so they are set before it is handed out.
    model->setShortcutSession(captureCoordinator_->offersWindowPicking(), commandProgram());
    return model;
}

std::unique_ptr<OnboardingViewModel> AppContainer::makeOnboardingViewModel(std::function<void()> onFinish)
{
    OnboardingViewModel::Shortcuts shortcuts;
    // Backends built by hand may have no shortcuts; the guide then gets empty key texts and no
    // command.
    if (backends_.shortcuts) {
        if (const auto region = backends_.shortcuts->value(ShortcutName::translateRegion)) {
            shortcuts.region = region->toString();
            shortcuts.regionKeys = region->keyNames();
        }
        if (const auto window = backends_.shortcuts->value(ShortcutName::translateWindow))
            shortcuts.window = window->toString();
        // Where the session does not let keys be grabbed, the guide also gets a command line that
        // starts a region run, for the user to bind in the desktop's own settings.
        if (!backends_.shortcuts->canGrabKeys())
            shortcuts.regionCommand =
                ShortcutCommand::commandLine(commandProgram(), ShortcutName::translateRegion.name);
    }
    shortcuts.offersWindowPicking = captureCoordinator_->offersWindowPicking();
    // The try-it closure holds its own reference to the coordinator instead of capturing `this`,
    // so it stays valid independently of the container.
    const std::shared_ptr<CaptureCoordinator> coordinator = captureCoordinator_;
    auto model = std::make_unique<OnboardingViewModel>(
        OnboardingViewModel::Services{permissionService_, settingsStore_, languagePackService_, loginItemService_,
                                      analyticsService_, backends_.translator},
        std::move(shortcuts), [coordinator] { coordinator->translateRegion(); }, std::move(onFinish));
    // The caller owns the model and may destroy it while the coordinator still holds this
    // callback. The QPointer then turns null and the call does nothing; a strong reference here
    // would also form a cycle, as the model's closure already holds the coordinator.
    coordinator->setOnTranslated([weak = QPointer<OnboardingViewModel>(model.get())] {
        if (weak)
            weak->noteTranslated();
    });
    return model;
}

} // namespace korvane
