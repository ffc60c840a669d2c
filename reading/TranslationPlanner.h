#pragma once

// Which paragraphs of a run are translated, from which language, in which batch (one batch per source
// language, since a translation goes from one language into another), and how the batches'
// translations come back to one shown text per paragraph. Pure functions; lengths are counted in
// user-visible characters.

#include "platform/core/Locale.h"
#include "reading/LanguageGuess.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace korvane::TranslationPlanner {

// A page guess at least this sure stands in for paragraphs that cannot tell their own language.
inline constexpr double pageGuessThreshold = 0.5;
// A paragraph's own guess is trusted from this confidence on, and only on a long enough paragraph.
inline constexpr double trustedGuessThreshold = 0.8;
// More than 11 characters, counted on the untrimmed text: shorter texts are too short to tell.
inline constexpr qsizetype minimumOwnGuessLength = 12;

struct Batch
{
    // The language of every paragraph in the batch: the language of the one that opened it.
    platform::Language source;
    // Positions in the input list, ascending.
    QList<qsizetype> indices;

    friend bool operator==(const Batch&, const Batch&) = default;
};

struct Plan
{
    // In the order their sources first occurred.
    QList<Batch> batches;
    // Paragraphs shown as they are, ascending. Every input position is in exactly one batch or here.
    QList<qsizetype> keptIndices;

    friend bool operator==(const Plan&, const Plan&) = default;
};

// What one paragraph shows after translation.
struct MergedText
{
    QString text;
    bool wasTranslated = false;

    friend bool operator==(const MergedText&, const MergedText&) = default;
};

// One guess per text is expected; a missing guess counts as none, a surplus one is ignored.
Plan plan(const QStringList& texts, const QList<std::optional<LanguageGuess>>& guesses,
          const std::optional<LanguageGuess>& pageGuess, const platform::Language& target,
          const platform::Language& preferredSource);

// The run's main source: the batch with the most characters (the earliest on a tie); with no batches
// the page guess's language, however unsure.
std::optional<platform::Language> primarySource(const QList<Batch>& batches, const QStringList& texts,
                                                const std::optional<LanguageGuess>& pageGuess);

// One entry per text. `translations` holds one list per batch, in batch order, aligned with the
// batch's indices; a batch in `skipping` (its translation failed) keeps its originals. A translation
// that only repeats its original (up to letter case and spacing) counts as none. A missing
// translation keeps the original rather than shifting the others into the wrong paragraphs.
QList<MergedText> merge(const QStringList& texts, const QList<Batch>& batches, const QList<QStringList>& translations,
                        const QSet<qsizetype>& skipping);

// The language that holds strictly more characters of trusted, translatable text than any other and
// than the text already in the target language; none otherwise.
std::optional<platform::Language> dominantLanguage(const QStringList& texts,
                                                   const QList<std::optional<LanguageGuess>>& guesses,
                                                   const platform::Language& target);

// Text that is shown as it is: empty, a single character, a figure, marks without letters or numbers,
// a command line, an e-mail or a web address, a path.
bool isUntranslatable(QStringView text);
// Decimal digits and currency symbols with a few separators ("3,50 €", "12:30", "−5,5 %"), holding
// at least one number.
bool isNumericLike(QStringView text);
bool isEmailAddress(QStringView text);
bool isWebAddress(QStringView text);
bool isHostName(QStringView text);
// A path ("/etc", "~/notes", "./run") or an address of any scheme ("file:///tmp"), without whitespace.
bool isPathOrUri(QStringView text);
// Every line a shell command: after a prompt ("$ ", "user@host:~$ "), or a program's lower-case
// name followed by at least as many options, paths, file names or operators as plain words.
bool isCommandLine(QStringView text);

} // namespace korvane::TranslationPlanner
