#include "reading/TranslationPlanner.h"

#include "platform/language/UnicodeText.h"
#include "reading/TextBlock.h"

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

// A file name with an extension ("etc.tar", "main.cpp", "2.1"): dot-separated ASCII pieces, none
// empty, not all of them single letters (an abbreviation such as "e.g").
bool isFileName(QStringView word)
{
    const auto pieces = word.split(u'.', Qt::KeepEmptyParts);
    return pieces.size() >= 2
        && std::ranges::all_of(pieces,
                               [](QStringView piece) {
                                   return !piece.isEmpty() && std::ranges::all_of(piece, [](QChar c) {
                                       return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
                                   });
                               })
        && !std::ranges::all_of(pieces, [](QStringView piece) { return piece.size() == 1 && isAsciiLetter(piece[0]); });
}

// A version as programs name it: "v2", "v2.1", "V1.0.3".
bool isVersionWord(QStringView word)
{
    if (word.size() < 2 || (word[0] != u'v' && word[0] != u'V') || word[1] < u'0' || word[1] > u'9')
        return false;
    return std::ranges::all_of(word.mid(1), [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'.'; })
        && !word.endsWith(u'.');
}

// Words that prose never holds: options, paths, variables, assignments and the shell's operators.
bool isCommandWord(QStringView word)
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
    return equals > 0 && isVariableName(word.left(equals));
}

// A long option whose "--" was read as one dash of the long kinds ("—all", "–block-size=M").
bool isDashedOption(QStringView word)
{
    return word.size() >= 3 && (word[0] == u'\u2014' || word[0] == u'\u2013') && isAsciiLetter(word[1]);
}

// Words that shout rather than name: in capitals in running text they are still words to translate.
bool isShoutedWord(QStringView word)
{
    static const QStringList shouted{
        u"NOT"_s,  u"ALL"_s,    u"ANY"_s, u"AND"_s, u"OR"_s,    u"NO"_s,   u"ONLY"_s,    u"NEVER"_s,     u"ALWAYS"_s,
        u"MUST"_s, u"SHOULD"_s, u"MAY"_s, u"DO"_s,  u"DON'T"_s, u"NOTE"_s, u"WARNING"_s, u"IMPORTANT"_s, u"THE"_s,
        u"A"_s,    u"AN"_s,     u"IS"_s,  u"ARE"_s, u"YOU"_s,   u"YOUR"_s, u"NEW"_s,     u"FREE"_s,
    };
    return shouted.contains(word);
}

// A name in capitals among words in lower case: a variable ("SHELL", "HOME", "MAILTO"), a
// constant, an acronym ("USB", "GNU"). A translation would turn "SHELL" into "CONCHA".
bool isNameInCapitals(QStringView word)
{
    return word.size() >= 2 && isVariableName(word)
        && std::ranges::any_of(word, [](QChar c) { return c >= u'A' && c <= u'Z'; })
        && std::ranges::none_of(word, [](QChar c) { return c >= u'a' && c <= u'z'; }) && !isShoutedWord(word);
}

// Words that a command line holds: those above, and file names. Prose holds file names too.
bool isCodeWord(QStringView word)
{
    return isCommandWord(word) || isFileName(word);
}

// Punctuation that sentences put around a word, which is no part of the word.
bool isOpeningMark(QChar c)
{
    return u"(\"'\u201C\u2018\u00AB\u00BF\u00A1["_s.contains(c);
}

bool isClosingMark(QChar c)
{
    return u".,;:!?)\"'\u201D\u2019\u00BB]"_s.contains(c);
}

// The part of a word between the punctuation around it, as a span of `word`.
TextSpan withoutMarks(QStringView word)
{
    qsizetype start = 0;
    qsizetype end = word.size();
    while (start < end && isOpeningMark(word[start]))
        ++start;
    while (end > start && isClosingMark(word[end - 1]))
        --end;
    return {start, end - start};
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

namespace {

// Units a figure is written with on a screen, as their symbols (never as words, which are
// translated).
bool isUnit(QStringView unit)
{
    static const QStringList units{
        u"B"_s,   u"kB"_s,  u"KB"_s,  u"MB"_s, u"GB"_s,  u"TB"_s,      u"PB"_s,      u"KiB"_s,    u"MiB"_s, u"GiB"_s,
        u"TiB"_s, u"K"_s,   u"M"_s,   u"G"_s,  u"T"_s,   u"kb"_s,      u"Kb"_s,      u"Mb"_s,     u"Gb"_s,  u"bps"_s,
        u"ms"_s,  u"s"_s,   u"min"_s, u"h"_s,  u"Hz"_s,  u"kHz"_s,     u"MHz"_s,     u"GHz"_s,    u"px"_s,  u"pt"_s,
        u"dpi"_s, u"fps"_s, u"mm"_s,  u"cm"_s, u"m"_s,   u"km"_s,      u"mg"_s,      u"g"_s,      u"kg"_s,  u"ml"_s,
        u"l"_s,   u"W"_s,   u"kW"_s,  u"V"_s,  u"mAh"_s, u"\u00B0C"_s, u"\u00B0F"_s, u"\u00B0"_s, u"%"_s,
    };
    if (units.contains(unit))
        return true;
    // A rate: "MB/s", "km/h".
    const qsizetype slash = unit.indexOf(u'/');
    return slash > 0 && slash + 1 < unit.size() && isUnit(unit.left(slash)) && isUnit(unit.mid(slash + 1));
}

} // namespace

bool isQuantity(QStringView text)
{
    const QString simplified = text.toString().simplified();
    bool number = false;
    for (QStringView word : QStringView(simplified).split(u' ', Qt::SkipEmptyParts)) {
        // A figure glued to its unit ("350MB", "4.0K") is split where the figure ends.
        qsizetype end = 0;
        while (end < word.size() && isNumericScalar(word[end].unicode()) && word[end] != u'%' && word[end] != u'\u00B0')
            ++end;
        const QStringView figure = word.left(end);
        const QStringView unit = word.mid(end);
        if (!figure.isEmpty() && !isNumericLike(figure))
            return false;
        if (!unit.isEmpty() && !isUnit(unit))
            return false;
        number = number || !figure.isEmpty();
    }
    return number;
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
        if (TextBlock::isPromptWord(words.first()))
            return isCommandName(words[1]);
        if (!isCommandName(words.first()))
            return false;
        const auto codeWords = std::ranges::count_if(words.begin() + 1, words.end(), isCodeWord);
        const auto plainWords = words.size() - 1 - codeWords;
        // A file name or a number follows words in prose too ("see readme.txt", "version 2.1").
        return codeWords >= plainWords && std::ranges::any_of(words.begin() + 1, words.end(), isCommandWord);
    });
}

bool isUntranslatable(QStringView text)
{
    const QString trimmed = unicode::trimmedWhitespaceAndNewlines(text);
    const auto characters = unicode::graphemes(trimmed);
    if (characters.size() <= 1)
        return true;
    if (isNumericLike(trimmed) || isQuantity(trimmed))
        return true;
    // Marks with no letter and no number in them (arrows, "<<", "©®", "+ -") are icons, not words.
    if (std::ranges::none_of(characters, [](QStringView c) { return unicode::isLetter(c) || unicode::isNumber(c); }))
        return true;
    if (isCommandLine(trimmed))
        return true;
    // An assignment as a manual shows its form ("name = value", "SHELL = /bin/sh").
    if (const auto parts = QStringView(trimmed).split(u' ', Qt::SkipEmptyParts);
        parts.size() == 3 && parts[1] == u"=" && isVariableName(parts[0]))
        return true;
    // Options and versions alone ("-a, --all", "v2.1"): a program's words, not a sentence's.
    const QString simplified = trimmed.simplified();
    const auto words = QStringView(simplified).split(u' ', Qt::SkipEmptyParts);
    const auto bareOf = [](QStringView word) {
        const TextSpan core = withoutMarks(word);
        return core.length > 0 ? word.mid(core.start, core.length) : word;
    };
    if (std::ranges::all_of(words, [&](QStringView word) {
            const QStringView bare = bareOf(word);
            return isCommandWord(bare) || isVersionWord(bare);
        }))
        return true;
    // A manual's option line as read from a terminal, whose "--" reads as one long dash and whose
    // "-A" may lose its dash: "“A, —catenate, —concatenate".
    if (words.size() >= 2 && std::ranges::any_of(words, [&](QStringView word) { return isDashedOption(bareOf(word)); })
        && std::ranges::all_of(words, [&](QStringView word) {
               const QStringView bare = bareOf(word);
               return isCommandWord(bare) || isDashedOption(bare) || (bare.size() == 1 && bare[0].isLetter());
           }))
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

QList<TextSpan> codeSpans(QStringView text)
{
    // Names in capitals stand out only among words in lower case: a heading in capitals is words.
    const bool inLowerCase = std::ranges::any_of(text, [](QChar c) { return c.isLower(); });
    QList<TextSpan> spans;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i].isSpace()) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        const QStringView word = text.mid(i, end - i);
        TextSpan core = withoutMarks(word);
        if (core.length == 0)
            core = {0, word.size()};
        const QStringView bare = word.mid(core.start, core.length);
        if (isCodeWord(bare) || isVersionWord(bare) || isWebAddress(bare) || isEmailAddress(bare) || isPathOrUri(bare)
            || (inLowerCase && isNameInCapitals(bare)))
            spans.append({i + core.start, core.length});
        i = end;
    }
    return spans;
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

namespace {

bool fitsScript(const Language& language, const std::optional<QString>& textScript)
{
    if (!textScript)
        return true;
    const auto script = language.likelyScript();
    if (!script || *script == *textScript)
        return true;
    // Chinese, Japanese and Korean are written in scripts of their own plus the Han ideographs.
    static const QList<std::pair<QString, QStringList>> mixed{
        {u"Hans"_s, {u"Hani"_s}},
        {u"Hant"_s, {u"Hani"_s}},
        {u"Jpan"_s, {u"Hani"_s, u"Hira"_s, u"Kana"_s}},
        {u"Kore"_s, {u"Hani"_s, u"Hang"_s}},
    };
    const auto writing = std::ranges::find(mixed, *script, &std::pair<QString, QStringList>::first);
    return writing != mixed.end() && writing->second.contains(*textScript);
}

// Where one paragraph goes: its source, and whether that language was found in the text (its own
// guess, the page's, the dominant language) rather than assumed.
struct Placement
{
    Language source;
    bool found = false;
};

struct Planning
{
    Plan plan;
    // Translatable paragraphs kept because they were found to be in the target's language.
    QList<qsizetype> inTarget;
};

Planning planning(const QStringList& texts, const QList<std::optional<LanguageGuess>>& guesses,
                  const std::optional<LanguageGuess>& pageGuess, const Language& target,
                  const Language& preferredSource, const Directions& directions)
{
    const std::optional<Language> dominant = dominantLanguage(texts, guesses, target);
    std::optional<Language> page;
    if (pageGuess && pageGuess->confidence >= pageGuessThreshold)
        page = pageGuess->language;
    // The fallback as found, whatever the directions.
    const Language fallback = dominant ? *dominant : page ? *page : preferredSource;

    const auto place = [&](qsizetype i) -> Placement {
        const auto own = trustedGuess(texts[i], guesses.value(i));
        if (own)
            return {own->language, true};
        const std::optional<QString> script = unicode::scriptOf(texts[i]);
        // The page's dominant language is what its long paragraphs are in: its short ones go with
        // them, whether or not they can be translated here.
        if (dominant && fitsScript(*dominant, script))
            return {*dominant, true};
        std::optional<Language> weak;
        if (const auto guess = guesses.value(i); guess && guess->confidence > 0)
            weak = guess->language;
        // What the text itself tells: the guess for the whole selection, then its own unsure one
        // where that rests on a few words at least, the surer first. Which of them can be translated
        // only chooses between guesses about as sure as the surest; when none of those can, the text
        // is still in that language, and the translator says so, rather than a language it is not in
        // turning it into garbage.
        QList<LanguageGuess> told;
        if (page && fitsScript(*page, script))
            told.append(*pageGuess);
        if (const auto guess = guesses.value(i); guess && guess->confidence >= toldGuessThreshold)
            if (fitsScript(guess->language, script))
                told.append(*guess);
        if (told.size() == 2 && told[1].confidence > told[0].confidence)
            told.swapItemsAt(0, 1);
        for (const LanguageGuess& guess : std::as_const(told)) {
            if (guess.confidence < rivalShare * told.first().confidence)
                break;
            if (guess.language.isSameLanguage(target) || directions.reaches(guess.language))
                return {guess.language, true};
        }
        if (!told.isEmpty())
            return {told.first().language, true};

        // A text too short to tell its language ("OK", "Cancelar"): the first language that fits its
        // script and can be translated here.
        struct Candidate
        {
            std::optional<Language> language;
            bool found;
        };
        QList<Candidate> candidates{
            {directions.lastSource, false},
            {preferredSource, false},
            {weak, true},
            {Language::fromIdentifier(u"en"), false},
        };
        // Then any language translated here that is written in its script.
        if (directions.sources)
            for (const Language& source : *directions.sources)
                candidates.append({source, false});
        for (const Candidate& candidate : candidates) {
            if (!candidate.language || !fitsScript(*candidate.language, script))
                continue;
            if (candidate.language->isSameLanguage(target) ? candidate.found : directions.reaches(*candidate.language))
                return {*candidate.language, candidate.found};
        }
        // Nothing here translates this text: the language it is in says so, when one is known.
        if (weak && fitsScript(*weak, script) && !weak->isSameLanguage(target))
            return {*weak, true};
        return {fallback, false};
    };

    Planning result;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (isUntranslatable(texts[i])) {
            result.plan.keptIndices.append(i);
            continue;
        }
        const Placement placement = place(i);
        if (placement.source.isSameLanguage(target)) {
            result.plan.keptIndices.append(i);
            if (placement.found)
                result.inTarget.append(i);
            continue;
        }
        const auto batch = std::ranges::find_if(
            result.plan.batches, [&](const Batch& b) { return b.source.isSameLanguage(placement.source); });
        if (batch == result.plan.batches.end())
            result.plan.batches.append({placement.source, {i}});
        else
            batch->indices.append(i);
    }
    return result;
}

} // namespace

Plan plan(const QStringList& texts, const QList<std::optional<LanguageGuess>>& guesses,
          const std::optional<LanguageGuess>& pageGuess, const Language& target, const Language& preferredSource,
          const Directions& directions)
{
    return planning(texts, guesses, pageGuess, target, preferredSource, directions).plan;
}

bool keepsTextInTargetLanguage(const QStringList& texts, const QList<std::optional<LanguageGuess>>& guesses,
                               const std::optional<LanguageGuess>& pageGuess, const Language& target,
                               const Language& preferredSource, const Directions& directions)
{
    return !planning(texts, guesses, pageGuess, target, preferredSource, directions).inTarget.isEmpty();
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
