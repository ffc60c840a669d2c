/*
 * Checks the key-value settings compiled into the program, and how language tags are shortened.
 * The first test reads the shared instance that the build filled; the second builds its own from a
 * small map, so it can hold a wrongly typed value and leave keys out. The language test stands
 * apart and runs a table of tags through one call.
 */
#include "support/QtPrinting.h"
#include "platform/core/ApplicationInfo.h"

#include "platform/core/Locale.h"
#include "platform/core/Log.h"

#include <gtest/gtest.h>

using namespace korvane::platform;
using namespace Qt::StringLiterals;

TEST(ApplicationInfo, TheBuildsValuesAreEmbeddedAsText)
{
    const ApplicationInfo& applicationInfo = ApplicationInfo::main();
    // One build setting feeds both the information values and the log subsystem.
    EXPECT_EQ(applicationInfo.string(info_key::applicationId), defaultLogSubsystem());
    EXPECT_FALSE(applicationInfo.shortVersion().isEmpty());
    EXPECT_FALSE(applicationInfo.buildVersion().isEmpty());
    // Present even when a build leaves them empty, and always text.
    for (const QStringView key :
         {info_key::postHogToken, info_key::analyticsHost, info_key::updateFeedURL, info_key::updatePublicKey})
        EXPECT_EQ(applicationInfo.object(key).typeId(), QMetaType::QString) << key.toString().toStdString();
}

TEST(ApplicationInfo, KeepsTheTypesItWasGiven)
{
    const ApplicationInfo applicationInfo({{u"KorvanePostHogToken"_s, 42}, {u"ShortVersion"_s, u"2.0"_s}});
    EXPECT_EQ(applicationInfo.object(info_key::postHogToken), QVariant(42));
    // A QVariant holding 42 would convert to "42"; the string getter must give an empty string for
    // a value that isn't text.
    EXPECT_EQ(applicationInfo.string(info_key::postHogToken), QString());
    EXPECT_EQ(applicationInfo.shortVersion(), u"2.0"_s);
    EXPECT_FALSE(applicationInfo.object(info_key::updateFeedURL).isValid());
    // The map has no identifier, so this expects the fallback, the same text the log subsystem
    // uses.
    EXPECT_EQ(applicationInfo.applicationId(), defaultLogSubsystem());
}

TEST(Language, MinimalIdentifierDropsWhatTheLanguageImplies)
{
    // A part goes only if the bare language already implies it: "pt" implies Brazil, so "pt-PT"
    // stays whole.
    const std::pair<const char16_t*, QString> cases[] = {
        {u"en", u"en"_s},
        {u"en-US", u"en"_s},
        {u"en-Latn-US", u"en"_s},
        {u"en-GB", u"en-GB"_s},
        {u"pt-BR", u"pt"_s},
        {u"pt-PT", u"pt-PT"_s},
        {u"zh-Hans", u"zh"_s},
        {u"zh-Hant", u"zh-TW"_s},
        {u"sr-Latn", u"sr-Latn"_s},
        {u"und", u"und"_s},
        {u"", u""_s},
    };
    for (const auto& [identifier, minimal] : cases)
        EXPECT_EQ(Language::fromIdentifier(identifier).minimalIdentifier(), minimal)
            << QString::fromUtf16(identifier).toStdString();
}
