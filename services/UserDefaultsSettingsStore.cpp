#include "services/UserDefaultsSettingsStore.h"

#include <algorithm>

namespace korvane {

namespace {
namespace key {
constexpr QStringView showsTranslationPanel = u"showsTranslationPanel";
constexpr QStringView targetLanguage = u"targetLanguage";
constexpr QStringView dimOpacity = u"dimOpacity";
constexpr QStringView dismissBehavior = u"dismissBehavior";
constexpr QStringView hasCompletedOnboarding = u"hasCompletedOnboarding";
constexpr QStringView onboardingPage = u"onboardingPage";
constexpr QStringView furthestOnboardingStepRecorded = u"furthestOnboardingStepRecorded";
constexpr QStringView sharesUsageStatistics = u"sharesUsageStatistics";
constexpr QStringView hasRecordedFirstLaunch = u"hasRecordedFirstLaunch";
constexpr QStringView hasTranslatedBefore = u"hasTranslatedBefore";
constexpr QStringView hasRecordedPermission = u"hasRecordedPermission";
} // namespace key
} // namespace

UserDefaultsSettingsStore::UserDefaultsSettingsStore(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults(std::move(defaults))
{}

AppSettings UserDefaultsSettingsStore::load()
{
    AppSettings settings;
    const platform::UserDefaults& stored = *defaults;
    settings.showsTranslationPanel = stored.boolValue(key::showsTranslationPanel).value_or(false);
    if (const auto identifier = stored.stringValue(key::targetLanguage); identifier && !identifier->isEmpty())
        settings.targetLanguage = platform::Language::fromIdentifier(*identifier);
    if (const auto opacity = stored.doubleValue(key::dimOpacity))
        settings.dimOpacity = std::min(maximumDimOpacity, std::max(minimumDimOpacity, *opacity));
    if (const auto behavior = stored.stringValue(key::dismissBehavior))
        settings.dismissBehavior =
            fromRawValue<DismissBehavior>(*behavior).value_or(DismissBehavior::clickOutsideOrEsc);
    settings.hasCompletedOnboarding = stored.boolValue(key::hasCompletedOnboarding).value_or(false);
    settings.onboardingPage = stored.integerValue(key::onboardingPage).value_or(0);
    settings.furthestOnboardingStepRecorded = stored.integerValue(key::furthestOnboardingStepRecorded).value_or(-1);
    settings.sharesUsageStatistics = stored.boolValue(key::sharesUsageStatistics).value_or(true);
    settings.hasRecordedFirstLaunch = stored.boolValue(key::hasRecordedFirstLaunch).value_or(false);
    settings.hasTranslatedBefore = stored.boolValue(key::hasTranslatedBefore).value_or(false);
    settings.hasRecordedPermission = stored.boolValue(key::hasRecordedPermission).value_or(false);
    return settings;
}

void UserDefaultsSettingsStore::save(const AppSettings& settings)
{
    platform::UserDefaults& stored = *defaults;
    stored.setBool(key::showsTranslationPanel, settings.showsTranslationPanel);
    stored.setString(key::targetLanguage, settings.targetLanguage.minimalIdentifier());
    stored.setDouble(key::dimOpacity, settings.dimOpacity);
    stored.setString(key::dismissBehavior, rawValue(settings.dismissBehavior));
    stored.setBool(key::hasCompletedOnboarding, settings.hasCompletedOnboarding);
    stored.setInteger(key::onboardingPage, settings.onboardingPage);
    stored.setInteger(key::furthestOnboardingStepRecorded, settings.furthestOnboardingStepRecorded);
    stored.setBool(key::sharesUsageStatistics, settings.sharesUsageStatistics);
    stored.setBool(key::hasRecordedFirstLaunch, settings.hasRecordedFirstLaunch);
    stored.setBool(key::hasTranslatedBefore, settings.hasTranslatedBefore);
    stored.setBool(key::hasRecordedPermission, settings.hasRecordedPermission);
    // Written at once: a crash soon after must not lose a one-time flag. A failure is logged there.
    (void)stored.sync();
}

} // namespace korvane
