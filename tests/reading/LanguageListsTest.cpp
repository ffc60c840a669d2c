#include "support/QtPrinting.h"
#include "reading/LanguageChoice.h"
#include "reading/LanguageOption.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace korvane;
using namespace Qt::StringLiterals;
using platform::Language;

namespace korvane {

void PrintTo(const LanguageOption& option, std::ostream* out)
{
    *out << option.language.identifier().toStdString() << " \"" << option.name.toStdString() << '"';
}

void PrintTo(const LanguageChoice& choice, std::ostream* out)
{
    *out << choice.language.identifier().toStdString() << " \"" << choice.name.toStdString() << '"'
         << (choice.isDownloaded ? " downloaded" : "");
}

} // namespace korvane

namespace {

QList<Language> languages(std::initializer_list<QStringView> identifiers)
{
    QList<Language> list;
    for (QStringView identifier : identifiers)
        list << Language::fromIdentifier(identifier);
    return list;
}

Language lang(QStringView identifier)
{
    return Language::fromIdentifier(identifier);
}

} // namespace

TEST(LanguageOption, OnePerMinimalIdentifierSortedByName)
{
    EXPECT_EQ(LanguageOption::options(languages({u"de", u"en", u"de-DE"})),
              (QList<LanguageOption>{{lang(u"en"), u"English"_s}, {lang(u"de"), u"German"_s}}));
    // pt-BR's minimal identifier is pt; pt-PT keeps its region.
    EXPECT_EQ(LanguageOption::options(languages({u"pt-BR", u"pt", u"pt-PT"})),
              (QList<LanguageOption>{{lang(u"pt-BR"), u"Portuguese (Brazil)"_s},
                                     {lang(u"pt-PT"), u"Portuguese (Portugal)"_s}}));
    // Names that sort alike keep their order; case does not count ("ccc" has no English name).
    EXPECT_EQ(LanguageOption::options(languages({u"zh-Hant", u"de", u"zh-Hans", u"ccc"})),
              (QList<LanguageOption>{{lang(u"ccc"), u"ccc"_s},
                                     {lang(u"zh-Hant"), u"Chinese"_s},
                                     {lang(u"zh-Hans"), u"Chinese"_s},
                                     {lang(u"de"), u"German"_s}}));
    EXPECT_TRUE(LanguageOption::options({}).isEmpty());
}

TEST(LanguageChoice, LeavesOutTheSourceAndPutsDownloadedFirst)
{
    EXPECT_EQ(LanguageChoice::choices(languages({u"en", u"en-GB", u"fr", u"de"}), {u"fr"_s}, lang(u"en")),
              (QList<LanguageChoice>{{lang(u"fr"), u"French"_s, true}, {lang(u"de"), u"German"_s, false}}));
    // Every region of the source's language goes, before duplicates are dropped.
    EXPECT_EQ(LanguageChoice::choices(languages({u"pt-BR", u"pt", u"fr"}), {}, lang(u"pt-PT")),
              (QList<LanguageChoice>{{lang(u"fr"), u"French"_s, false}}));
    // The installed set holds minimal identifiers; duplicates of a minimal identifier are dropped.
    EXPECT_EQ(
        LanguageChoice::choices(languages({u"es", u"pt-BR", u"de", u"de-DE", u"ca"}), {u"pt"_s, u"de"_s}, lang(u"en")),
        (QList<LanguageChoice>{{lang(u"de"), u"German"_s, true},
                               {lang(u"pt-BR"), u"Portuguese (Brazil)"_s, true},
                               {lang(u"ca"), u"Catalan"_s, false},
                               {lang(u"es"), u"Spanish"_s, false}}));
    // A source without a language code leaves out only its own minimal identifier.
    EXPECT_EQ(LanguageChoice::choices(languages({u"und", u"en"}), {}, lang(u"und")),
              (QList<LanguageChoice>{{lang(u"en"), u"English"_s, false}}));
    EXPECT_TRUE(LanguageChoice::choices({}, {u"en"_s}, lang(u"en")).isEmpty());
}
