#include "reading/TranslationPlanner.h"

#include "platform/language/UnicodeText.h"

#include <algorithm>

namespace korvane::TranslationPlanner {

using platform::Language;
namespace unicode = platform::unicode;
using namespace Qt::StringLiterals;

namespace {

// Besides decimal digits and currency symbols, what a price, time, phone number or figure may hold.
constexpr char16_t numericExtras[] = {
    u'+', u'-',      u'\u2212', u'\u2013',                   // plus, hyphen-minus, minus sign, en dash
    u'.', u',',      u':',      u';',      u'/', u'(', u')', //
    u'%', u'\u2030', u'\u00B0', u'\'',                       // per cent, per mille, degree, apostrophe
    u' ', u'\u00A0', u'\u202F',                              // space, no-break space, narrow no-break space
};

bool isNumericScalar(char32_t scalar)
{
    const auto category = QChar::category(scalar);
    return category == QChar::Number_DecimalDigit || category == QChar::Symbol_Currency
        || std::ranges::find(numericExtras, scalar) != std::end(numericExtras);
}

bool isLabelCharacter(QStringView character)
{
    return unicode::isLetter(character) || unicode::isNumber(character) || character == u"-";
}

// A paragraph's own guess, when it is sure enough and the paragraph long enough to trust it.
std::optional<LanguageGuess> trustedGuess(const QString& text, const std::optional<LanguageGuess>& guess)
{
    if (guess && guess->confidence >= trustedGuessThreshold && unicode::graphemeCount(text) >= minimumOwnGuessLength)
        return guess;
    return std::nullopt;
}

// Lower-cased words joined by single spaces: what is left of a text when case and spacing do not count.
QString normalised(const QString& text)
{
    QStringList words;
    QString word;
    for (QStringView character : unicode::graphemes(text.toLower())) {
        if (unicode::isWhitespace(character)) {
            if (!word.isEmpty())
                words << std::exchange(word, QString());
        } else {
            word += character;
        }
    }
    if (!word.isEmpty())
        words << word;
    return words.join(u' ');
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isIPv4Address(QStringView text)
{
    const auto parts = text.split(u'.', Qt::KeepEmptyParts);
    return parts.size() == 4 && std::ranges::all_of(parts, [](QStringView part) {
               bool ok = false;
               return part.size() <= 3 && std::ranges::all_of(part, [](QChar c) { return c >= u'0' && c <= u'9'; })
                   && part.toUInt(&ok) <= 255 && ok;
           });
}

// A shell prompt before a command: "$" alone, or "user@host:~$" and the like. A lone "#" or ">" is
// not taken: headings and quoted replies start with them.
bool isPromptWord(QStringView word)
{
    if (word == u"$")
        return true;
    return word.size() > 2 && (word.endsWith(u'$') || word.endsWith(u'#')) && word.contains(u'@')
        && word.contains(u':');
}

bool startsLikePath(QStringView text)
{
    return text.startsWith(u'/') || text.startsWith(u"~/") || text.startsWith(u"./") || text.startsWith(u"../");
}

// What a program's name looks like: lower-case ASCII letters, digits and "._+-", from a letter on.
bool isCommandName(QStringView word)
{
    return !word.isEmpty() && word[0] >= u'a' && word[0] <= u'z' && std::ranges::all_of(word, [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'+' || c == u'-';
    });
}

bool isVariableName(QStringView word)
{
    return !word.isEmpty() && (isAsciiLetter(word[0]) || word[0] == u'_')
        && std::ranges::all_of(word, [](QChar c) { return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_'; });
}

// A file name with an extension ("etc.tar", "main.cpp"): dot-separated ASCII pieces, none empty.
bool isFileName(QStringView word)
{
    const auto pieces = word.split(u'.', Qt::KeepEmptyParts);
    return pieces.size() >= 2 && std::ranges::all_of(pieces, [](QStringView piece) {
               return !piece.isEmpty() && std::ranges::all_of(piece, [](QChar c) {
                   return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
               });
           });
}

// Words that prose does not hold but a command line does: options, paths, file names, variables,
// assignments and the shell's operators.
bool isCodeWord(QStringView word)
{
    static const QStringList operators{u"|"_s, u"||"_s,   u"&&"_s, u">"_s, u">>"_s,
                                       u"<"_s, u"2>&1"_s, u"&"_s,  u"."_s, u".."_s};
    if (operators.contains(word))
        return true;
    if (word.size() >= 2 && word[0] == u'-' && (isAsciiLetter(word[1]) || word[1] == u'-'))
        return true;
    if (word.size() >= 2 && word[0] == u'$' && (isAsciiLetter(word[1]) || word[1] == u'{' || word[1] == u'_'))
        return true;
    if (startsLikePath(word))
        return true;
    const qsizetype equals = word.indexOf(u'=');
    if (equals > 0 && isVariableName(word.left(equals)))
        return true;
    return isFileName(word);
}

} // namespace

bool isHostName(QStringView text)
{
    const auto labels = text.split(u'.', Qt::KeepEmptyParts);
    if (labels.size() < 2)
        return false;
    const auto last = unicode::graphemes(labels.last());
    if (last.size() < 2 || !std::ranges::all_of(last, unicode::isLetter))
        return false;
    return std::ranges::all_of(labels, [](QStringView label) {
        return !label.isEmpty() && std::ranges::all_of(unicode::graphemes(label), isLabelCharacter);
    });
}

bool isEmailAddress(QStringView text)
{
    const auto pieces = text.split(u'@', Qt::KeepEmptyParts);
    return pieces.size() == 2 && !pieces[0].isEmpty() && isHostName(pieces[1]);
}

bool isWebAddress(QStringView text)
{
    const QString lower = text.toString().toLower();
    if (lower.startsWith(u"http://") || lower.startsWith(u"https://") || lower.startsWith(u"www."))
        return true;
    const qsizetype slash = lower.indexOf(u'/');
    if (slash < 0)
        return false;
    QStringView host = QStringView(lower).left(slash);
    // A port after the host, as an address bar shows it for a local server ("localhost:8080/app").
    if (const qsizetype colon = host.lastIndexOf(u':'); colon > 0) {
        const QStringView port = host.mid(colon + 1);
        if (port.isEmpty() || !std::ranges::all_of(port, [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return false;
        host = host.left(colon);
    }
    return isHostName(host) || host == u"localhost" || isIPv4Address(host);
}

bool isNumericLike(QStringView text)
{
    const auto characters = unicode::graphemes(text);
    if (!std::ranges::any_of(characters, unicode::isNumber))
        return false;
    // Lone surrogates come back as U+FFFD, which is none of these.
    return std::ranges::all_of(text.toUcs4(), [](uint scalar) { return isNumericScalar(char32_t(scalar)); });
}

bool isPathOrUri(QStringView text)
{
    if (startsLikePath(text))
        return true;
    // Any scheme (file://, ftp://, ssh://): letters, digits, "+", "-" or "." after a first letter.
    const qsizetype scheme = text.indexOf(u"://");
    if (scheme <= 0 || !isAsciiLetter(text[0]))
        return false;
    return std::ranges::all_of(text.left(scheme), [](QChar c) {
        return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
    });
}

bool isCommandLine(QStringView text)
{
    const auto lines = text.split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return false;
    return std::ranges::all_of(lines, [](QStringView line) {
        const QString simplified = line.toString().simplified();
        const auto words = QStringView(simplified).split(u' ', Qt::SkipEmptyParts);
        if (words.size() < 2)
            return false;
        // After a prompt comes the program's name: "$ 5 million" is a sum, not a command.
        if (isPromptWord(words.first()))
            return isCommandName(words[1]);
        if (!isCommandName(words.first()))
            return false;
        const auto codeWords = std::ranges::count_if(words.begin() + 1, words.end(), isCodeWord);
        const auto plainWords = words.size() - 1 - codeWords;
        return codeWords > 0 && codeWords >= plainWords;
    });
}

bool isUntranslatable(QStringView text)
{
    const QString trimmed = unicode::trimmedWhitespaceAndNewlines(text);
    const auto characters = unicode::graphemes(trimmed);
    if (characters.size() <= 1)
        return true;
    if (isNumericLike(trimmed))
        return true;
    // Marks with no letter and no number in them (arrows, "<<", "©®", "+ -") are icons, not words.
    if (std::ranges::none_of(characters, [](QStringView c) { return unicode::isLetter(c) || unicode::isNumber(c); }))
        return true;
    if (isCommandLine(trimmed))
        return true;
    if (std::ranges::any_of(characters, unicode::isWhitespace))
        return false;
    // A globe icon reads as "Www"; on its own it is the start of an address, not a word.
    if (trimmed.compare(u"www", Qt::CaseInsensitive) == 0)
        return true;
    // A row of round buttons or bullets reads as one letter again and again ("ooo", "OO").
    if (std::ranges::all_of(characters,
                            [&](QStringView c) { return c.compare(characters.front(), Qt::CaseInsensitive) == 0; }))
        return true;
    return isEmailAddress(trimmed) || isWebAddress(trimmed) || isPathOrUri(trimmed);
}

std::optional<Language> dominantLanguage(const QStringList& texts, const QList<std::optional<LanguageGuess>>& guesses,
                                         const Language& target)
{
    struct Total
    {
        QString key;
        Language language; // the first language guessed under the key
        qsizetype characters = 0;
    };
    // Kept in order of first appearance, so a tie always goes to the same language.
    QList<Total> totals;
    qsizetype targetCharacters = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const auto guess = trustedGuess(texts[i], guesses.value(i));
        if (!guess || isUntranslatable(texts[i]))
            continue;
        const qsizetype characters = unicode::graphemeCount(texts[i]);
        if (guess->language.isSameLanguage(target)) {
            targetCharacters += characters;
            continue;
        }
        const QString key = guess->language.languageCode().value_or(guess->language.minimalIdentifier());
        const auto total = std::ranges::find(totals, key, &Total::key);
        if (total == totals.end())
            totals.append({key, guess->language, characters});
        else
            total->characters += characters;
    }
    const Total* best = nullptr;
    for (const Total& total : totals) {
        if (!best || total.characters > best->characters)
            best = &total;
    }
    if (!best || best->characters <= targetCharacters)
        return std::nullopt;
    return best->language;
}

Plan plan(const QStringList& texts, const QList<std::optional<LanguageGuess>>& guesses,
          const std::optional<LanguageGuess>& pageGuess, const Language& target, const Language& preferredSource)
{
    Language fallback = preferredSource;
    if (const auto dominant = dominantLanguage(texts, guesses, target))
        fallback = *dominant;
    else if (pageGuess && pageGuess->confidence >= pageGuessThreshold)
        fallback = pageGuess->language;

    Plan result;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (isUntranslatable(texts[i])) {
            result.keptIndices.append(i);
            continue;
        }
        const auto own = trustedGuess(texts[i], guesses.value(i));
        const Language source = own ? own->language : fallback;
        if (source.isSameLanguage(target)) {
            result.keptIndices.append(i);
            continue;
        }
        const auto batch =
            std::ranges::find_if(result.batches, [&](const Batch& b) { return b.source.isSameLanguage(source); });
        if (batch == result.batches.end())
            result.batches.append({source, {i}});
        else
            batch->indices.append(i);
    }
    return result;
}

std::optional<Language> primarySource(const QList<Batch>& batches, const QStringList& texts,
                                      const std::optional<LanguageGuess>& pageGuess)
{
    if (batches.isEmpty())
        return pageGuess ? std::optional(pageGuess->language) : std::nullopt;
    const Batch* best = nullptr;
    qsizetype bestCharacters = 0;
    for (const Batch& batch : batches) {
        qsizetype characters = 0;
        for (qsizetype i : batch.indices)
            characters += unicode::graphemeCount(texts.value(i));
        if (!best || characters > bestCharacters) {
            best = &batch;
            bestCharacters = characters;
        }
    }
    return best->source;
}

QList<MergedText> merge(const QStringList& texts, const QList<Batch>& batches, const QList<QStringList>& translations,
                        const QSet<qsizetype>& skipping)
{
    QList<MergedText> merged;
    merged.reserve(texts.size());
    for (const QString& text : texts)
        merged.append({text, false});
    for (qsizetype p = 0; p < batches.size(); ++p) {
        if (skipping.contains(p) || p >= translations.size())
            continue;
        const QList<qsizetype>& indices = batches[p].indices;
        const QStringList& translated = translations[p];
        for (qsizetype k = 0; k < indices.size() && k < translated.size(); ++k) {
            const qsizetype i = indices[k];
            if (i < 0 || i >= texts.size())
                continue;
            if (normalised(translated[k]) != normalised(texts[i]))
                merged[i] = {translated[k], true};
        }
    }
    return merged;
}

} // namespace korvane::TranslationPlanner
