#include "services/IniSettingsStore.h"

#include <QSet>

#include <algorithm>
#include <iterator>
#include <optional>

namespace korvane {

using namespace Qt::StringLiterals;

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
constexpr QStringView lastSourceLanguage = u"lastSourceLanguage";
constexpr QStringView stored[] = {showsTranslationPanel,
                                  targetLanguage,
                                  dimOpacity,
                                  dismissBehavior,
                                  hasCompletedOnboarding,
                                  onboardingPage,
                                  furthestOnboardingStepRecorded,
                                  sharesUsageStatistics,
                                  hasRecordedFirstLaunch,
                                  hasTranslatedBefore,
                                  hasRecordedPermission};
} // namespace key

// The record as the file holds it, and which of its fields the file could not tell: those hold
// their defaults (statistics: off) but are no choice of the user's, so saving writes them only once
// something sets them.
struct Reading
{
    AppSettings settings;
    QSet<QStringView> unknown;
};

Reading read(const platform::SettingsFile& stored)
{
    Reading reading;
    AppSettings& settings = reading.settings;
    const bool lost = stored.mayHaveLostEntries();
    const auto take = [&reading, lost](QStringView name, auto value, auto& field) {
        if (value)
            field = *value;
        else if (lost)
            reading.unknown.insert(name);
    };
    take(key::showsTranslationPanel, stored.boolValue(key::showsTranslationPanel), settings.showsTranslationPanel);
    std::optional<platform::Language> target;
    // A language without a name ("klingon") is no language this program knows: as good as none.
    if (const auto identifier = stored.stringValue(key::targetLanguage)) {
        if (platform::Language::isWellFormedIdentifier(*identifier)
            && platform::Language::fromIdentifier(*identifier).hasName())
            target = platform::Language::fromIdentifier(*identifier);
        else
            stored.reportNotUnderstood(key::targetLanguage, *identifier, u"a language"_s);
    }
    take(key::targetLanguage, target, settings.targetLanguage);
    std::optional<double> opacity = stored.doubleValue(key::dimOpacity);
    if (opacity)
        opacity = std::min(AppSettings::maximumDimOpacity, std::max(AppSettings::minimumDimOpacity, *opacity));
    take(key::dimOpacity, opacity, settings.dimOpacity);
    std::optional<DismissBehavior> behavior;
    if (const auto text = stored.stringValue(key::dismissBehavior))
        behavior = fromRawValue<DismissBehavior>(*text).value_or(DismissBehavior::clickOutsideOrEsc);
    take(key::dismissBehavior, behavior, settings.dismissBehavior);
    take(key::hasCompletedOnboarding, stored.boolValue(key::hasCompletedOnboarding), settings.hasCompletedOnboarding);
    take(key::onboardingPage, stored.integerValue(key::onboardingPage), settings.onboardingPage);
    take(key::furthestOnboardingStepRecorded, stored.integerValue(key::furthestOnboardingStepRecorded),
         settings.furthestOnboardingStepRecorded);
    // On by default only while no record has been saved: a file that cannot be read, was read in
    // part, was set aside for that, or holds a record without a readable choice may hide the
    // user's "off".
    const bool recordSaved = std::any_of(std::begin(key::stored), std::end(key::stored),
                                         [&stored](QStringView name) { return stored.contains(name); });
    const bool readable = stored.fileState() == platform::SettingsFile::FileState::readable;
    const auto shares = stored.boolValue(key::sharesUsageStatistics);
    if (readable && shares) {
        settings.sharesUsageStatistics = *shares;
    } else if (readable && !lost && !recordSaved) {
        settings.sharesUsageStatistics = true;
    } else {
        settings.sharesUsageStatistics = false;
        reading.unknown.insert(key::sharesUsageStatistics);
    }
    take(key::hasRecordedFirstLaunch, stored.boolValue(key::hasRecordedFirstLaunch), settings.hasRecordedFirstLaunch);
    take(key::hasTranslatedBefore, stored.boolValue(key::hasTranslatedBefore), settings.hasTranslatedBefore);
    take(key::hasRecordedPermission, stored.boolValue(key::hasRecordedPermission), settings.hasRecordedPermission);
    if (const auto identifier = stored.stringValue(key::lastSourceLanguage);
        identifier && platform::Language::isWellFormedIdentifier(*identifier))
        settings.lastSourceLanguage = platform::Language::fromIdentifier(*identifier);
    return reading;
}

} // namespace

IniSettingsStore::IniSettingsStore(std::shared_ptr<platform::SettingsFile> defaults) : defaults(std::move(defaults))
{}

AppSettings IniSettingsStore::load()
{
    // The file may have been changed by hand or by another program since the last load.
    defaults->reload();
    return read(*defaults).settings;
}

void IniSettingsStore::save(const AppSettings& settings)
{
    platform::SettingsFile& stored = *defaults;
    // The record was loaded before the file changed on disk: whatever was changed there is kept.
    if (stored.changedOnDisk())
        stored.keepCopy(u"edited"_s,
                        u"Settings file %1 was changed by another program after it was read"_s.arg(stored.filePath()));
    // A field the file could not tell is written once it differs from what a load gives for it:
    // then the user (or the run) has set it.
    const Reading current = read(stored);
    const auto isSet = [&current](QStringView name, bool changed) {
        return changed || !current.unknown.contains(name);
    };
    const AppSettings& was = current.settings;
    const bool damaged = stored.fileState() == platform::SettingsFile::FileState::damaged;
    if (isSet(key::showsTranslationPanel, settings.showsTranslationPanel != was.showsTranslationPanel))
        stored.setBool(key::showsTranslationPanel, settings.showsTranslationPanel);
    if (isSet(key::targetLanguage, settings.targetLanguage != was.targetLanguage))
        stored.setString(key::targetLanguage, settings.targetLanguage.minimalIdentifier());
    if (isSet(key::dimOpacity, settings.dimOpacity != was.dimOpacity))
        stored.setDouble(key::dimOpacity, settings.dimOpacity);
    if (isSet(key::dismissBehavior, settings.dismissBehavior != was.dismissBehavior))
        stored.setString(key::dismissBehavior, rawValue(settings.dismissBehavior));
    if (isSet(key::hasCompletedOnboarding, settings.hasCompletedOnboarding != was.hasCompletedOnboarding))
        stored.setBool(key::hasCompletedOnboarding, settings.hasCompletedOnboarding);
    if (isSet(key::onboardingPage, settings.onboardingPage != was.onboardingPage))
        stored.setInteger(key::onboardingPage, settings.onboardingPage);
    if (isSet(key::furthestOnboardingStepRecorded,
              settings.furthestOnboardingStepRecorded != was.furthestOnboardingStepRecorded))
        stored.setInteger(key::furthestOnboardingStepRecorded, settings.furthestOnboardingStepRecorded);
    if (isSet(key::sharesUsageStatistics, settings.sharesUsageStatistics != was.sharesUsageStatistics))
        stored.setBool(key::sharesUsageStatistics, settings.sharesUsageStatistics);
    else if (damaged && stored.contains(key::sharesUsageStatistics))
        // What a damaged file seemed to say is not trusted: the choice stays off until it is made.
        stored.remove(key::sharesUsageStatistics);
    if (isSet(key::hasRecordedFirstLaunch, settings.hasRecordedFirstLaunch != was.hasRecordedFirstLaunch))
        stored.setBool(key::hasRecordedFirstLaunch, settings.hasRecordedFirstLaunch);
    if (isSet(key::hasTranslatedBefore, settings.hasTranslatedBefore != was.hasTranslatedBefore))
        stored.setBool(key::hasTranslatedBefore, settings.hasTranslatedBefore);
    if (isSet(key::hasRecordedPermission, settings.hasRecordedPermission != was.hasRecordedPermission))
        stored.setBool(key::hasRecordedPermission, settings.hasRecordedPermission);
    if (settings.lastSourceLanguage)
        stored.setString(key::lastSourceLanguage, settings.lastSourceLanguage->minimalIdentifier());
    else
        stored.remove(key::lastSourceLanguage);
    // Written at once: a crash soon after must not lose a one-time flag. A failure is logged there.
    (void)stored.sync();
    tellChanges(was, settings);
}

} // namespace korvane
