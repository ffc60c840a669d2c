/*
 * Compares two settings records field by field and lists what differs, so that a save can tell
 * which settings it changed.
 */
#include "services/AppSettings.h"

namespace korvane {

// Each stored field needs its own line here, or a change to it goes unreported.
// preferredSourceLanguage has no Field and is left out because it is never stored: records
// differing only there are unequal under operator== yet give an empty list.
QList<AppSettings::Field> AppSettings::changedFields(const AppSettings& before, const AppSettings& after)
{
    QList<Field> fields;
    const auto note = [&fields](Field field, bool differs) {
        if (differs)
            fields.append(field);
    };
    note(Field::showsTranslationPanel, before.showsTranslationPanel != after.showsTranslationPanel);
    note(Field::targetLanguage, before.targetLanguage != after.targetLanguage);
    // An exact comparison: going from 0.22 to 0.23 counts as a change.
    note(Field::dimOpacity, before.dimOpacity != after.dimOpacity);
    note(Field::dismissBehavior, before.dismissBehavior != after.dismissBehavior);
    note(Field::hasCompletedOnboarding, before.hasCompletedOnboarding != after.hasCompletedOnboarding);
    note(Field::sharesUsageStatistics, before.sharesUsageStatistics != after.sharesUsageStatistics);
    note(Field::hasRecordedFirstLaunch, before.hasRecordedFirstLaunch != after.hasRecordedFirstLaunch);
    note(Field::hasTranslatedBefore, before.hasTranslatedBefore != after.hasTranslatedBefore);
    note(Field::hasRecordedPermission, before.hasRecordedPermission != after.hasRecordedPermission);
    // Two absent languages are equal; gaining or losing one counts as a change.
    note(Field::lastSourceLanguage, before.lastSourceLanguage != after.lastSourceLanguage);
    note(Field::onboardingPage, before.onboardingPage != after.onboardingPage);
    note(Field::furthestOnboardingStepRecorded,
         before.furthestOnboardingStepRecorded != after.furthestOnboardingStepRecorded);
    return fields;
}

} // namespace korvane
