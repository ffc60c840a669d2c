/*
 * Turns language identifiers into canonical BCP 47 tags and shortens them, by way of ICU's own
 * locale IDs: a tag is parsed to a locale ID, changed in that form and written back as a tag.
 * Where ICU reports a failure, the identifier comes back as given instead of an error.
 */
#include "platform/locale.h"

#include <unicode/uloc.h>

#include <array>

namespace korvane::platform {

Language Language::fromIdentifier(QStringView identifier)
{
    const QByteArray raw = identifier.toString().replace(u'_', u'-').toUtf8();
    if (raw.isEmpty())
        return Language();
    UErrorCode status = U_ZERO_ERROR;
    std::array<char, ULOC_FULLNAME_CAPACITY> localeID{};
    int32_t parsed = 0;
    uloc_forLanguageTag(raw.constData(), localeID.data(), int32_t(localeID.size()), &parsed, &status);
    // Parsing may stop early without an error, so a length short of the whole input counts as
    // unreadable too; the original text is kept, underscores included.
    if (U_FAILURE(status) || parsed != raw.size())
        return Language(identifier.toString());
    std::array<char, ULOC_FULLNAME_CAPACITY> canonical{};
    uloc_canonicalize(localeID.data(), canonical.data(), int32_t(canonical.size()), &status);
    std::array<char, ULOC_FULLNAME_CAPACITY> tag{};
    // An ICU call given a failed status returns at once, so the one check below covers
    // canonicalising as well.
    uloc_toLanguageTag(canonical.data(), tag.data(), int32_t(tag.size()), true, &status);
    if (U_FAILURE(status))
        return Language(identifier.toString());
    return Language(QString::fromUtf8(tag.data()));
}

std::optional<QString> Language::languageCode() const
{
    const QString code = identifier_.section(u'-', 0, 0);
    if (code.isEmpty() || code == u"und")
        return std::nullopt;
    return code;
}

QString Language::minimalIdentifier() const
{
    // ICU would minimise "und" (and so any text without a language) to "en".
    if (!languageCode())
        return identifier_;
    UErrorCode status = U_ZERO_ERROR;
    std::array<char, ULOC_FULLNAME_CAPACITY> localeID{};
    uloc_forLanguageTag(identifier_.toUtf8().constData(), localeID.data(), int32_t(localeID.size()), nullptr,
                        &status);
    std::array<char, ULOC_FULLNAME_CAPACITY> minimal{};
    // For "en-Latn-US" the script and region are the likely ones for "en", so both are dropped.
    uloc_minimizeSubtags(localeID.data(), minimal.data(), int32_t(minimal.size()), &status);
    std::array<char, ULOC_FULLNAME_CAPACITY> tag{};
    uloc_toLanguageTag(minimal.data(), tag.data(), int32_t(tag.size()), true, &status);
    if (U_FAILURE(status) || tag[0] == '\0')
        return identifier_;
    return QString::fromUtf8(tag.data());
}

} // namespace korvane::platform
