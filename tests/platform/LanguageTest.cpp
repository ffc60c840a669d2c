/*
 * Checks how language identifiers are split into parts, shortened, named and compared, and how
 * text is ordered for a locale. The table rows feed `Language::fromIdentifier`, and a loop
 * compares each result with the rest of the row, so a new case needs only a new row. Two kinds of
 * sameness are kept apart here: `isSameLanguage` treats pt-BR and pt-PT as one language, while
 * `==` and the hash follow the whole canonical identifier. The tests share no state and can run in
 * any order.
 */
#include "support/QtPrinting.h"
#include "platform/core/Locale.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace korvane::platform;
using namespace Qt::StringLiterals;

namespace {

// Gives an absent part a visible mark, so that a row can state "no script" as plain text. A part
// that is present but empty would come out as "" and still fail against "∅".
QString orNone(const std::optional<QString>& part)
{
    return part.value_or(u"∅"_s);
}

} // namespace

TEST(Language, PartsMinimalIdentifiersAndEnglishNames)
{
    struct Case
    {
        QString given;
        QString identifier, code, script, region;
        // What is left once likely subtags can supply the rest: "pt-BR" shrinks to "pt" because
        // Brazil is the likely region, but "pt-PT" must keep its region or it would turn
        // Brazilian.
        QString minimal;
        QString name;
    };
    const Case cases[] = {
        {u"pt-BR"_s, u"pt-BR"_s, u"pt"_s, u"∅"_s, u"BR"_s, u"pt"_s, u"Portuguese (Brazil)"_s},
        {u"pt-PT"_s, u"pt-PT"_s, u"pt"_s, u"∅"_s, u"PT"_s, u"pt-PT"_s, u"Portuguese (Portugal)"_s},
        {u"en"_s, u"en"_s, u"en"_s, u"∅"_s, u"∅"_s, u"en"_s, u"English"_s},
        {u"en_us"_s, u"en-US"_s, u"en"_s, u"∅"_s, u"US"_s, u"en"_s, u"English (United States)"_s},
        {u"EN-gb"_s, u"en-GB"_s, u"en"_s, u"∅"_s, u"GB"_s, u"en-GB"_s, u"English (United Kingdom)"_s},
        {u"de-DE"_s, u"de-DE"_s, u"de"_s, u"∅"_s, u"DE"_s, u"de"_s, u"German (Germany)"_s},
        {u"es-419"_s, u"es-419"_s, u"es"_s, u"∅"_s, u"419"_s, u"es-419"_s, u"Spanish (Latin America)"_s},
        // The script is never named; likely subtags put traditional Chinese in Taiwan.
        {u"zh-Hans"_s, u"zh-Hans"_s, u"zh"_s, u"Hans"_s, u"∅"_s, u"zh"_s, u"Chinese"_s},
        {u"zh-Hant"_s, u"zh-Hant"_s, u"zh"_s, u"Hant"_s, u"∅"_s, u"zh-TW"_s, u"Chinese"_s},
        {u"zh-hant-tw"_s, u"zh-Hant-TW"_s, u"zh"_s, u"Hant"_s, u"TW"_s, u"zh-TW"_s, u"Chinese (Taiwan)"_s},
        // Deprecated codes are replaced.
        {u"iw"_s, u"he"_s, u"he"_s, u"∅"_s, u"∅"_s, u"he"_s, u"Hebrew"_s},
        // Codes and regions without an English name: the code stands as it is, the region adds nothing.
        {u"xx"_s, u"xx"_s, u"xx"_s, u"∅"_s, u"∅"_s, u"xx"_s, u"xx"_s},
        {u"xx-BR"_s, u"xx-BR"_s, u"xx"_s, u"∅"_s, u"BR"_s, u"xx-BR"_s, u"xx (Brazil)"_s},
        {u"en-XY"_s, u"en-XY"_s, u"en"_s, u"∅"_s, u"XY"_s, u"en-XY"_s, u"English"_s},
        // No language code: never minimised (likely subtags would make these English and German).
        {u"und"_s, u"und"_s, u"∅"_s, u"∅"_s, u"∅"_s, u"und"_s, u"Unknown language"_s},
        {u"und-DE"_s, u"und-DE"_s, u"∅"_s, u"∅"_s, u"DE"_s, u"und-DE"_s, u"und-DE (Germany)"_s},
        // Not a language tag at all: kept as given.
        {u"not a tag"_s, u"not a tag"_s, u"∅"_s, u"∅"_s, u"∅"_s, u"not a tag"_s, u"not a tag"_s},
        {u"en-"_s, u"en-"_s, u"∅"_s, u"∅"_s, u"∅"_s, u"en-"_s, u"en-"_s},
        {QString(), QString(), u"∅"_s, u"∅"_s, u"∅"_s, QString(), QString()},
    };
    for (const Case& c : cases) {
        const Language language = Language::fromIdentifier(c.given);
        SCOPED_TRACE(c.given.toStdString());
        // Qt compares a null QString as equal to an empty one, so the table's last row accepts
        // either here.
        EXPECT_EQ(language.identifier(), c.identifier);
        EXPECT_EQ(orNone(language.languageCode()), c.code);
        EXPECT_EQ(orNone(language.script()), c.script);
        EXPECT_EQ(orNone(language.region()), c.region);
        EXPECT_EQ(language.minimalIdentifier(), c.minimal);
        EXPECT_EQ(language.displayName(), c.name);
    }
}

TEST(Language, SameLanguageIgnoresRegionAndScriptButNotAMissingCode)
{
    struct Case
    {
        QString a, b;
        bool same;
    };
    const Case cases[] = {
        {u"pt-BR"_s, u"pt-PT"_s, true},
        {u"zh-Hans"_s, u"zh-Hant"_s, true},
        {u"en"_s, u"en-GB"_s, true},
        {u"he"_s, u"iw"_s, true},
        {u"en"_s, u"de"_s, false},
        {u"xx"_s, u"xx-XY"_s, true},
        // Without a code only equal minimal identifiers match: "und" is not English.
        {u"und"_s, u"und"_s, true},
        {u"und"_s, u"en"_s, false},
        {u"und-DE"_s, u"de"_s, false},
        {u"not a tag"_s, u"not a tag"_s, true},
        {u"not a tag"_s, u"en"_s, false},
    };
    for (const Case& c : cases) {
        const auto a = Language::fromIdentifier(c.a);
        const auto b = Language::fromIdentifier(c.b);
        // The relation must be symmetric, so each pair is asked both ways. A check that looked for
        // a missing code on one side only could pass "und" against "en" and fail the reverse.
        EXPECT_EQ(a.isSameLanguage(b), c.same) << c.a.toStdString() << " / " << c.b.toStdString();
        EXPECT_EQ(b.isSameLanguage(a), c.same) << c.b.toStdString() << " / " << c.a.toStdString();
    }
}

TEST(Language, EqualityAndHashFollowTheCanonicalIdentifier)
{
    // An underscore or a hyphen, and either case, lead to the same canonical "en-US".
    const auto american = Language::fromIdentifier(u"en_US");
    EXPECT_EQ(american, Language::fromIdentifier(u"EN-us"));
    EXPECT_NE(american, Language::fromIdentifier(u"en"));
    EXPECT_NE(Language::fromIdentifier(u"pt-BR"), Language::fromIdentifier(u"pt-PT"));
    // The entry made from "en_US" is found again through "en-US", which needs equal languages to
    // hash equally. The size stays 2 because "en" is a different key.
    QHash<Language, int> byLanguage{{american, 1}, {Language::fromIdentifier(u"en"), 2}};
    EXPECT_EQ(byLanguage.value(Language::fromIdentifier(u"en-US")), 1);
    EXPECT_EQ(byLanguage.size(), 2);
}

TEST(LocalizedCaseInsensitiveOrder, IgnoresCaseAndFollowsTheLocale)
{
    // The locale is named outright, so the expected order does not depend on the settings of the
    // machine.
    const LocalizedCaseInsensitiveOrder german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.compare(u"english", u"English"), 0);
    // As a less-than, the call must give false for strings that compare as equal; sorting and
    // ordered containers rely on that.
    EXPECT_FALSE(german(u"english", u"English"));
    // By plain code units "a" (97) would come after "B" (66), so this fails if case is allowed to
    // decide.
    EXPECT_TRUE(german(u"apfel", u"Birne"));
    EXPECT_TRUE(german(u"Äpfel", u"Birne")); // Ä sorts with A, not after Z
    EXPECT_TRUE(german(u"Zebra", u"zulu"));
}
