/*
 * Translates the settings record into named entries of a platform::UserDefaults object and back.
 * Loading rereads the file first, then replaces each missing or unusable entry with a fallback, so
 * callers get a complete record in any case. Saving goes the other way with the same key names,
 * keeps a copy of a file that was changed meanwhile, and syncs at the end. Since a save writes the
 * whole record, a caller that wants to change one setting loads, alters that field and saves the
 * result; a record built from scratch would overwrite the rest.
 */
#include "services/UserDefaultsSettingsStore.h"

#include <algorithm>
#include <iterator>

namespace korvane {

using namespace Qt::StringLiterals;

namespace {
namespace key {
// These strings are the entry names in the user's settings. Changing one makes load miss the value
// stored under the old name and fall back to the default.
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
constexpr QStringView lastSourceLanguage = u"lastSourceLanguage";
// The entries that every save writes; load takes the presence of any one of them as proof that a
// record was saved. lastSourceLanguage is left out because save removes it when no language is
// set.
constexpr QStringView stored[] = {showsTranslationPanel,  targetLanguage,         dimOpacity,
                                  dismissBehavior,        hasCompletedOnboarding, onboardingPage,
                                  furthestOnboardingStepRecorded, sharesUsageStatistics, hasRecordedFirstLaunch,
                                  hasTranslatedBefore,    hasRecordedPermission};
} // namespace key
} // namespace

// Reads nothing yet. The pointer must not be null, since load and save dereference it without a
// check.
UserDefaultsSettingsStore::UserDefaultsSettingsStore(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults(std::move(defaults))
{}

AppSettings UserDefaultsSettingsStore::load()
{
    AppSettings settings;
    platform::UserDefaults& stored = *defaults;
    // The file may have been changed by hand or by another program since the last load.
    stored.reload();
    settings.showsTranslationPanel = stored.boolValue(key::showsTranslationPanel).value_or(false);
    // An absent or malformed identifier never reaches fromIdentifier; the field then keeps the
    // default AppSettings gave it.
    if (const auto identifier = stored.stringValue(key::targetLanguage);
        identifier && platform::Language::isWellFormedIdentifier(*identifier))
        settings.targetLanguage = platform::Language::fromIdentifier(*identifier);
    // Values outside the range move to the nearer bound. The argument order matters for a NaN:
    // std::max returns its first argument when the comparison is false, so a NaN becomes the
    // minimum instead of passing through.
    if (const auto opacity = stored.doubleValue(key::dimOpacity))
        settings.dimOpacity = std::min(maximumDimOpacity, std::max(minimumDimOpacity, *opacity));
    // Two fallbacks: without an entry the record's own default stays, while a text that names no
    // known behavior gives clickOutsideOrEsc.
    if (const auto behavior = stored.stringValue(key::dismissBehavior))
        settings.dismissBehavior =
            fromRawValue<DismissBehavior>(*behavior).value_or(DismissBehavior::clickOutsideOrEsc);
    settings.hasCompletedOnboarding = stored.boolValue(key::hasCompletedOnboarding).value_or(false);
    settings.onboardingPage = stored.integerValue(key::onboardingPage).value_or(0);
    // -1 stands for no entry, so that it can be told from a recorded step 0.
    settings.furthestOnboardingStepRecorded = stored.integerValue(key::furthestOnboardingStepRecorded).value_or(-1);
    // On by default only while no record has been saved: a file that cannot be read, was read in
    // part, or holds a record without a readable choice may hide the user's "off".
    const bool recordSaved = std::any_of(std::begin(key::stored), std::end(key::stored),
                                         [&stored](QStringView name) { return stored.contains(name); });
    // Kept as an optional, because "no readable choice" must stay distinct from a stored "off" in
    // the next step.
    const auto shares = stored.boolValue(key::sharesUsageStatistics);
    // With a readable file, a stored choice decides. Without one, an empty store gives true, but a
    // store holding only targetLanguage gives false, as a record exists. Any other file state
    // gives false, even if a stored true was read.
    settings.sharesUsageStatistics = stored.fileState() == platform::UserDefaults::FileState::readable
                                     && (shares ? *shares : !recordSaved);
    settings.hasRecordedFirstLaunch = stored.boolValue(key::hasRecordedFirstLaunch).value_or(false);
    settings.hasTranslatedBefore = stored.boolValue(key::hasTranslatedBefore).value_or(false);
    settings.hasRecordedPermission = stored.boolValue(key::hasRecordedPermission).value_or(false);
    if (const auto identifier = stored.stringValue(key::lastSourceLanguage);
        identifier && platform::Language::isWellFormedIdentifier(*identifier))
        settings.lastSourceLanguage = platform::Language::fromIdentifier(*identifier);
    return settings;
}

void UserDefaultsSettingsStore::save(const AppSettings& settings)
{
    platform::UserDefaults& stored = *defaults;
    // The record was loaded before the file changed on disk: whatever was changed there is kept.
    if (stored.changedOnDisk())
        stored.keepCopy(u"edited"_s, u"Settings file %1 was changed by another program after it was read"_s.arg(
                                         stored.filePath()));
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
    // Removing the entry keeps an earlier language from coming back at the next load.
    if (settings.lastSourceLanguage)
        stored.setString(key::lastSourceLanguage, settings.lastSourceLanguage->minimalIdentifier());
    else
        stored.remove(key::lastSourceLanguage);
    // Written at once: a crash soon after must not lose a one-time flag. A failure is logged there.
    (void)stored.sync();
}

} // namespace korvane
