#include "support/QtPrinting.h"
#include "app/AppContainer.h"

#include "services/AppSettings.h"
#include "services/PostHogAnalyticsService.h"
#include "services/SMAppServiceLoginItemService.h"
#include "services/UserDefaultsSettingsStore.h"
#include "capture/GlobalShortcutHotkeyService.h"
#include "capture/PasteboardClipboardService.h"
#include "capture/SCKScreenCaptureService.h"
#include "fakes/FakeAnalyticsClient.h"
#include "overlays/TranslationPanelWindowController.h"
#include "overlays/LanguageBarWindowController.h"
#include "reading/AppleLanguagePackService.h"
#include "reading/AppleTranslationEngine.h"
#include "reading/NLLanguageIdentificationService.h"
#include "reading/VisionOCRService.h"
#include "windows/PermissionWindowController.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct Fixture
{
    QTemporaryDir folder;
    std::shared_ptr<platform::UserDefaults> defaults =
        std::make_shared<platform::UserDefaults>(folder.filePath(u"settings.ini"_s));
    std::shared_ptr<FakeAnalyticsClient> analytics = std::make_shared<FakeAnalyticsClient>();

    // The real backends, but for the settings file, the autostart folder and the analytics client.
    AppContainer::Backends backends()
    {
        auto b = AppContainer::Backends::real(defaults);
        QVariantMap info = b.bundle.info();
        info.insert(u"KorvanePostHogToken"_s, u"phc_TestProjectToken"_s);
        b.bundle = platform::Bundle(info, b.bundle.bundlePath());
        b.loginItems = platform::makeXdgAutostart(b.bundle.bundleIdentifier(), u"/usr/bin/korvane"_s,
                                                  folder.filePath(u"autostart"_s));
        b.analyticsClient = analytics;
        return b;
    }
};

template <typename Concrete, typename Interface>
bool is(const std::shared_ptr<Interface>& service)
{
    return dynamic_cast<Concrete*>(service.get()) != nullptr;
}

TEST(AppContainerTest, BuildsTheRealImplementationOfEveryService)
{
    Fixture f;
    AppContainer container(f.backends());

    EXPECT_TRUE(is<GlobalShortcutHotkeyService>(container.hotkeyService()));
    EXPECT_TRUE(is<LivePermissionService>(container.permissionService()));
    EXPECT_TRUE(is<SCKScreenCaptureService>(container.captureService()));
    EXPECT_TRUE(is<VisionOCRService>(container.ocrService()));
    ASSERT_TRUE(is<AppleLanguagePackService>(container.languagePackService()));
    EXPECT_EQ(static_cast<AppleLanguagePackService&>(*container.languagePackService()).recheckDelays(),
              (QList<platform::Duration>{400ms, 400ms, 600ms}));
    EXPECT_TRUE(is<AppleTranslationEngine>(container.translationEngine()));
    EXPECT_TRUE(is<NLLanguageIdentificationService>(container.languageIdentificationService()));
    EXPECT_TRUE(is<UserDefaultsSettingsStore>(container.settingsStore()));
    EXPECT_TRUE(is<InMemoryTranslationHistoryService>(container.historyService()));
    EXPECT_TRUE(container.historyService()->records().isEmpty());
    EXPECT_TRUE(is<SMAppServiceLoginItemService>(container.loginItemService()));
    EXPECT_TRUE(is<PasteboardClipboardService>(container.clipboardService()));
    EXPECT_TRUE(is<FeedUpdateService>(container.updateService()));
    EXPECT_TRUE(is<PostHogAnalyticsService>(container.analyticsService()));
    ASSERT_NE(container.captureCoordinator(), nullptr);
    EXPECT_EQ(container.captureCoordinator()->state().kind(), CaptureState::Kind::idle);
    EXPECT_NE(container.selectionWindowController(), nullptr);
    EXPECT_NE(container.resultWindowController(), nullptr);
    // The run's status goes to the one notch controller, which the delegate and the menu reach too.
    ASSERT_NE(container.notchWindowController(), nullptr);
    EXPECT_EQ(container.notchPresenter(), container.notchWindowController());
    EXPECT_TRUE(is<PermissionWindowController>(container.permissionPresenter()));
    EXPECT_TRUE(is<TranslationPanelWindowController>(container.translationPanelPresenter()));
    EXPECT_TRUE(is<LanguageBarWindowController>(container.languageBarPresenter()));

    // The capture service logs under this build's identifier.
    const auto& capture = static_cast<SCKScreenCaptureService&>(*container.captureService());
    EXPECT_EQ(capture.logger().name(), platform::Bundle::main().bundleIdentifier() + u".Capture"_s);
}

TEST(AppContainerTest, AnalyticsStartsOnlyWhenUsageStatisticsAreShared)
{
    struct Case
    {
        std::optional<bool> stored;
        bool active;
    };
    for (const Case c : {Case{std::nullopt, true}, Case{true, true}, Case{false, false}}) {
        Fixture f;
        if (c.stored) {
            UserDefaultsSettingsStore store(f.defaults);
            AppSettings settings = store.load();
            settings.sharesUsageStatistics = *c.stored;
            store.save(settings);
        }
        AppContainer container(f.backends());
        EXPECT_EQ(container.analyticsService()->isActive(), c.active) << (c.stored ? int(*c.stored) : -1);
        EXPECT_EQ(f.analytics->calls.contains(u"setup"_s), c.active);
    }
}

} // namespace
