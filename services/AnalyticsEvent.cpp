/*
 * Turns an event, held as one of several cases in a variant, into its name and its properties.
 * name() and properties() both visit case_, so a new case needs a handler in each. The bucket
 * functions reduce a count or a duration to a coarse range given as text; properties() does not
 * call them and passes on the text a case already holds.
 */
#include "services/AnalyticsEvent.h"

namespace korvane {

using namespace Qt::StringLiterals;

namespace {

// Inherits the call operators of all the lambdas it is given and merges them into one overload
// set, from which std::visit picks by the type of the case held.
template <typename... Handlers> struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};

AnalyticsValue text(QString value)
{
    return AnalyticsValue::string(std::move(value));
}

} // namespace

QString AnalyticsEvent::name() const
{
    return std::visit(Overloaded{
                          [](const AppLaunched&) { return u"app_launched"_s; },
                          [](const OnboardingStepReached&) { return u"onboarding_step"_s; },
                          [](const OnboardingCompleted&) { return u"onboarding_completed"_s; },
                          [](const Translation&) { return u"translation"_s; },
                          [](const TranslationFailed&) { return u"translation_failed"_s; },
                          [](const FeatureUsed&) { return u"feature_used"_s; },
                          [](const SettingChanged&) { return u"setting_changed"_s; },
                          [](const PermissionGranted&) { return u"permission_granted"_s; },
                          [](const FirstTranslation&) { return u"first_translation"_s; },
                      },
                      case_);
}

AnalyticsProperties AnalyticsEvent::properties() const
{
    // std::visit needs one return type from all handlers, so the cases without properties return
    // an empty AnalyticsProperties.
    return std::visit(
        Overloaded{
            [](const AppLaunched& c) {
                return AnalyticsProperties{{u"first_launch"_s, AnalyticsValue::boolean(c.firstLaunch)}};
            },
            [](const OnboardingStepReached& c) { return AnalyticsProperties{{u"step"_s, text(rawValue(c.step))}}; },
            [](const OnboardingCompleted& c) {
                return AnalyticsProperties{{u"tried_it"_s, AnalyticsValue::boolean(c.triedIt)}};
            },
            [](const Translation& c) {
                // The languages become one string in list order, "de" and "fr" giving "de,fr".
                // Blocks and first paint go in as held, with no bucketing here.
                return AnalyticsProperties{
                    {u"trigger"_s, text(rawValue(c.trigger))},
                    {u"outcome"_s, text(rawValue(c.outcome))},
                    {u"source_languages"_s, text(c.sourceLanguages.join(u','))},
                    {u"target_language"_s, text(c.targetLanguage)},
                    {u"blocks"_s, text(c.blocks)},
                    {u"first_paint_ms"_s, text(c.firstPaintMilliseconds)},
                };
            },
            [](const TranslationFailed& c) {
                return AnalyticsProperties{{u"trigger"_s, text(rawValue(c.trigger))},
                                           {u"reason"_s, text(rawValue(c.reason))}};
            },
            [](const FeatureUsed& c) { return AnalyticsProperties{{u"feature"_s, text(rawValue(c.feature))}}; },
            [](const SettingChanged& c) {
                return AnalyticsProperties{{u"setting"_s, text(rawValue(c.setting))}, {u"value"_s, text(c.value)}};
            },
            [](const PermissionGranted&) { return AnalyticsProperties(); },
            [](const FirstTranslation&) { return AnalyticsProperties(); },
        },
        case_);
}

// Upper bounds are inclusive: 5 gives "2-5", 6 gives "6-20" and 21 gives "21+". A negative count
// falls in with zero.
QString AnalyticsEvent::bucket(qint64 count)
{
    if (count <= 0)
        return u"0"_s;
    if (count == 1)
        return u"1"_s;
    if (count <= 5)
        return u"2-5"_s;
    if (count <= 20)
        return u"6-20"_s;
    return u"21+"_s;
}

// Here a bound belongs to the range above it, unlike in bucket(): 499 gives "<500", 500 gives
// "500-1000" and 2000 gives "2000+".
QString AnalyticsEvent::durationBucket(qint64 milliseconds)
{
    if (milliseconds < 500)
        return u"<500"_s;
    if (milliseconds < 1000)
        return u"500-1000"_s;
    if (milliseconds < 2000)
        return u"1000-2000"_s;
    return u"2000+"_s;
}

} // namespace korvane
