/*
 * Checks typed lookup in the bundle's values, first on the instance the build filled and then on
 * one made from a hand-written map, and the shortest form of language tags. The hand-written map
 * is what lets a number sit under a key normally read as text.
 */
#include "support/QtPrinting.h"
#include "platform/bundle.h"

#include "platform/locale.h"
#include "platform/log.h"

#include <gtest/gtest.h>

using namespace korvane::platform;
using namespace Qt::StringLiterals;

TEST(Bundle, TheBuildsValuesAreEmbeddedAsText)
{
    const Bundle& bundle = Bundle::main();
    // One build setting feeds both the information values and the log subsystem.
    EXPECT_EQ(bundle.string(bundle_key::bundleIdentifier), defaultLogSubsystem());
    EXPECT_FALSE(bundle.shortVersion().isEmpty());
    EXPECT_FALSE(bundle.bundleVersion().isEmpty());
    // Present even when a build leaves them empty, and always text.
    for (const QStringView key : {bundle_key::postHogToken, bundle_key::analyticsHost, bundle_key::updateFeedURL,
                                  bundle_key::updatePublicKey})
        EXPECT_EQ(bundle.object(key).typeId(), QMetaType::QString) << key.toString().toStdString();
}

TEST(Bundle, KeepsTheTypesItWasGiven)
{
    const Bundle bundle({{u"KorvanePostHogToken"_s, 42}, {u"ShortVersion"_s, u"2.0"_s}});
    EXPECT_EQ(bundle.object(bundle_key::postHogToken), QVariant(42));
    // The number under this key stays a number for object(), while string() yields an empty string
    // instead of "42".
    EXPECT_EQ(bundle.string(bundle_key::postHogToken), QString());
    EXPECT_EQ(bundle.shortVersion(), u"2.0"_s);
    // A key that was never given reads as an invalid QVariant, which sets it apart from one
    // present with empty text.
    EXPECT_FALSE(bundle.object(bundle_key::updateFeedURL).isValid());
    EXPECT_EQ(bundle.bundleIdentifier(), defaultLogSubsystem());
}

TEST(Language, MinimalIdentifierDropsWhatTheLanguageImplies)
{
    // "zh-Hant" shortens to a region, "zh-TW", as Taiwan implies the traditional script; "sr-Latn"
    // keeps its script because plain "sr" implies Cyrillic.
    const std::pair<const char16_t*, QString> cases[] = {
        {u"en", u"en"_s},        {u"en-US", u"en"_s},       {u"en-Latn-US", u"en"_s}, {u"en-GB", u"en-GB"_s},
        {u"pt-BR", u"pt"_s},     {u"pt-PT", u"pt-PT"_s},    {u"zh-Hans", u"zh"_s},    {u"zh-Hant", u"zh-TW"_s},
        {u"sr-Latn", u"sr-Latn"_s}, {u"und", u"und"_s},     {u"", u""_s},
    };
    for (const auto& [identifier, minimal] : cases)
        EXPECT_EQ(Language::fromIdentifier(identifier).minimalIdentifier(), minimal)
            << QString::fromUtf16(identifier).toStdString();
}
