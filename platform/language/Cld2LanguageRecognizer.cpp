#include "platform/LanguageRecognizer.h"

#include <cstdio> // compact_lang_det.h uses FILE without including it
#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <climits>

namespace korvane::platform {

namespace {

bool isRefusedByCld2(char32_t scalar)
{
    if (scalar == u'\t' || scalar == u'\n' || scalar == u'\r')
        return false;
    const auto c = UChar32(scalar);
    return u_charType(c) == U_CONTROL_CHAR || u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT);
}

// CLD2 turns a whole text down as "unknown" when it holds one character outside interchange-valid
// UTF-8: a control character (a stray form feed from recognition), a noncharacter or a lone
// surrogate. They tell nothing about the language; spaces in their place keep the rest readable.
QByteArray interchangeUtf8(QStringView text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t scalar = QChar::surrogateToUcs4(unit, text[i + 1]);
            if (isRefusedByCld2(scalar)) {
                clean += u' ';
            } else {
                clean += unit;
                clean += text[i + 1];
            }
            ++i;
        } else if (unit.isSurrogate() || isRefusedByCld2(unit.unicode())) {
            clean += u' ';
        } else {
            clean += unit;
        }
    }
    return clean.toUtf8();
}

// CLD2 takes an int length; anything longer is read up to the last whole character that fits.
int cld2Length(const QByteArray& utf8)
{
    if (utf8.size() <= INT_MAX)
        return int(utf8.size());
    qsizetype length = INT_MAX;
    while (length > 0 && (uchar(utf8[length]) & 0xC0) == 0x80)
        --length;
    return int(length);
}

class Cld2LanguageRecognizer final : public LanguageRecognizer
{
public:
    explicit Cld2LanguageRecognizer(bool bestEffort) : flags_(bestEffort ? CLD2::kCLDFlagBestEffort : 0) {}

    std::optional<LanguageHypothesis> topHypothesis(QStringView text) const override
    {
        const QByteArray utf8 = interchangeUtf8(text);
        if (utf8.isEmpty())
            return std::nullopt;
        const CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
        // CLD2 leaves these untouched when it turns a text down, so they start out empty.
        CLD2::Language languages[3] = {CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE};
        int percents[3] = {};
        double scores[3] = {};
        int textBytes = 0;
        bool reliable = false;
        int validPrefixBytes = 0;
        const CLD2::Language top = CLD2::ExtDetectLanguageSummaryCheckUTF8(
            utf8.constData(), cld2Length(utf8), true, &hints, flags_, languages, percents, scores, nullptr, &textBytes,
            &reliable, &validPrefixBytes);
        if (top == CLD2::UNKNOWN_LANGUAGE)
            return std::nullopt;
        const auto slot = std::ranges::find(languages, top);
        const int percent = slot == std::end(languages) ? 0 : percents[slot - std::begin(languages)];
        return cld2::hypothesis(CLD2::LanguageCode(top), percent, reliable, textBytes);
    }

private:
    const int flags_;
};

} // namespace

std::shared_ptr<LanguageRecognizer> makeCld2LanguageRecognizer(bool bestEffort)
{
    return std::make_shared<Cld2LanguageRecognizer>(bestEffort);
}

namespace cld2 {

std::optional<LanguageHypothesis> hypothesis(std::string_view code, int percent, bool reliable,
                                             std::optional<int> textBytes)
{
    if (code.empty() || code == "un" || code == "xxx" || code.starts_with("xx-") || code.starts_with("zz"))
        return std::nullopt;
    static constexpr std::pair<std::string_view, std::string_view> renamed[] = {
        {"zh", "zh-Hans"}, // CLD2's plain Chinese is the simplified script; "zh-Hant" is its traditional
        {"iw", "he"},
        {"jw", "jv"},
        {"no", "nb"},
    };
    const auto entry = std::ranges::find(renamed, code, &std::pair<std::string_view, std::string_view>::first);
    const std::string_view identifier = entry == std::end(renamed) ? code : entry->second;
    const Language language =
        Language::fromIdentifier(QString::fromLatin1(identifier.data(), qsizetype(identifier.size())));
    const double probability = std::clamp(percent, 0, 100) / 100.0 * (reliable ? 1.0 : 0.5);
    if (!language.languageCode() || probability <= 0)
        return std::nullopt;
    return LanguageHypothesis{language, probability, textBytes};
}

} // namespace cld2

} // namespace korvane::platform
