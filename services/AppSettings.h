#pragma once

#include "services/RawValue.h"
#include "platform/core/Locale.h"

#include <QList>
#include <QtGlobal>

#include <array>
#include <optional>

namespace korvane {

// How a shown result is closed.
enum class DismissBehavior {
    clickOutsideOrEsc, // a click outside the translated region, or Esc
    escOnly,           // only Esc
};

constexpr std::array<RawValueCase<DismissBehavior>, 2> rawValueCases(std::type_identity<DismissBehavior>)
{
    return {{
        {DismissBehavior::clickOutsideOrEsc, u"clickOutsideOrEsc"},
        {DismissBehavior::escOnly, u"escOnly"},
    }};
}

// Everything the application remembers between launches. Plain value: every reader loads a fresh
// record from the settings store, every writer loads, changes one field and saves the whole record.
struct AppSettings
{
    // The stored fields, one per setting: what a save says it changed.
    enum class Field {
        showsTranslationPanel,
        targetLanguage,
        dimOpacity,
        dismissBehavior,
        hasCompletedOnboarding,
        sharesUsageStatistics,
        hasRecordedFirstLaunch,
        hasTranslatedBefore,
        hasRecordedPermission,
        lastSourceLanguage,
        onboardingPage,
        furthestOnboardingStepRecorded,
    };

    // The dimming's range: a stored value outside it is brought into it, and the settings window
    // offers no other.
    static constexpr double minimumDimOpacity = 0.05;
    static constexpr double maximumDimOpacity = 0.6;

    bool showsTranslationPanel = false;
    platform::Language targetLanguage = platform::Language::fromIdentifier(u"en");
    // Never stored: always Spanish. Debian packages no German translation pair, and this language is
    // the planner's last fallback, the warm-up's source and the source of the offered pack downloads,
    // so it must be one that translates to and from English here.
    platform::Language preferredSourceLanguage = platform::Language::fromIdentifier(u"es");
    double dimOpacity = 0.22;
    DismissBehavior dismissBehavior = DismissBehavior::clickOutsideOrEsc;
    bool hasCompletedOnboarding = false;
    bool sharesUsageStatistics = true;
    bool hasRecordedFirstLaunch = false;
    bool hasTranslatedBefore = false;
    bool hasRecordedPermission = false;
    // The source language of the last translated run: with the target, the direction that the
    // warm-up at launch gets going. None until a run has translated something.
    std::optional<platform::Language> lastSourceLanguage;
    qint64 onboardingPage = 0;                  // 0 … 4
    qint64 furthestOnboardingStepRecorded = -1; // -1: no step event sent yet

    // The fields whose values differ between two records, in the order above.
    static QList<Field> changedFields(const AppSettings& before, const AppSettings& after);

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

} // namespace korvane
