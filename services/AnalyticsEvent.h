/*
 * Models one usage event as a tagged union. A static factory wraps the matching payload struct in
 * a std::variant, and because the constructor is private, other code can only get an event from a
 * factory or by copying one. Readers take the typed data from payload(), or the name and key-value
 * form from name() and properties(). The tables after the class pair each enumerator with a fixed
 * text, so renaming an enumerator leaves the text as it was. Comparing two events compares the
 * case first and then the payload fields.
 */
#pragma once

// The closed vocabulary of the anonymous usage statistics. Deliberately coarse: languages travel as
// codes, counts and durations as range labels, choices as fixed snake-case words; no case carries
// recognised or translated text, window titles, paths or pixels.

#include "services/AnalyticsValue.h"
#include "services/RawValue.h"

#include <QString>
#include <QStringList>

#include <array>
#include <variant>

namespace korvane {

class AnalyticsEvent
{
public:
    // What started a run.
    enum class Trigger { area, window, frontWindow, again, expand, retranslate };
    // How a run that reached a result ended.
    enum class Outcome { translated, noText, nothingToTranslate, nothingReadable };
    // Why a run failed.
    enum class FailureReason {
        notDownloaded,
        unsupportedPair,
        timedOut,
        translationFailed,
        capture,
        recognition,
        permission,
    };
    // A feature the user invoked.
    enum class Feature { peek, copy, languageChanged, languageDownload, windowMode, recentTranslations };
    // A setting the user changed.
    enum class Setting { targetLanguage, translationPanel, dismiss, launchAtLogin };
    // The onboarding page reached, welcome first.
    enum class OnboardingStep { welcome, permission, language, tryIt, done };

    // The only payload with default member values, so a caller can fill it field by field and hand
    // it to translation() without leaving anything indeterminate. The two label fields are plain
    // strings that nothing here checks, so the caller has to convert its numbers before storing
    // them.
    struct Translation
    {
        Trigger trigger = Trigger::area;
        Outcome outcome = Outcome::translated;
        QStringList sourceLanguages;    // language codes
        QString targetLanguage;         // a language code
        // A run with 7 blocks is stored as "6-20", not as "7".
        QString blocks;                 // a label of bucket()
        // 1500 milliseconds are stored as "1000-2000".
        QString firstPaintMilliseconds; // a label of durationBucket()

        friend bool operator==(const Translation&, const Translation&) = default;
    };

    // The payload of each case.
    struct AppLaunched
    {
        // Has no default, so a payload declared without an initializer would hold an indeterminate
        // value; the factory always supplies one.
        bool firstLaunch;
        friend bool operator==(const AppLaunched&, const AppLaunched&) = default;
    };
    struct OnboardingStepReached
    {
        OnboardingStep step;
        friend bool operator==(const OnboardingStepReached&, const OnboardingStepReached&) = default;
    };
    struct OnboardingCompleted
    {
        bool triedIt;
        friend bool operator==(const OnboardingCompleted&, const OnboardingCompleted&) = default;
    };
    // For runs that ended without a result; a run that found no text is a Translation with
    // Outcome::noText instead.
    struct TranslationFailed
    {
        Trigger trigger;
        FailureReason reason;
        friend bool operator==(const TranslationFailed&, const TranslationFailed&) = default;
    };
    struct FeatureUsed
    {
        Feature feature;
        friend bool operator==(const FeatureUsed&, const FeatureUsed&) = default;
    };
    struct SettingChanged
    {
        Setting setting;
        QString value; // sent unchanged
        friend bool operator==(const SettingChanged&, const SettingChanged&) = default;
    };
    // Has no fields, so two of these are always equal. It stays distinct from FirstTranslation,
    // also empty, because the variant records which alternative it holds.
    struct PermissionGranted
    {
        friend bool operator==(const PermissionGranted&, const PermissionGranted&) = default;
    };
    struct FirstTranslation
    {
        friend bool operator==(const FirstTranslation&, const FirstTranslation&) = default;
    };
    using Case = std::variant<AppLaunched, OnboardingStepReached, OnboardingCompleted, Translation, TranslationFailed,
                              FeatureUsed, SettingChanged, PermissionGranted, FirstTranslation>;

    static AnalyticsEvent appLaunched(bool firstLaunch) { return AnalyticsEvent(AppLaunched{firstLaunch}); }
    static AnalyticsEvent onboardingStep(OnboardingStep step) { return AnalyticsEvent(OnboardingStepReached{step}); }
    static AnalyticsEvent onboardingCompleted(bool triedIt) { return AnalyticsEvent(OnboardingCompleted{triedIt}); }
    // Takes the record by value and moves it on, so a caller that passes a temporary pays for no
    // copy of the list and strings.
    static AnalyticsEvent translation(Translation translation) { return AnalyticsEvent(std::move(translation)); }
    static AnalyticsEvent translationFailed(Trigger trigger, FailureReason reason)
    {
        return AnalyticsEvent(TranslationFailed{trigger, reason});
    }
    static AnalyticsEvent featureUsed(Feature feature) { return AnalyticsEvent(FeatureUsed{feature}); }
    // The text goes into the payload as given, with no bucketing or check, so the caller has to
    // pass a value that is already coarse enough to send.
    static AnalyticsEvent settingChanged(Setting setting, QString value)
    {
        return AnalyticsEvent(SettingChanged{setting, std::move(value)});
    }
    static AnalyticsEvent permissionGranted() { return AnalyticsEvent(PermissionGranted{}); }
    static AnalyticsEvent firstTranslation() { return AnalyticsEvent(FirstTranslation{}); }

    // The reference points into this event and must not outlive it; calling this on a temporary
    // and keeping the result leaves it dangling.
    const Case& payload() const { return case_; }

    // "app_launched", "translation", …
    QString name() const;
    // A fresh dictionary per call; empty for the cases without a payload.
    AnalyticsProperties properties() const;

    // The count label: "0" (none or fewer), "1", "2-5", "6-20", "21+".
    static QString bucket(qint64 count);
    // The duration label of whole milliseconds: "<500", "500-1000", "1000-2000", "2000+".
    static QString durationBucket(qint64 milliseconds);

    friend bool operator==(const AnalyticsEvent&, const AnalyticsEvent&) = default;

private:
    // Each factory passes a concrete payload struct, whose type selects the variant alternative.
    // Being explicit and private, this keeps a bare payload from turning into an event unnoticed.
    explicit AnalyticsEvent(Case payload) : case_(std::move(payload)) {}

    Case case_;
};

// The unnamed argument carries no data: it only selects the overload, since functions cannot
// differ by return type alone. A new enumerator needs an entry here and a larger array size. An
// entry beyond the size fails to compile, but a forgotten entry does not.
constexpr std::array<RawValueCase<AnalyticsEvent::Trigger>, 6> rawValueCases(
    std::type_identity<AnalyticsEvent::Trigger>)
{
    using enum AnalyticsEvent::Trigger;
    // The outer braces open the std::array, the next its inner array, and the third the first
    // entry.
    return {{{area, u"area"},
             {window, u"window"},
             {frontWindow, u"front_window"},
             {again, u"again"},
             {expand, u"expand"},
             {retranslate, u"retranslate"}}};
}

// These words cover runs that reached a result; the words for failed runs are in the FailureReason
// table.
constexpr std::array<RawValueCase<AnalyticsEvent::Outcome>, 4> rawValueCases(
    std::type_identity<AnalyticsEvent::Outcome>)
{
    using enum AnalyticsEvent::Outcome;
    return {{{translated, u"translated"},
             {noText, u"no_text"},
             {nothingToTranslate, u"nothing_to_translate"},
             {nothingReadable, u"nothing_readable"}}};
}

// The using enum stays inside the function body because FailureReason and OnboardingStep both have
// an enumerator named permission; at namespace scope the two would clash.
constexpr std::array<RawValueCase<AnalyticsEvent::FailureReason>, 7> rawValueCases(
    std::type_identity<AnalyticsEvent::FailureReason>)
{
    using enum AnalyticsEvent::FailureReason;
    return {{{notDownloaded, u"not_downloaded"},
             {unsupportedPair, u"unsupported_pair"},
             {timedOut, u"timed_out"},
             {translationFailed, u"translation_failed"},
             {capture, u"capture"},
             {recognition, u"recognition"},
             {permission, u"permission"}}};
}

// The texts are written out rather than derived from the enumerators: languageChanged becomes
// "language_changed".
constexpr std::array<RawValueCase<AnalyticsEvent::Feature>, 6> rawValueCases(
    std::type_identity<AnalyticsEvent::Feature>)
{
    using enum AnalyticsEvent::Feature;
    return {{{peek, u"peek"},
             {copy, u"copy"},
             {languageChanged, u"language_changed"},
             {languageDownload, u"language_download"},
             {windowMode, u"window_mode"},
             {recentTranslations, u"recent_translations"}}};
}

// Names only which setting changed; the new value travels beside it in SettingChanged::value.
constexpr std::array<RawValueCase<AnalyticsEvent::Setting>, 4> rawValueCases(
    std::type_identity<AnalyticsEvent::Setting>)
{
    using enum AnalyticsEvent::Setting;
    return {{{targetLanguage, u"target_language"},
             {translationPanel, u"translation_panel"},
             {dismiss, u"dismiss"},
             {launchAtLogin, u"launch_at_login"}}};
}

// The enumerators count from 0 for welcome to 4 for done, so inserting a step in the middle shifts
// the numbers of those after it, while their texts stay the same.
constexpr std::array<RawValueCase<AnalyticsEvent::OnboardingStep>, 5> rawValueCases(
    std::type_identity<AnalyticsEvent::OnboardingStep>)
{
    using enum AnalyticsEvent::OnboardingStep;
    return {{{welcome, u"welcome"},
             {permission, u"permission"},
             {language, u"language"},
             {tryIt, u"try_it"},
             {done, u"done"}}};
}

} // namespace korvane
