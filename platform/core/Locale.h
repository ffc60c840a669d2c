#pragma once

// Language identifiers ("en", "pt-BR", "zh-Hant") as values, canonicalised through ICU so that
// "en_US" and "en-US" name one language; their English names; and the user's order for sorting names.

#include <QCollator>
#include <QHashFunctions>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>

namespace korvane::platform {

class Language
{
public:
    Language() = default;
    // Accepts "_" or "-" between subtags and replaces deprecated codes ("iw" becomes "he"). A text
    // ICU cannot read is kept unchanged, as a language without a code, script or region.
    static Language fromIdentifier(QStringView identifier);
    // Whether `identifier` has the shape of a language tag ("en", "pt-BR", "zh_Hant_TW", "sr-Latn"):
    // a language subtag of 2 to 8 letters, then subtags of 1 to 8 ASCII letters or digits joined by
    // "-" or "_", 64 characters at most. Stored or typed text that is not is no language at all.
    static bool isWellFormedIdentifier(QStringView identifier);

    // The canonical BCP 47 form, empty for a default-made language.
    QString identifier() const { return identifier_; }
    // The language subtag ("en" of "en-US"); none for an empty identifier or "und".
    std::optional<QString> languageCode() const;
    std::optional<QString> script() const; // "Hant" of "zh-Hant"
    std::optional<QString> region() const; // "BR" of "pt-BR", "419" of "es-419"
    // The script it is written in: its own script subtag, else the likely one ("Latn" for "es",
    // "Cyrl" for "mk"); none for a language without a code, or one ICU knows no script for.
    std::optional<QString> likelyScript() const;

    // The shortest identifier that names the same language by likely subtags: "pt" for pt-BR, "en"
    // for en-US, while en-GB and pt-PT stay. A language without a code keeps its identifier: likely
    // subtags would turn "und" into "en".
    QString minimalIdentifier() const;

    // The English name: the language code's name (else the minimal identifier as it is), followed by
    // the region's name in parentheses when the region has one. The script is never shown, so
    // zh-Hans and zh-Hant both read "Chinese", while pt-BR reads "Portuguese (Brazil)".
    QString displayName() const;
    // Whether its language has an English name, so it is shown by name and never as raw text.
    bool hasName() const;

    // Equal language codes when both have one, whatever the region or script (pt-BR and pt-PT);
    // otherwise equal minimal identifiers.
    bool isSameLanguage(const Language& other) const;

    // The other fields follow from the identifier.
    friend bool operator==(const Language&, const Language&) = default;

private:
    QString identifier_;
    QString languageCode_;
    QString script_;
    QString region_;
};

// Whether `languages` holds `language` (Language::isSameLanguage): a region's variant counts as its
// language.
bool containsLanguage(const QList<Language>& languages, const Language& language);

// The name of a language code in `locale`'s language ("German" in English, "allemand" in French);
// none when ICU has no name for it.
std::optional<QString> languageCodeName(const QString& code, const QLocale& locale = QLocale());

inline size_t qHash(const Language& language, size_t seed = 0)
{
    return qHash(language.identifier(), seed);
}

// Orders names alphabetically as a locale sorts them, ignoring case (accents still count).
class LocalizedCaseInsensitiveOrder
{
public:
    // The user's current locale.
    LocalizedCaseInsensitiveOrder() : LocalizedCaseInsensitiveOrder(QLocale()) {}
    explicit LocalizedCaseInsensitiveOrder(const QLocale& locale);

    // Negative when `a` sorts first, zero when the two sort alike, positive otherwise.
    int compare(QStringView a, QStringView b) const { return collator_.compare(a, b); }
    // Strictly before, so names that sort alike keep their order in a stable sort.
    bool operator()(QStringView a, QStringView b) const { return compare(a, b) < 0; }

private:
    QCollator collator_;
};

} // namespace korvane::platform
