#pragma once

// Language identifiers ("en", "pt-BR", "zh-Hant") as values, canonicalised through ICU so that
// "en_US" and "en-US" name one language.

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <optional>

namespace korvane::platform {

class Language
{
public:
    Language() = default;
    // Accepts "_" or "-" between subtags; keeps the text unchanged when ICU cannot read it.
    static Language fromIdentifier(QStringView identifier);

    // The canonical BCP 47 form, empty for a default-made language.
    QString identifier() const { return identifier_; }
    // The language subtag ("en" of "en-US"); none for an empty identifier or "und".
    std::optional<QString> languageCode() const;
    // The shortest identifier that names the same language ("en" for "en-Latn-US", "zh-TW" for
    // "zh-Hant"); a language without a language code comes back unchanged.
    QString minimalIdentifier() const;

    friend bool operator==(const Language&, const Language&) = default;

private:
    explicit Language(QString identifier) : identifier_(std::move(identifier)) {}
    QString identifier_;
};

inline size_t qHash(const Language& language, size_t seed = 0)
{
    return qHash(language.identifier(), seed);
}

} // namespace korvane::platform
