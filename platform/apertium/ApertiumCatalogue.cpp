/*
 * Answers which translation modes serve a language pair from one constant table, and looks at the
 * disk only to see whether a mode file is there. directionsFor picks and orders the matching rows;
 * installedModePath takes the first of them whose file exists, and availability only rewords its
 * result as a status. When no row matches, unsupportedPair searches the table again to say which
 * side is at fault. supportedLanguages and languagesReadBy list languages straight from the rows,
 * so a new row reaches all of these answers at once. Nothing is cached, so a package installed
 * while the program runs is seen at the next call.
 */
#include "platform/apertium/ApertiumCatalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <array>

namespace korvane::platform::apertium {

using namespace Qt::StringLiterals;

namespace {

// One row per mode, in one direction only; the way back is a row of its own where a mode for it
// exists. Row order shows outside: it sets the order of supportedLanguages and languagesReadBy,
// and that of equally good matches in directionsFor.
struct DirectionRow
{
    // The name of the mode file without its ".mode" ending, so it must match the installed file
    // exactly, region suffix included.
    const char* mode;
    // Language codes the direction reads and writes, space-separated; the first is the one listed
    // among the supported languages, the others are aliases (Serbo-Croatian reads Croatian, Serbian
    // and Bosnian; Norwegian "no" is Bokmål).
    const char* sources;
    // Codes in the same form as in sources. With "nb no" a request for either code finds the row,
    // while a row with the single code "hr" does not answer a request for "sr".
    const char* targets;
    // The region of a regional variant of the target ("US" for spa-eng_US), else empty.
    const char* region;
    // Shared by the rows of one pair package. It is compared whole in languagesReadBy and shown to
    // the user when the mode file is missing.
    const char* package;
};

// Every translation direction of Debian's Apertium pair packages, checked against each package's
// file list. Modes for dialect spellings, transliteration, debugging and older norms are left out.
constexpr std::array directions{
    DirectionRow{"afr-nld", "af", "nl", "", "apertium-afr-nld"},
    DirectionRow{"nld-afr", "nl", "af", "", "apertium-afr-nld"},
    DirectionRow{"arg-cat", "an", "ca", "", "apertium-arg-cat"},
    DirectionRow{"cat-arg", "ca", "an", "", "apertium-arg-cat"},
    DirectionRow{"bel-rus", "be", "ru", "", "apertium-bel-rus"},
    DirectionRow{"rus-bel", "ru", "be", "", "apertium-bel-rus"},
    DirectionRow{"br-fr", "br", "fr", "", "apertium-br-fr"},
    DirectionRow{"cat-ita", "ca", "it", "", "apertium-cat-ita"},
    DirectionRow{"ita-cat", "it", "ca", "", "apertium-cat-ita"},
    DirectionRow{"cat-srd", "ca", "sc", "", "apertium-cat-srd"},
    DirectionRow{"dan-nno", "da", "nn", "", "apertium-dan-nor"},
    DirectionRow{"dan-nob", "da", "nb no", "", "apertium-dan-nor"},
    DirectionRow{"nno-dan", "nn", "da", "", "apertium-dan-nor"},
    DirectionRow{"nob-dan", "nb no", "da", "", "apertium-dan-nor"},
    DirectionRow{"en-gl", "en", "gl", "", "apertium-en-gl"},
    DirectionRow{"gl-en", "gl", "en", "", "apertium-en-gl"},
    DirectionRow{"eng-cat", "en", "ca", "", "apertium-eng-cat"},
    DirectionRow{"cat-eng_US", "ca", "en", "US", "apertium-eng-cat"},
    DirectionRow{"cat-eng", "ca", "en", "", "apertium-eng-cat"},
    DirectionRow{"eng-spa", "en", "es", "", "apertium-eng-spa"},
    DirectionRow{"spa-eng_US", "es", "en", "US", "apertium-eng-spa"},
    DirectionRow{"spa-eng", "es", "en", "", "apertium-eng-spa"},
    DirectionRow{"ca-eo", "ca", "eo", "", "apertium-eo-ca"},
    DirectionRow{"en-eo", "en", "eo", "", "apertium-eo-en"},
    DirectionRow{"eo-en", "eo", "en", "", "apertium-eo-en"},
    DirectionRow{"es-eo", "es", "eo", "", "apertium-eo-es"},
    DirectionRow{"fr-eo", "fr", "eo", "", "apertium-eo-fr"},
    DirectionRow{"es-gl", "es", "gl", "", "apertium-es-gl"},
    DirectionRow{"gl-es", "gl", "es", "", "apertium-es-gl"},
    DirectionRow{"es-pt_BR", "es", "pt", "BR", "apertium-es-pt"},
    DirectionRow{"es-pt", "es", "pt", "", "apertium-es-pt"},
    DirectionRow{"pt-es", "pt", "es", "", "apertium-es-pt"},
    DirectionRow{"ro-es", "ro", "es", "", "apertium-es-ro"},
    DirectionRow{"eu-en", "eu", "en", "", "apertium-eu-en"},
    DirectionRow{"eu-es", "eu", "es", "", "apertium-eu-es"},
    DirectionRow{"fr-es", "fr", "es", "", "apertium-fr-es"},
    DirectionRow{"es-fr", "es", "fr", "", "apertium-fr-es"},
    DirectionRow{"fra-cat", "fr", "ca", "", "apertium-fra-cat"},
    DirectionRow{"cat-fra", "ca", "fr", "", "apertium-fra-cat"},
    DirectionRow{"fra-frp", "fr", "frp", "", "apertium-fra-frp"},
    DirectionRow{"frp-fra", "frp", "fr", "", "apertium-fra-frp"},
    DirectionRow{"hbs-eng", "hr sr bs sh", "en", "", "apertium-hbs-eng"},
    DirectionRow{"eng-hbs_HR", "en", "hr", "", "apertium-hbs-eng"},
    DirectionRow{"eng-hbs_SR", "en", "sr", "", "apertium-hbs-eng"},
    DirectionRow{"eng-hbs_BS", "en", "bs", "", "apertium-hbs-eng"},
    DirectionRow{"hbs-mkd", "hr sr bs sh", "mk", "", "apertium-hbs-mkd"},
    DirectionRow{"mkd-hbs_HR", "mk", "hr", "", "apertium-hbs-mkd"},
    DirectionRow{"mkd-hbs_SR", "mk", "sr", "", "apertium-hbs-mkd"},
    DirectionRow{"mkd-hbs_BS", "mk", "bs", "", "apertium-hbs-mkd"},
    DirectionRow{"hbs-slv", "hr sr bs sh", "sl", "", "apertium-hbs-slv"},
    DirectionRow{"slv-hbs_HR", "sl", "hr", "", "apertium-hbs-slv"},
    DirectionRow{"slv-hbs_SR", "sl", "sr", "", "apertium-hbs-slv"},
    DirectionRow{"slv-hbs_BS", "sl", "bs", "", "apertium-hbs-slv"},
    DirectionRow{"ind-zlm", "id", "ms", "", "apertium-ind-zlm"},
    DirectionRow{"zlm-ind", "ms", "id", "", "apertium-ind-zlm"},
    DirectionRow{"isl-eng", "is", "en", "", "apertium-isl-eng"},
    DirectionRow{"isl-swe", "is", "sv", "", "apertium-isl-swe"},
    DirectionRow{"swe-isl", "sv", "is", "", "apertium-isl-swe"},
    DirectionRow{"mkd-bul", "mk", "bg", "", "apertium-mkd-bul"},
    DirectionRow{"bul-mkd", "bg", "mk", "", "apertium-mkd-bul"},
    DirectionRow{"mkd-eng", "mk", "en", "", "apertium-mkd-eng"},
    DirectionRow{"nno-nob", "nn", "nb no", "", "apertium-nno-nob"},
    DirectionRow{"nob-nno", "nb no", "nn", "", "apertium-nno-nob"},
    DirectionRow{"oc-ca", "oc", "ca", "", "apertium-oc-ca"},
    DirectionRow{"ca-oc", "ca", "oc", "", "apertium-oc-ca"},
    DirectionRow{"oc-es", "oc", "es", "", "apertium-oc-es"},
    DirectionRow{"es-oc", "es", "oc", "", "apertium-oc-es"},
    DirectionRow{"oci-fra", "oc", "fr", "", "apertium-oci-fra"},
    DirectionRow{"fra-oci", "fr", "oc", "", "apertium-oci-fra"},
    DirectionRow{"pol-szl", "pl", "szl", "", "apertium-pol-szl"},
    DirectionRow{"szl-pol", "szl", "pl", "", "apertium-pol-szl"},
    DirectionRow{"por-cat", "pt", "ca", "", "apertium-por-cat"},
    DirectionRow{"cat-por_BR", "ca", "pt", "BR", "apertium-por-cat"},
    DirectionRow{"cat-por", "ca", "pt", "", "apertium-por-cat"},
    DirectionRow{"pt-gl", "pt", "gl", "", "apertium-pt-gl"},
    DirectionRow{"gl-pt", "gl", "pt", "", "apertium-pt-gl"},
    DirectionRow{"rus-ukr", "ru", "uk", "", "apertium-rus-ukr"},
    DirectionRow{"ukr-rus", "uk", "ru", "", "apertium-rus-ukr"},
    DirectionRow{"spa-arg", "es", "an", "", "apertium-spa-arg"},
    DirectionRow{"arg-spa", "an", "es", "", "apertium-spa-arg"},
    DirectionRow{"spa-ast", "es", "ast", "", "apertium-spa-ast"},
    DirectionRow{"spa-cat", "es", "ca", "", "apertium-spa-cat"},
    DirectionRow{"cat-spa", "ca", "es", "", "apertium-spa-cat"},
    DirectionRow{"spa-ita", "es", "it", "", "apertium-spa-ita"},
    DirectionRow{"ita-spa", "it", "es", "", "apertium-spa-ita"},
    DirectionRow{"ita-srd", "it", "sc", "", "apertium-srd-ita"},
    DirectionRow{"swe-dan", "sv", "da", "", "apertium-swe-dan"},
    DirectionRow{"dan-swe", "da", "sv", "", "apertium-swe-dan"},
    DirectionRow{"swe-nno", "sv", "nn", "", "apertium-swe-nor"},
    DirectionRow{"swe-nob", "sv", "nb no", "", "apertium-swe-nor"},
    DirectionRow{"nno-swe", "nn", "sv", "", "apertium-swe-nor"},
    DirectionRow{"nob-swe", "nb no", "sv", "", "apertium-swe-nor"},
    DirectionRow{"urd-hin", "ur", "hi", "", "apertium-urd-hin"},
    DirectionRow{"hin-urd", "hi", "ur", "", "apertium-urd-hin"},
};

// Compares whole codes, not substrings: "fr" must not match the row that lists "frp". The
// comparison is case-sensitive, and the table is in lower case.
bool listed(const char* codes, const QString& code)
{
    return QString::fromLatin1(codes).split(u' ').contains(code);
}

// The code that stands for the row in the list of supported languages: "hr sr bs sh" gives "hr".
QString firstCode(const char* codes)
{
    return QString::fromLatin1(codes).section(u' ', 0, 0);
}

// The region subtag of a BCP 47 identifier ("BR" of "pt-BR", "US" of "en-Latn-US"), else empty.
QString regionOf(const Language& language)
{
    const QStringList subtags = language.identifier().split(u'-');
    // Starts at 1 because the language itself may be two letters long and would pass for a region.
    // An empty identifier splits into one empty part, so the loop does not run and the region is
    // empty.
    for (qsizetype i = 1; i < subtags.size(); ++i) {
        const QString& subtag = subtags[i];
        // Without this stop, "de-u-co-phonebk" would give the region "CO", though "co" is a key of
        // the extension there.
        if (subtag.size() == 1)
            break; // an extension or private use follows
        // A region is two letters or three digits, so the "Latn" of "en-Latn-US" is passed over
        // and "es-419" gives "419". The result is put in upper case to match the table's region
        // column, also for "pt-br".
        const bool letters = subtag.size() == 2 && subtag[0].isLetter() && subtag[1].isLetter();
        const bool digits =
            subtag.size() == 3 && std::all_of(subtag.begin(), subtag.end(), [](QChar c) { return c.isDigit(); });
        if (letters || digits)
            return subtag.toUpper();
    }
    return {};
}

QString modePath(const QString& modesDirectory, const Direction& direction)
{
    return QDir(modesDirectory).filePath(direction.mode + u".mode"_s);
}

// Only for error messages, where an empty identifier would leave a gap in the sentence.
QString describe(const Language& language)
{
    return language.identifier().isEmpty() ? u"no language"_s : language.identifier();
}

} // namespace

QString systemModesDirectory()
{
    return u"/usr/share/apertium/modes"_s;
}

std::vector<Direction> directionsFor(const Language& source, const Language& target)
{
    const auto from = source.languageCode();
    const auto to = target.languageCode();
    // A language without a code cannot be looked up, and a pair with the same code on both sides,
    // such as "pt" into "pt-BR", has no direction even though the regions differ.
    if (!from || !to || *from == *to)
        return {};
    const QString region = regionOf(target);
    // Two lists put the regional variant first wherever its row stands in the table. From "ca"
    // into "pt-BR" the result is "cat-por_BR", then "cat-por"; into "pt-PT" or plain "pt" it is
    // "cat-por" alone.
    std::vector<Direction> regional;
    std::vector<Direction> plain;
    for (const auto& row : directions) {
        if (!listed(row.sources, *from) || !listed(row.targets, *to))
            continue;
        // A row for a region other than the one asked for goes into neither list, so a caller is
        // not given, say, the Brazilian variant unasked.
        const QString rowRegion = QString::fromLatin1(row.region);
        Direction direction{QString::fromLatin1(row.mode), QString::fromLatin1(row.package)};
        if (rowRegion.isEmpty())
            plain.push_back(std::move(direction));
        else if (rowRegion == region)
            regional.push_back(std::move(direction));
    }
    // The plain direction stays in the list as a fallback, since installedModePath goes on to it
    // when the regional mode file is missing.
    regional.insert(regional.end(), plain.begin(), plain.end());
    return regional;
}

TranslationError unsupportedPair(const Language& source, const Language& target)
{
    // False for a language without a code, so such a source is reported as unsupported, and not as
    // a bad pairing.
    const auto reads = [&](const DirectionRow& row) {
        return source.languageCode() && listed(row.sources, *source.languageCode());
    };
    const auto writes = [&](const DirectionRow& row) {
        return target.languageCode() && listed(row.targets, *target.languageCode());
    };
    // The source is checked first, so it is the one named when neither side is known. Each side is
    // judged over the whole table: "ast" is only written, so as a source it fails here; "eu" is
    // only read, so as a target it fails the next test.
    if (std::none_of(directions.begin(), directions.end(), reads))
        return {TranslationError::Kind::unsupportedSourceLanguage,
                u"Apertium has no language pair that translates from "_s + describe(source) + u'.'};
    if (std::none_of(directions.begin(), directions.end(), writes))
        return {TranslationError::Kind::unsupportedTargetLanguage,
                u"Apertium has no language pair that translates into "_s + describe(target) + u'.'};
    // Both languages occur on the right side, but no row joins them, as with "en" into "fr". The
    // same language on both sides, such as "en" into "en", ends here too.
    return {TranslationError::Kind::unsupportedLanguagePairing,
            u"Apertium has no language pair that translates from "_s + describe(source) + u" into "_s + describe(target)
                + u'.'};
}

std::expected<QString, TranslationError> installedModePath(const QString& modesDirectory, const Language& source,
                                                           const Language& target)
{
    const auto candidates = directionsFor(source, target);
    if (candidates.empty())
        return std::unexpected(unsupportedPair(source, target));
    // Candidates come best first, so the first file found wins. If "es-pt_BR.mode" is missing but
    // "es-pt.mode" is there, a request for "pt-BR" gets the plain mode and no error.
    for (const auto& direction : candidates) {
        QString path = modePath(modesDirectory, direction);
        // isFile follows symbolic links and refuses a directory of that name.
        if (QFileInfo(path).isFile())
            return path;
    }
    // The list is not empty here, as that case returned above, so front() is valid. It names the
    // package of the best direction, which is the one the user should install.
    return std::unexpected(TranslationError{TranslationError::Kind::notInstalled,
                                            u"The language pack for "_s + describe(source) + u" into "_s
                                                + describe(target) + u" is not installed; it comes with the package "_s
                                                + candidates.front().package + u'.'});
}

LanguageAvailabilityStatus availability(const QString& modesDirectory, const Language& source, const Language& target)
{
    const auto path = installedModePath(modesDirectory, source, target);
    if (path)
        return LanguageAvailabilityStatus::installed;
    // Only a missing file counts as supported; the three kinds of error from unsupportedPair all
    // become unsupported. Going through installedModePath keeps this status in step with what a
    // translation would find.
    return path.error().kind == TranslationError::Kind::notInstalled ? LanguageAvailabilityStatus::supported
                                                                     : LanguageAvailabilityStatus::unsupported;
}

QList<Language> supportedLanguages()
{
    QList<Language> languages;
    // The set answers whether a code was seen, while the list keeps the order of first appearance.
    QSet<QString> seen;
    for (const auto& row : directions) {
        // Only first codes are listed, source before target: the first row gives "af" and "nl",
        // the second adds nothing, the third gives "an" and "ca". Aliases that come first in no
        // row, such as "no" and "sh", are left out, while "sr" and "bs" come in through rows that
        // write them.
        for (const QString& code : {firstCode(row.sources), firstCode(row.targets)}) {
            if (!seen.contains(code)) {
                seen.insert(code);
                languages.push_back(Language::fromIdentifier(code));
            }
        }
    }
    return languages;
}

// Looks at the sources alone, but a package with rows both ways still gives both of its languages.
// "apertium-hbs-eng" gives "hr", "sr", "bs" and "sh" from its first row and "en" from the second;
// the other two rows repeat "en" and add nothing. An unknown package gives an empty list.
QList<Language> languagesReadBy(const QString& package)
{
    QList<Language> languages;
    QStringList seen;
    for (const auto& row : directions) {
        if (QString::fromLatin1(row.package) != package)
            continue;
        // Unlike supportedLanguages, this takes each code of the row, so that "apertium-dan-nor"
        // gives "da", "nn", "nb" and also "no".
        for (const QString& code : QString::fromLatin1(row.sources).split(u' ')) {
            if (!seen.contains(code)) {
                seen << code;
                languages.push_back(Language::fromIdentifier(code));
            }
        }
    }
    return languages;
}

} // namespace korvane::platform::apertium
