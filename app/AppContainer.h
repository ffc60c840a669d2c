#pragma once

#include "services/AnalyticsService.h"
#include "services/FeedUpdateService.h"
#include "services/LivePermissionService.h"
#include "services/LoginItemService.h"
#include "services/PermissionService.h"
#include "services/SettingsStore.h"
#include "services/UpdateService.h"
#include "capture/CaptureCoordinator.h"
#include "capture/ClipboardService.h"
#include "capture/HotkeyService.h"
#include "capture/LanguageBarPresenting.h"
#include "capture/StatusPanelPresenting.h"
#include "capture/PermissionPresenting.h"
#include "capture/ScreenCaptureService.h"
#include "reading/TextMeasuringService.h"
#include "capture/TranslationHistoryService.h"
#include "capture/TranslationPanelPresenting.h"
#include "capture/WindowListService.h"
#include "overlays/StatusPanelWindowController.h"
#include "overlays/ResultWindowController.h"
#include "overlays/SelectionWindowController.h"
#include "windows/UpdateWindow.h"
#include "platform/analytics/AnalyticsClient.h"
#include "platform/core/ApplicationInfo.h"
#include "platform/core/Concurrency.h"
#include "platform/core/SettingsFile.h"
#include "platform/DisplayBackend.h"
#include "platform/LanguageRecognizer.h"
#include "platform/LoginItems.h"
#include "platform/ScreenCapture.h"
#include "platform/Screens.h"
#include "platform/Shortcuts.h"
#include "platform/TextRecognizer.h"
#include "platform/Translation.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "reading/LanguageIdentificationService.h"
#include "reading/LanguagePackService.h"
#include "reading/OCRService.h"
#include "reading/TranslationEngine.h"
#include "reading/TranslationTaskHost.h"
#include "windows/SettingsViewModel.h"
#include "windows/OnboardingViewModel.h"

#include <memory>

namespace korvane {

// Builds every service and the capture run once, in a fixed order, and hands them out by their
// interfaces. Lives until the process ends. Main thread.
class AppContainer
{
public:
    // What the services stand on: the desktop, the settings file, the recogniser, the translator,
    // the network clients. Tests replace some of them; the application uses real().
    struct Backends
    {
        platform::ApplicationInfo applicationInfo{QVariantMap{}};
        std::shared_ptr<platform::SettingsFile> defaults;
        std::shared_ptr<platform::GlobalShortcuts> shortcuts;
        std::shared_ptr<platform::Workspace> workspace;
        // The session's display: its access to the screen, what its desktop asks and says. None
        // loads the session's own.
        std::shared_ptr<platform::DisplayBackend> display;
        std::shared_ptr<platform::Screens> screens;
        std::shared_ptr<platform::ScreenGrabber> screenGrabber;
        std::shared_ptr<platform::TextRecognizer> textRecognizer;
        std::shared_ptr<platform::Translator> translator;
        std::shared_ptr<const platform::LanguageRecognizer> languageRecognizer;
        std::shared_ptr<platform::WindowServer> windowServer;
        std::shared_ptr<platform::LoginItems> loginItems;
        std::shared_ptr<platform::AnalyticsClient> analyticsClient;
        // The updater on the application's own feed, with the standard update window.
        FeedUpdateService::UpdaterFactory makeUpdater = [](const platform::ApplicationInfo& info,
                                                           platform::UpdaterUserDriverDelegate& delegate) {
            return platform::makeStandardUpdater(info, delegate, std::make_shared<StandardUpdateUserDriver>());
        };
        std::shared_ptr<platform::Clock> clock;

        // The running application's own, with the settings in `defaults` (the standard file when
        // none is given).
        static Backends real(std::shared_ptr<platform::SettingsFile> defaults = {});
    };

    explicit AppContainer(Backends backends);
    ~AppContainer();
    AppContainer(const AppContainer&) = delete;
    AppContainer& operator=(const AppContainer&) = delete;

    const std::shared_ptr<HotkeyService>& hotkeyService() const { return hotkeyService_; }
    const std::shared_ptr<PermissionService>& permissionService() const { return permissionService_; }
    const std::shared_ptr<ScreenCaptureService>& captureService() const { return captureService_; }
    const std::shared_ptr<OCRService>& ocrService() const { return ocrService_; }
    const std::shared_ptr<LanguagePackService>& languagePackService() const { return languagePackService_; }
    const std::shared_ptr<TranslationEngine>& translationEngine() const { return translationEngine_; }
    const std::shared_ptr<LanguageIdentificationService>& languageIdentificationService() const
    {
        return languageIdentificationService_;
    }
    const std::shared_ptr<SettingsStore>& settingsStore() const { return settingsStore_; }
    const std::shared_ptr<TranslationHistoryService>& historyService() const { return historyService_; }
    const std::shared_ptr<LoginItemService>& loginItemService() const { return loginItemService_; }
    const std::shared_ptr<ClipboardService>& clipboardService() const { return clipboardService_; }
    const std::shared_ptr<UpdateService>& updateService() const { return updateService_; }
    const std::shared_ptr<AnalyticsService>& analyticsService() const { return analyticsService_; }
    std::shared_ptr<StatusPanelPresenting> statusPanelPresenter() const { return statusPanelWindowController_; }
    const std::shared_ptr<StatusPanelWindowController>& statusPanelWindowController() const
    {
        return statusPanelWindowController_;
    }
    const std::shared_ptr<SelectionWindowController>& selectionWindowController() const
    {
        return selectionWindowController_;
    }
    const std::shared_ptr<PermissionPresenting>& permissionPresenter() const { return permissionPresenter_; }
    const std::shared_ptr<TranslationPanelPresenting>& translationPanelPresenter() const
    {
        return translationPanelPresenter_;
    }
    const std::shared_ptr<ResultWindowController>& resultWindowController() const { return resultWindowController_; }
    const std::shared_ptr<LanguageBarPresenting>& languageBarPresenter() const { return languageBarPresenter_; }
    const std::shared_ptr<CaptureCoordinator>& captureCoordinator() const { return captureCoordinator_; }
    const std::shared_ptr<platform::Screens>& screens() const { return backends_.screens; }
    const std::shared_ptr<platform::GlobalShortcuts>& shortcuts() const { return backends_.shortcuts; }

    // A new model for the settings window, on the container's services.
    std::shared_ptr<SettingsViewModel> makeSettingsViewModel() const;

    // A new model for the onboarding guide, on the container's services; its try-it button starts a
    // region run, and from now on the run's success reaches this model (while it exists) and no
    // earlier one. `onFinish` closes its window.
    std::unique_ptr<OnboardingViewModel> makeOnboardingViewModel(std::function<void()> onFinish);

private:
    // Made before its window controller, which it is handed to.
    std::shared_ptr<StatusPanelViewModel> makeStatusPanelViewModel() const;

    Backends backends_;
    std::shared_ptr<HotkeyService> hotkeyService_;
    std::shared_ptr<PermissionService> permissionService_;
    std::shared_ptr<ScreenCaptureService> captureService_;
    std::shared_ptr<OCRService> ocrService_;
    std::shared_ptr<LanguagePackService> languagePackService_;
    std::shared_ptr<TranslationTaskHost> translationTaskHost_;
    std::shared_ptr<TranslationEngine> translationEngine_;
    std::shared_ptr<LanguageIdentificationService> languageIdentificationService_;
    std::shared_ptr<SettingsStore> settingsStore_;
    std::shared_ptr<TranslationHistoryService> historyService_;
    std::shared_ptr<AnalyticsService> analyticsService_;
    std::shared_ptr<UpdateService> updateService_;
    std::shared_ptr<LoginItemService> loginItemService_;
    std::shared_ptr<ClipboardService> clipboardService_;
    std::shared_ptr<StatusPanelWindowController> statusPanelWindowController_;
    std::shared_ptr<TranslationPanelPresenting> translationPanelPresenter_;
    std::shared_ptr<ResultWindowController> resultWindowController_;
    std::shared_ptr<LanguageBarPresenting> languageBarPresenter_;
    std::shared_ptr<SelectionWindowController> selectionWindowController_;
    std::shared_ptr<PermissionPresenting> permissionPresenter_;
    std::shared_ptr<CaptureCoordinator> captureCoordinator_;
};

} // namespace korvane
