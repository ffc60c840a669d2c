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
// An untrusted guess still tells a short text's language from this confidence on: a sure answer
// resting on twenty letters or so ("Le fichier a été enregistré." is French at 0.48, "Die Datei
// wurde gespeichert." German at 0.43). Below it, one or two words say little ("Guardar cambios" is
// Guarani at 0.25, "Abbrechen" German at 0.15).
inline constexpr double toldGuessThreshold = 0.3;
// Of two guesses the text tells, the less sure one is a rival of the other from this share of its
// confidence on: which of them can be translated here then chooses between them.
inline constexpr double rivalShare = 0.5;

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

// What this machine translates into the target, and what the user translated last: they choose
// among the languages a text may be in, and place a text that tells none.
struct Directions
{
    // The languages with a pair into the target, installed or installable; none when not known, and
    // then every language counts as having one.
    std::optional<QList<platform::Language>> sources;
    // The source language of the last run that translated something.
    std::optional<platform::Language> lastSource;

    // Whether `source` has a pair into the target (every language does while that is not known).
    bool reaches(const platform::Language& source) const
    {
        return !sources || platform::containsLanguage(*sources, source);
    }
};

// One guess per text is expected; a missing guess counts as none, a surplus one is ignored.
// A paragraph's language comes from the text: its own trusted guess, else the page's dominant
// language when that is written in its script, else what the text tells (the page guess when it is
// good enough, its own guess when it is at least `toldGuessThreshold` sure): the surer of the two,
// unless the other is its rival and is the target or has a pair into it while the surer has none. A
// paragraph in a language nothing here translates is planned in that language, and the translator
// says so. A text that tells
// no language goes to the first of these that is written in its script and has a pair into the
// target: the last run's source, the preferred source, its own unsure guess, English, any language
// with a pair into the target (its own guess may be the target itself: then it is kept as it is);
// when none fits, its own guess when it is not the target, else the page guess or the preferred
// source.
Plan plan(const QStringList& texts, const QList<std::optional<LanguageGuess>>& guesses,
          const std::optional<LanguageGuess>& pageGuess, const platform::Language& target,
          const platform::Language& preferredSource, const Directions& directions = {});

// Whether `plan` (with the same arguments) keeps a paragraph because it was found to be in the
// target's language; not for a plan that keeps only figures, addresses and text of no language
// found.
bool keepsTextInTargetLanguage(const QStringList& texts, const QList<std::optional<LanguageGuess>>& guesses,
                               const std::optional<LanguageGuess>& pageGuess, const platform::Language& target,
                               const platform::Language& preferredSource, const Directions& directions = {});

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

// Text that is shown as it is: empty, a single character, a figure, a quantity, marks without letters or numbers,
// a command line, options and versions alone ("-a, --all", "v2.1"), an e-mail or a web address, a
// path.
bool isUntranslatable(QStringView text);
// Decimal digits and currency symbols with a few separators ("3,50 €", "12:30", "−5,5 %"), holding
// at least one number.
bool isNumericLike(QStringView text);
// Figures with their units of size, speed, time, length, weight, temperature or frequency ("350 MB",
// "2 GB", "4.0K", "12 MB/s", "3 min", "−5 °C"), holding at least one number: a list's or a dialog's
// values, which a translation would only garble.
bool isQuantity(QStringView text);
bool isEmailAddress(QStringView text);
bool isWebAddress(QStringView text);
bool isHostName(QStringView text);
// A path ("/etc", "~/notes", "./run") or an address of any scheme ("file:///tmp"), without whitespace.
bool isPathOrUri(QStringView text);
// Every line a shell command: after a prompt ("$ ", "user@host:~$ "), or a program's lower-case
// name followed by at least as many options, paths, file names or operators as plain words, one of
// them more than a file name or a number ("see readme.txt" and "version 2.1" are prose).
bool isCommandLine(QStringView text);

// A piece of a text that a translation carries over unchanged.
struct TextSpan
{
    qsizetype start = 0; // in UTF-16 code units
    qsizetype length = 0;

    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// The words of `text` that are code rather than language: options, paths, addresses, file and host
// names, variables, version numbers ("--all", "/etc/hosts", "readme.txt", "v2.1"), without the
// punctuation around them. In order, none overlapping.
QList<TextSpan> codeSpans(QStringView text);

} // namespace korvane::TranslationPlanner
