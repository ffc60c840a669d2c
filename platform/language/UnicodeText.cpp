/*
 * Cuts UTF-16 text into user-perceived characters, tests and trims by Unicode property, and names
 * the script its letters use, with ICU supplying the rules. Views reach ICU in place with a 32-bit
 * length, and surrogate pairs are joined before a property is looked up. Views from graphemes()
 * can go straight to the character tests while the text they point into lives. A break iterator
 * for each thread is the one state kept between calls.
 */
#include "platform/language/UnicodeText.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <map>
#include <memory>

namespace korvane::platform::unicode {

namespace {

struct BreakIteratorDeleter
{
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

const UChar* utf16(QStringView text)
{
    return reinterpret_cast<const UChar*>(text.utf16());
}

// Gives U_SENTINEL, which is negative, for empty text; the property tests check for c >= 0 and so
// answer false. A lone surrogate comes back as its own value.
UChar32 firstScalar(QStringView text)
{
    if (text.isEmpty())
        return U_SENTINEL;
    UChar32 c;
    int32_t i = 0;
    U16_NEXT(utf16(text), i, int32_t(text.size()), c);
    return c;
}

bool isSpaceOrTab(UChar32 c)
{
    return c == 0x0009 || u_charType(c) == U_SPACE_SEPARATOR;
}

bool isSpaceOrNewline(UChar32 c)
{
    if ((c >= 0x0009 && c <= 0x000D) || c == 0x0085)
        return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Moves begin and end inward a whole scalar at a time, so a surrogate pair is not split. For " a b
// " begin stops at 1 and end at 4, which leaves "a b"; text trimmed throughout leaves begin equal
// to end and gives an empty string.
template <typename Trims> QString trimmedScalars(QStringView text, Trims trims)
{
    const UChar* s = utf16(text);
    const int32_t length = int32_t(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t i = begin;
        UChar32 c;
        U16_NEXT(s, i, length, c);
        if (!trims(c))
            break;
        begin = i;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t i = end;
        UChar32 c;
        U16_PREV(s, begin, i, c);
        if (!trims(c))
            break;
        end = i;
    }
    return text.mid(begin, end - begin).toString();
}

QString caseMapped(QStringView text, bool lower)
{
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = int32_t(text.size());
    // Full case mapping can lengthen text: "ß" upper-cases to "SS". One unit gets 1 * 3 + 4 = 7
    // units of room here, and truncate() then cuts the string to what ICU wrote.
    QString out(length * 3 + 4, Qt::Uninitialized);
    auto* dest = reinterpret_cast<UChar*>(out.data());
    const int32_t written = lower ? u_strToLower(dest, int32_t(out.size()), utf16(text), length, "", &status)
                                  : u_strToUpper(dest, int32_t(out.size()), utf16(text), length, "", &status);
    if (U_FAILURE(status))
        return text.toString();
    out.truncate(written);
    return out;
}

} // namespace

std::vector<QStringView> graphemes(QStringView text)
{
    std::vector<QStringView> out;
    if (text.isEmpty())
        return out;
    // Opening a break iterator loads rules; one per thread is kept and pointed at each new text.
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorDeleter> iterator;
    UErrorCode status = U_ZERO_ERROR;
    if (!iterator) {
        iterator.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_FAILURE(status)) {
            // Leaves the pointer null, so the next call on this thread tries to open the iterator
            // again.
            iterator.reset();
            // Without ICU data every UTF-16 unit would be wrong; fall back to whole scalars.
            for (qsizetype i = 0; i < text.size();) {
                const qsizetype width = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
                out.push_back(text.mid(i, width));
                i += width;
            }
            return out;
        }
    }
    ubrk_setText(iterator.get(), utf16(text), int32_t(text.size()), &status);
    int32_t begin = ubrk_first(iterator.get());
    // Each boundary ends one cluster and begins the next. For "e", a combining acute and "x" the
    // boundaries are 0, 2 and 3, giving views of two units and one.
    for (int32_t end = ubrk_next(iterator.get()); end != UBRK_DONE; end = ubrk_next(iterator.get())) {
        out.push_back(text.mid(begin, end - begin));
        begin = end;
    }
    // Do not leave the iterator pointing at a text that may be freed.
    ubrk_setText(iterator.get(), nullptr, 0, &status);
    return out;
}

qsizetype graphemeCount(QStringView text)
{
    return qsizetype(graphemes(text).size());
}

bool isLetter(QStringView character)
{
    const UChar32 c = firstScalar(character);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

bool isNumber(QStringView character)
{
    const UChar32 c = firstScalar(character);
    return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhitespace(QStringView character)
{
    const UChar32 c = firstScalar(character);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

bool isLowercase(QStringView character)
{
    if (character.isEmpty())
        return false;
    const UChar32 c = firstScalar(character);
    if (U16_LENGTH(c) == character.size())
        return u_hasBinaryProperty(c, UCHAR_LOWERCASE);
    // With "e" and a combining accent, lower-casing changes nothing and upper-casing does: true. A
    // digit with a combining mark is changed by neither, so the second test turns it away.
    return caseMapped(character, true) == character && caseMapped(character, false) != character;
}

QString trimmedWhitespace(QStringView text)
{
    return trimmedScalars(text, isSpaceOrTab);
}

QString trimmedWhitespaceAndNewlines(QStringView text)
{
    return trimmedScalars(text, isSpaceOrNewline);
}

std::optional<QString> scriptOf(QStringView text)
{
    std::map<UScriptCode, qsizetype> letters;
    int32_t i = 0;
    const auto length = int32_t(text.size());
    while (i < length) {
        UChar32 c;
        U16_NEXT(utf16(text), i, length, c);
        if (!u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
            continue;
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(c, &status);
        if (U_SUCCESS(status) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED && script != USCRIPT_UNKNOWN)
            ++letters[script];
    }
    // The map is ordered by script code and max_element keeps the first of equal counts, so a tie
    // goes to the lower code, whatever the order in the text.
    const auto most = std::ranges::max_element(letters, {}, [](const auto& entry) { return entry.second; });
    if (most == letters.end())
        return std::nullopt;
    return QString::fromLatin1(uscript_getShortName(most->first));
}

} // namespace korvane::platform::unicode
