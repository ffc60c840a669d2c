/*
 * Checks how AppContainer wires the program together: which concrete class stands behind each
 * service interface, whether analytics starts according to the stored choice, and how a refused
 * screen request reaches the permission window. Each test takes its backends from a Fixture,
 * alters them if needed and builds a container from them. The settings file object and the
 * analytics fake are shared between fixture and container, so a test can prepare the one
 * beforehand and read the other afterwards.
 */
#include "support/QtPrinting.h"
#include "app/AppContainer.h"

#include "services/AppSettings.h"
#include "services/PostHogAnalyticsService.h"
#include "services/XdgAutostartLoginItemService.h"
#include "services/IniSettingsStore.h"
#include "capture/GlobalShortcutHotkeyService.h"
#include "capture/QtClipboardService.h"
#include "capture/LiveScreenCaptureService.h"
#include "fakes/FakeAnalyticsClient.h"
#include "fakes/FakeDisplayBackend.h"
#include "overlays/TranslationPanelWindowController.h"
#include "overlays/LanguageBarWindowController.h"
#include "reading/LiveLanguagePackService.h"
#include "reading/LiveTranslationEngine.h"
#include "reading/Cld2LanguageIdentificationService.h"
#include "reading/LiveOCRService.h"
#include "windows/PermissionWindowController.h"
#include "capture/PermissionViewModel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct Fixture
{
    // Declared first because the settings path below is built from it; members are destroyed in
    // reverse order, so the folder is also removed last.
    QTemporaryDir folder;
    std::shared_ptr<platform::SettingsFile> defaults =
        std::make_shared<platform::SettingsFile>(folder.filePath(u"settings.ini"_s));
    std::shared_ptr<FakeAnalyticsClient> analytics = std::make_shared<FakeAnalyticsClient>();

    // The real backends, but for the settings file, the autostart folder and the analytics client.
    AppContainer::Backends backends()
    {
        auto b = AppContainer::Backends::real(defaults);
        // Works on a copy of the real information: only the token is added, and the executable
        // path is carried over unchanged.
        QVariantMap info = b.applicationInfo.info();
        info.insert(u"KorvanePostHogToken"_s, u"phc_TestProjectToken"_s);
        b.applicationInfo = platform::ApplicationInfo(info, b.applicationInfo.executablePath());
        // The entry goes into the temporary folder, so no test touches the autostart folder of the
        // user running it.
        b.loginItems = platform::makeXdgAutostart(b.applicationInfo.applicationId(), u"/usr/bin/korvane"_s,
                                                  folder.filePath(u"autostart"_s));
        b.analyticsClient = analytics;
        return b;
    }
};

// Also false for a null service, since a dynamic_cast of a null pointer gives null; each use
// therefore checks that the service exists as well. A class derived from Concrete would pass too.
template <typename Concrete, typename Interface> bool is(const std::shared_ptr<Interface>& service)
{
    return dynamic_cast<Concrete*>(service.get()) != nullptr;
}

TEST(AppContainerTest, BuildsTheRealImplementationOfEveryService)
{
    Fixture f;
    AppContainer container(f.backends());

    EXPECT_TRUE(is<GlobalShortcutHotkeyService>(container.hotkeyService()));
    EXPECT_TRUE(is<LivePermissionService>(container.permissionService()));
    EXPECT_TRUE(is<LiveScreenCaptureService>(container.captureService()));
    EXPECT_TRUE(is<LiveOCRService>(container.ocrService()));
    // ASSERT rather than EXPECT: the static_cast that follows is only valid if the type is right,
    // so the test has to stop here otherwise.
    ASSERT_TRUE(is<LiveLanguagePackService>(container.languagePackService()));
    EXPECT_EQ(static_cast<LiveLanguagePackService&>(*container.languagePackService()).recheckDelays(),
              (QList<platform::Duration>{400ms, 400ms, 600ms}));
    EXPECT_TRUE(is<LiveTranslationEngine>(container.translationEngine()));
    EXPECT_TRUE(is<Cld2LanguageIdentificationService>(container.languageIdentificationService()));
    EXPECT_TRUE(is<IniSettingsStore>(container.settingsStore()));
    EXPECT_TRUE(is<InMemoryTranslationHistoryService>(container.historyService()));
    EXPECT_TRUE(container.historyService()->records().isEmpty());
    EXPECT_TRUE(is<XdgAutostartLoginItemService>(container.loginItemService()));
    EXPECT_TRUE(is<QtClipboardService>(container.clipboardService()));
    EXPECT_TRUE(is<FeedUpdateService>(container.updateService()));
    EXPECT_TRUE(is<PostHogAnalyticsService>(container.analyticsService()));
    ASSERT_NE(container.captureCoordinator(), nullptr);
    EXPECT_EQ(container.captureCoordinator()->state().kind(), CaptureState::Kind::idle);
    EXPECT_NE(container.selectionWindowController(), nullptr);
    EXPECT_NE(container.resultWindowController(), nullptr);
    // The run's status goes to the one status panel controller, which the delegate and the menu reach too.
    ASSERT_NE(container.statusPanelWindowController(), nullptr);
    // Compares the pointers, not just the types: a second controller of the same class would fail
    // here.
    EXPECT_EQ(container.statusPanelPresenter(), container.statusPanelWindowController());
    EXPECT_TRUE(is<PermissionWindowController>(container.permissionPresenter()));
    EXPECT_TRUE(is<TranslationPanelWindowController>(container.translationPanelPresenter()));
    EXPECT_TRUE(is<LanguageBarWindowController>(container.languageBarPresenter()));

    // The capture service logs under this build's identifier.
    const auto& capture = static_cast<LiveScreenCaptureService&>(*container.captureService());
    EXPECT_EQ(capture.logger().name(), platform::ApplicationInfo::main().applicationId() + u".Capture"_s);
}

// The choice has to be in the settings before the container is built, because the checks come
// straight after construction with no further call to start analytics.
TEST(AppContainerTest, AnalyticsStartsOnlyWhenUsageStatisticsAreShared)
{
    struct Case
    {
        // nullopt means that nothing was saved at all, as at a first start, where sharing is on by
        // default.
        std::optional<bool> stored;
        bool active;
    };
    for (const Case c : {Case{std::nullopt, true}, Case{true, true}, Case{false, false}}) {
        // A new folder, settings file and fake for each case, so that neither a saved choice nor a
        // recorded call carries over to the next.
        Fixture f;
        if (c.stored) {
            // Writes through a store of its own on the same file object the container will use. It
            // loads first because save writes the whole record.
            IniSettingsStore store(f.defaults);
            AppSettings settings = store.load();
            settings.sharesUsageStatistics = *c.stored;
            store.save(settings);
        }
        AppContainer container(f.backends());
        // On failure the message shows the case: 1 or 0 for a stored choice, -1 for none.
        EXPECT_EQ(container.analyticsService()->isActive(), c.active) << (c.stored ? int(*c.stored) : -1);
        // With sharing off the client must not even be set up, which is stricter than staying
        // inactive.
        EXPECT_EQ(f.analytics->calls.contains(u"setup"_s), c.active);
    }
}

} // namespace

// The permission window and the next request both follow the session's display backend: where the
// desktop asks (the screen sharing portal), a "no" shows the window in words of asking with the
// desktop's reason, and the next request lets the desktop ask again.
TEST(AppContainerTest, ARefusalWhereTheDesktopAsksIsShownWithItsReasonAndAskedAgain)
{
    Fixture f;
    // The test keeps its own pointer to the fake, so it can change the desktop's answer and count
    // requests after the container has taken the backends.
    auto display = std::make_shared<FakeDisplayBackend>();
    display->asks = true;
    display->refusal = u"You did not allow Korvane to read the screen when your desktop asked"_s;
    display->desktop = {u"GNOME"_s, u"Screen Share"_s, u"GNOME on Xorg"_s};
    AppContainer::Backends backends = f.backends();
    backends.display = display;
    AppContainer container(std::move(backends));
    const auto& coordinator = container.captureCoordinator();

    coordinator->translateRegion();
    // No event loop turn is needed: the request, the refusal and the return to idle all happen
    // within the call.
    EXPECT_EQ(display->requests, 1);
    EXPECT_EQ(coordinator->state().kind(), CaptureState::Kind::idle);
    const auto* window = dynamic_cast<PermissionWindowController*>(container.permissionPresenter().get());
    // Both pointers are needed below; the first is null if the presenter is of another class, the
    // second if no view was made.
    ASSERT_TRUE(window && window->view());
    const PermissionViewModel& shown = *window->view()->viewModel();
    // Words of asking (the desktop is named only in a Wayland session, which this test is not).
    EXPECT_TRUE(shown.explanation().contains(u"Allow Korvane when"_s)) << shown.explanation().toStdString();
    // The reason was given without a full stop, so finding it with one shows that the window makes
    // it a sentence of its own.
    EXPECT_TRUE(shown.explanation().contains(display->refusal + u"."_s));
    EXPECT_FALSE(shown.explanation().contains(u"gives no program a way"_s));

    // The user answers yes this time: the request goes on to the freeze.
    display->requestGrants = true;
    coordinator->translateRegion();
    // A count of 2 shows that the earlier refusal was not remembered as final: the desktop was
    // asked again.
    EXPECT_EQ(display->requests, 2);
    EXPECT_EQ(coordinator->state().kind(), CaptureState::Kind::selecting);
    // Ends the open selection before the container and its services are destroyed.
    coordinator->cancel();
}
