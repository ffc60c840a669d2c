#pragma once

// Text as the user sees it: grapheme clusters ("characters") and the character properties and trim
// sets the paragraph grouping and the planner count and test with.

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace korvane::platform::unicode {

// The extended grapheme clusters of `text`, in order; each view points into `text`.
std::vector<QStringView> graphemes(QStringView text);
qsizetype graphemeCount(QStringView text);

// Character tests read the character's first scalar, except isLowercase (see there).
bool isLetter(QStringView character);     // Alphabetic property, any script
bool isNumber(QStringView character);     // any numeric type, not only ASCII digits
bool isWhitespace(QStringView character); // White_Space property: line breaks and no-break spaces too
// One scalar: its Lowercase property. Several: unchanged by lower-casing, and a cased character
// (changed by upper-casing), so "e" with a combining accent counts as lowercase.
bool isLowercase(QStringView character);

// The script most of the text's letters are written in, as an ISO 15924 code ("Latn", "Cyrl",
// "Hani"); none when it holds no letter of a script of its own (digits, marks, punctuation).
std::optional<QString> scriptOf(QStringView text);

// Trims scalars, not characters: spaces (general category Zs) and the tab.
QString trimmedWhitespace(QStringView text);
// Trims spaces, line and paragraph separators (Z*), U+0009 to U+000D and U+0085.
QString trimmedWhitespaceAndNewlines(QStringView text);

} // namespace korvane::platform::unicode
