/*
 * Turns identifier text into Language values through ICU and answers questions about them.
 * fromIdentifier reads the text into an ICU locale ID, canonicalises it, writes it back as a tag
 * and takes the subtags from that tag. Later queries such as likelyScript and minimalIdentifier
 * parse the stored tag again, since no ICU ID is kept. ICU failures travel as empty optionals, and
 * each caller picks its own fallback.
 */
#include "platform/core/Locale.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <string>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

// Runs an ICU call that writes a NUL-terminated string, growing the buffer once when it is too small.
// ICU reports a buffer filled exactly (no terminator) as a mere warning; that counts as too small here.
template <typename Call> std::optional<std::string> icuChars(Call call)
{
    // ICU's capacity constant counts the terminator, so ordinary locale IDs fit at the first
    // attempt.
    std::string out(ULOC_FULLNAME_CAPACITY, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = call(out.data(), int32_t(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
        // On overflow ICU returns the full length needed without the terminator, hence the extra
        // character: a result of 200 characters gets a buffer of 201.
        out.assign(size_t(length) + 1, '\0');
        // ICU functions return at once when handed a failed status, so without this reset the
        // second call would do nothing.
        status = U_ZERO_ERROR;
        length = call(out.data(), int32_t(out.size()), &status);
    }
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length < 0)
        return std::nullopt;
    // Drops the unused tail, which would otherwise stay in the string as NUL characters.
    out.resize(size_t(length));
    return out;
}

// ICU's locale ID ("pt_BR") of a BCP 47 tag; none unless ICU reads the whole tag.
std::optional<std::string> localeID(const QByteArray& tag)
{
    int32_t parsed = 0;
    auto id = icuChars([&](char* out, int32_t capacity, UErrorCode* status) {
        return uloc_forLanguageTag(tag.constData(), out, capacity, &parsed, status);
    });
    // ICU may succeed on a good beginning and ignore the rest: for "en-toolongsubtag" it reads 2
    // of 16 bytes, as a subtag has at most 8 characters. Comparing the lengths rejects such text,
    // and also text with a NUL inside.
    if (!id || parsed != tag.size())
        return std::nullopt;
    return id;
}

std::optional<std::string> languageTag(const std::string& id)
{
    return icuChars([&](char* out, int32_t capacity, UErrorCode* status) {
        // The true asks for strict conversion: ICU then fails on a field that it can't express in
        // a tag instead of leaving it out.
        return uloc_toLanguageTag(id.c_str(), out, capacity, true, status);
    });
}

// A missing subtag and a failed call both give an empty string, which the Language fields use for
// "none".
QString subtag(const std::string& id, int32_t (*get)(const char*, char*, int32_t, UErrorCode*))
{
    const auto part = icuChars(
        [&](char* out, int32_t capacity, UErrorCode* status) { return get(id.c_str(), out, capacity, status); });
    return part ? QString::fromLatin1(*part) : QString();
}

// A display name from ICU in the language of `displayLocale` (English by default), or none where ICU
// has no name and answers with the code itself.
std::optional<QString> icuDisplayName(const std::string& id, const QString& code,
                                      int32_t (*get)(const char*, const char*, UChar*, int32_t, UErrorCode*),
                                      const char* displayLocale = "en")
{
    // The name is read by its length, so no terminator is needed, and a name of exactly 64 units
    // is accepted without a second call.
    QString out(64, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = get(id.c_str(), displayLocale, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(length);
        status = U_ZERO_ERROR;
        length = get(id.c_str(), displayLocale, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &status);
    }
    // The default warning means that ICU found no name in its data and fell back, so the text
    // isn't a real name.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0)
        return std::nullopt;
    out.truncate(length);
    if (out.compare(code, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return out;
}

// A bare language subtag: letters only, so ICU reads it as a language and nothing else.
bool isLanguageSubtag(const QString& key)
{
    if (key.size() < 2 || key.size() > 8)
        return false;
    // Compares against ASCII ranges because QChar::isLetter would also accept letters of other
    // scripts.
    for (QChar c : key) {
        if (!(c >= u'a' && c <= u'z') && !(c >= u'A' && c <= u'Z'))
            return false;
    }
    return true;
}

std::optional<QString> optionalText(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

} // namespace

// Cuts the text at each separator and checks the parts in one pass. "zh_Hant_TW" gives the parts
// at 0 to 2, 3 to 7 and 8 to 10. A start of 0 marks the first part, which must be letters only;
// later parts start at 1 or beyond.
bool Language::isWellFormedIdentifier(QStringView identifier)
{
    if (identifier.isEmpty() || identifier.size() > 64)
        return false;
    qsizetype start = 0;
    // Runs one step past the end so that the end closes the last part like a separator. For "en-"
    // that step finds an empty part and rejects the text.
    for (qsizetype i = 0; i <= identifier.size(); ++i) {
        if (i < identifier.size() && identifier[i] != u'-' && identifier[i] != u'_')
            continue;
        const QStringView part = identifier.sliced(start, i - start);
        if (part.isEmpty() || part.size() > 8 || (start == 0 && part.size() < 2))
            return false;
        for (QChar c : part) {
            const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
            if (!letter && (start == 0 || c < u'0' || c > u'9'))
                return false;
        }
        start = i + 1;
    }
    return true;
}

// Each ICU step can fail, and every failure after the empty check returns the same value: the text
// as given, underscores included, with no code, script or region.
Language Language::fromIdentifier(QStringView identifier)
{
    const QByteArray raw = identifier.toString().replace(u'_', u'-').toUtf8();
    if (raw.isEmpty())
        return Language();
    Language unreadable;
    unreadable.identifier_ = identifier.toString();
    const auto id = localeID(raw);
    if (!id)
        return unreadable;
    const auto canonical = icuChars([&](char* out, int32_t capacity, UErrorCode* status) {
        return uloc_canonicalize(id->c_str(), out, capacity, status);
    });
    const auto tag = canonical ? languageTag(*canonical) : std::nullopt;
    // The tag, not the canonical ID, replaces deprecated codes ("iw" stays in the ID); read it back.
    const auto tagID = tag ? localeID(QByteArray::fromStdString(*tag)) : std::nullopt;
    if (!tagID)
        return unreadable;
    Language language;
    // The identifier and the subtags all come from the same tag, so two spellings with one tag
    // compare equal in every field.
    language.identifier_ = QString::fromUtf8(*tag);
    language.languageCode_ = subtag(*tagID, uloc_getLanguage);
    language.script_ = subtag(*tagID, uloc_getScript);
    language.region_ = subtag(*tagID, uloc_getCountry);
    // ICU reads "und" as no language at all; keep it that way whatever it answers.
    if (language.languageCode_ == u"und")
        language.languageCode_.clear();
    return language;
}

std::optional<QString> Language::languageCode() const
{
    return optionalText(languageCode_);
}

std::optional<QString> Language::script() const
{
    return optionalText(script_);
}

std::optional<QString> Language::region() const
{
    return optionalText(region_);
}

// Uses the whole identifier, not just the code, so that a region can decide: "zh-TW" expands to
// zh_Hant_TW and gives "Hant".
std::optional<QString> Language::likelyScript() const
{
    if (!script_.isEmpty())
        return script_;
    // Without this check ICU would fill in a likely language for "und" and report the script of
    // that language.
    if (languageCode_.isEmpty())
        return std::nullopt;
    const auto id = localeID(identifier_.toUtf8());
    if (!id)
        return std::nullopt;
    const auto maximal = icuChars([&](char* out, int32_t capacity, UErrorCode* status) {
        return uloc_addLikelySubtags(id->c_str(), out, capacity, status);
    });
    const QString script = maximal ? subtag(*maximal, uloc_getScript) : QString();
    return script.isEmpty() ? std::nullopt : std::optional(script);
}

// Parses the stored tag, lets ICU drop the subtags it would add back by itself, and writes a tag
// again. If a step fails, the identifier is returned whole.
QString Language::minimalIdentifier() const
{
    if (languageCode_.isEmpty())
        return identifier_;
    const auto id = localeID(identifier_.toUtf8());
    if (!id)
        return identifier_;
    const auto minimal = icuChars([&](char* out, int32_t capacity, UErrorCode* status) {
        return uloc_minimizeSubtags(id->c_str(), out, capacity, status);
    });
    const auto tag = minimal ? languageTag(*minimal) : std::nullopt;
    return tag ? QString::fromUtf8(*tag) : identifier_;
}

QString Language::displayName() const
{
    const QString key = languageCode_.isEmpty() ? minimalIdentifier() : languageCode_;
    // A key taken from an identifier without a code can be arbitrary text. The check keeps it from
    // ICU, which might read part of it as a region or script, and the key is then shown as it is.
    const auto languageName =
        isLanguageSubtag(key) ? icuDisplayName(key.toStdString(), key, uloc_getDisplayLanguage) : std::nullopt;
    QString name = languageName.value_or(key);
    if (region_.isEmpty())
        return name;
    // The leading underscore leaves the language empty, so "_BR" is read as a region. A bare "BR"
    // would be read as a language.
    const auto regionName = icuDisplayName("_" + region_.toStdString(), region_, uloc_getDisplayCountry);
    return regionName ? name + u" ("_s + *regionName + u')' : name;
}

bool Language::hasName() const
{
    return !languageCode_.isEmpty() && isLanguageSubtag(languageCode_)
        && icuDisplayName(languageCode_.toStdString(), languageCode_, uloc_getDisplayLanguage).has_value();
}

std::optional<QString> languageCodeName(const QString& code, const QLocale& locale)
{
    if (!isLanguageSubtag(code))
        return std::nullopt;
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid during the call.
    return icuDisplayName(code.toStdString(), code, uloc_getDisplayLanguage, locale.name().toLatin1().constData());
}

bool Language::isSameLanguage(const Language& other) const
{
    if (!languageCode_.isEmpty() && !other.languageCode_.isEmpty())
        return languageCode_ == other.languageCode_;
    // Reached when at least one side has no code. Unreadable texts then match only when they are
    // spelled alike.
    return minimalIdentifier() == other.minimalIdentifier();
}

bool containsLanguage(const QList<Language>& languages, const Language& language)
{
    return std::ranges::any_of(languages, [&](const Language& other) { return other.isSameLanguage(language); });
}

LocalizedCaseInsensitiveOrder::LocalizedCaseInsensitiveOrder(const QLocale& locale) : collator_(locale)
{
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

} // namespace korvane::platform
