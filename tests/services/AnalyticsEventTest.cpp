/*
 * Checks what an analytics event reports: a name, a set of typed properties, coarse range labels
 * and the raw text of its enumerations. The tests build events through the static factories and
 * compare the results with literal text, so a changed name or label fails here. Two helpers make
 * the string values and a sample translation whose contents the expected table repeats. The last
 * test covers equality of events and of single values.
 */
#include "support/QtPrinting.h"
#include "services/AnalyticsEvent.h"

#include "services/AppSettings.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace Qt::StringLiterals;
using Event = AnalyticsEvent;

namespace korvane {

// GoogleTest finds this through argument-dependent lookup, so it has to sit in the namespace of
// AnalyticsValue. The type word comes first because a string "1" and an int 1 would otherwise look
// alike in a failure. bool needs its own branch ahead of the last one, which would print true as
// int 1.
void PrintTo(const AnalyticsValue& value, std::ostream* out)
{
    std::visit(
        [out](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, QString>)
                *out << "string \"" << payload.toStdString() << '"';
            else if constexpr (std::is_same_v<T, bool>)
                *out << "bool " << (payload ? "true" : "false");
            else
                *out << "int " << payload;
        },
        value.payload);
}

} // namespace korvane

namespace {

AnalyticsValue text(const char16_t* value)
{
    return AnalyticsValue::string(QString::fromUtf16(value));
}

// Only the source list varies. The count 3 falls under the label "2-5" and 1200 ms under
// "1000-2000"; the table below expects these two texts, so the numbers and the table change
// together.
Event::Translation translation(QStringList sources)
{
    return {
        Event::Trigger::frontWindow, Event::Outcome::nothingToTranslate, std::move(sources), u"en"_s, Event::bucket(3),
        Event::durationBucket(1200)};
}

} // namespace

TEST(AnalyticsEvent, EachCaseHasItsNameAndProperties)
{
    struct Case
    {
        Event event;
        QString name;
        AnalyticsProperties properties;
    };
    // Both values of the Boolean are tried for the launch event, and the two events without a
    // payload expect an empty property set. A setting's value is passed as ready text: rawValue
    // gives "escOnly" for the dismissal, while the setting's own name is in snake case.
    const Case cases[] = {
        {Event::appLaunched(false), u"app_launched"_s, {{u"first_launch"_s, AnalyticsValue::boolean(false)}}},
        {Event::appLaunched(true), u"app_launched"_s, {{u"first_launch"_s, AnalyticsValue::boolean(true)}}},
        {Event::onboardingStep(Event::OnboardingStep::tryIt), u"onboarding_step"_s, {{u"step"_s, text(u"try_it")}}},
        {Event::onboardingCompleted(true), u"onboarding_completed"_s, {{u"tried_it"_s, AnalyticsValue::boolean(true)}}},
        {Event::translation(translation({u"de"_s, u"fr"_s})),
         u"translation"_s,
         {{u"trigger"_s, text(u"front_window")},
          {u"outcome"_s, text(u"nothing_to_translate")},
          {u"source_languages"_s, text(u"de,fr")},
          {u"target_language"_s, text(u"en")},
          {u"blocks"_s, text(u"2-5")},
          {u"first_paint_ms"_s, text(u"1000-2000")}}},
        {Event::translationFailed(Event::Trigger::again, Event::FailureReason::unsupportedPair),
         u"translation_failed"_s,
         {{u"trigger"_s, text(u"again")}, {u"reason"_s, text(u"unsupported_pair")}}},
        {Event::featureUsed(Event::Feature::recentTranslations),
         u"feature_used"_s,
         {{u"feature"_s, text(u"recent_translations")}}},
        {Event::settingChanged(Event::Setting::dismiss, rawValue(DismissBehavior::escOnly)),
         u"setting_changed"_s,
         {{u"setting"_s, text(u"dismiss")}, {u"value"_s, text(u"escOnly")}}},
        {Event::settingChanged(Event::Setting::launchAtLogin, u"on"_s),
         u"setting_changed"_s,
         {{u"setting"_s, text(u"launch_at_login")}, {u"value"_s, text(u"on")}}},
        {Event::permissionGranted(), u"permission_granted"_s, {}},
        {Event::firstTranslation(), u"first_translation"_s, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.event.name(), c.name);
        EXPECT_EQ(c.event.properties(), c.properties) << c.name.toStdString();
    }
}

TEST(AnalyticsEvent, SourceLanguagesJoinWithoutSpaces)
{
    const auto sources = [](QStringList codes) {
        return Event::translation(translation(std::move(codes))).properties().value(u"source_languages"_s);
    };
    EXPECT_EQ(sources({}), text(u""));
    EXPECT_EQ(sources({u"es"_s}), text(u"es"));
    EXPECT_EQ(sources({u"de"_s, u"fr"_s, u"ca"_s}), text(u"de,fr,ca"));
}

TEST(AnalyticsEvent, RangeLabelsAtTheirBounds)
{
    // Both ends of a count label belong to it: 5 is still "2-5" and 6 starts "6-20". Negative
    // counts, down to the smallest qint64, share the label of zero.
    const std::pair<qint64, QString> counts[] = {
        {std::numeric_limits<qint64>::min(), u"0"_s},
        {-3, u"0"_s},
        {0, u"0"_s},
        {1, u"1"_s},
        {2, u"2-5"_s},
        {5, u"2-5"_s},
        {6, u"6-20"_s},
        {20, u"6-20"_s},
        {21, u"21+"_s},
        {1000, u"21+"_s},
    };
    for (const auto& [count, label] : counts)
        EXPECT_EQ(Event::bucket(count), label) << count;

    // Here the upper number is left out of the range: 999 gives "500-1000", but 1000 already gives
    // "1000-2000".
    const std::pair<qint64, QString> durations[] = {
        {0, u"<500"_s},         {499, u"<500"_s},       {500, u"500-1000"_s}, {999, u"500-1000"_s},
        {1000, u"1000-2000"_s}, {1999, u"1000-2000"_s}, {2000, u"2000+"_s},   {60000, u"2000+"_s},
    };
    for (const auto& [milliseconds, label] : durations)
        EXPECT_EQ(Event::durationBucket(milliseconds), label) << milliseconds;
}

TEST(AnalyticsEvent, NestedValuesAreMadeFromTheirExactRawValuesOnly)
{
    EXPECT_EQ(fromRawValue<Event::Trigger>(u"front_window"), Event::Trigger::frontWindow);
    // The C++ spelling of the enumerator is not its raw value, and neither it nor an empty text
    // falls back to some case.
    EXPECT_EQ(fromRawValue<Event::Trigger>(u"frontWindow"), std::nullopt);
    EXPECT_EQ(fromRawValue<Event::Trigger>(u""), std::nullopt);
    EXPECT_EQ(fromRawValue<Event::FailureReason>(u"timed_out"), Event::FailureReason::timedOut);
    EXPECT_EQ(fromRawValue<DismissBehavior>(u"escOnly"), DismissBehavior::escOnly);
    EXPECT_EQ(fromRawValue<DismissBehavior>(u"clickOutside"), std::nullopt);
    // The order of the cases counts too. The extra parentheses keep the comma inside the braces
    // from splitting the macro's arguments.
    EXPECT_EQ(allCases<DismissBehavior>(), (std::vector{DismissBehavior::clickOutsideOrEsc, DismissBehavior::escOnly}));

    // Every case of every enumeration goes there and back, with a distinct snake-case text.
    const auto roundTrips = [](auto type) {
        using E = typename decltype(type)::type;
        QStringList texts;
        for (E value : allCases<E>()) {
            const QString raw = rawValue(value);
            EXPECT_EQ(fromRawValue<E>(raw), value) << raw.toStdString();
            // An upper-case letter fails here, so DismissBehavior, with its "escOnly", could not
            // pass through this lambda.
            EXPECT_EQ(raw, raw.toLower()) << raw.toStdString();
            EXPECT_FALSE(texts.contains(raw));
            texts << raw;
        }
        return texts.size();
    };
    // type_identity carries the enumeration as a value, since a function argument cannot be a bare
    // type. The numbers pin the count of cases: one added to or dropped from allCases fails here
    // until the number follows.
    EXPECT_EQ(roundTrips(std::type_identity<Event::Trigger>{}), 6);
    EXPECT_EQ(roundTrips(std::type_identity<Event::Outcome>{}), 4);
    EXPECT_EQ(roundTrips(std::type_identity<Event::FailureReason>{}), 7);
    EXPECT_EQ(roundTrips(std::type_identity<Event::Feature>{}), 6);
    EXPECT_EQ(roundTrips(std::type_identity<Event::Setting>{}), 4);
    EXPECT_EQ(roundTrips(std::type_identity<Event::OnboardingStep>{}), 5);
}

TEST(AnalyticsEvent, EqualOnlyForTheSameCaseWithEqualPayloads)
{
    EXPECT_EQ(Event::appLaunched(true), Event::appLaunched(true));
    EXPECT_NE(Event::appLaunched(true), Event::appLaunched(false));
    // Same Boolean payload, different cases.
    EXPECT_NE(Event::appLaunched(true), Event::onboardingCompleted(true));
    // Neither event has properties, so the case alone tells them apart.
    EXPECT_NE(Event::permissionGranted(), Event::firstTranslation());
    EXPECT_EQ(Event::translation(translation({u"de"_s, u"fr"_s})), Event::translation(translation({u"de"_s, u"fr"_s})));
    // The order of the source languages is part of the payload.
    EXPECT_NE(Event::translation(translation({u"de"_s, u"fr"_s})), Event::translation(translation({u"fr"_s, u"de"_s})));
    EXPECT_NE(Event::settingChanged(Event::Setting::translationPanel, u"on"_s),
              Event::settingChanged(Event::Setting::translationPanel, u"off"_s));
    // The kind of value counts, not its printed digits; 1 and true differ as well.
    EXPECT_NE(AnalyticsValue::string(u"1"_s), AnalyticsValue::integer(1));
    EXPECT_NE(AnalyticsValue::integer(1), AnalyticsValue::boolean(true));
}
