#include "reading/TextBlock.h"

#include "platform/language/UnicodeText.h"

#include <algorithm>
#include <cmath>

// libstdc++ 12's stable_sort uses std::get_temporary_buffer, which C++23 deprecates.
#pragma clang diagnostic ignored "-Wdeprecated-declarations"

namespace korvane {

namespace unicode = platform::unicode;

namespace {

bool isListBullet(QStringView character)
{
    static constexpr char16_t bullets[] = {u'\u2022', u'\u25E6', u'\u25AA', u'\u2023', u'\u00B7', u'-', u'*'};
    return character.size() == 1 && std::ranges::find(bullets, character.front().unicode()) != std::end(bullets);
}

bool isLineEndHyphen(QStringView character)
{
    return character == u"-" || character == u"\u2010" || character == u"\u00AD";
}

// Minimum number of characters for a line's width per character to say anything about its font.
constexpr qsizetype minimumCharactersForWidth = 8;

std::optional<double> widthPerCharacter(const TextLine& line)
{
    const qsizetype count = unicode::graphemeCount(line.text);
    const double width = line.boxInImagePixels.width();
    if (count < minimumCharactersForWidth || !(width > 0))
        return std::nullopt;
    return width / double(count);
}

// Whether two boxes lie on one row: they share at least `share` of the smaller one's height.
bool onOneRow(const Rect& a, const Rect& b, double share = 0.5)
{
    const double minH = std::min(a.height(), b.height());
    return minH > 0 && std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY()) >= share * minH;
}

// A gap between two columns can be as narrow as an em, which the merge rule takes for a gap inside
// a row; but down the block the next column starts at the same x, over a channel that stays blank.
// A gap wider than a word space that the rows around it line up with is such a gutter. In line
// heights: the narrowest gutter, how far the next column's starts may stray, and how far around
// the row the lines that line up are looked for; and how many rows must line up.
constexpr double gutterWidth = 0.4;
constexpr double gutterAlignment = 0.2;
constexpr double gutterReach = 4;
constexpr qsizetype gutterRows = 2;

bool isGutter(const Rect& left, const Rect& right, const QList<TextLine>& fragments)
{
    const double height = std::max(left.height(), right.height());
    const double channelMiddle = (left.maxX() + right.minX()) / 2;
    if (!(right.minX() - left.maxX() >= gutterWidth * height))
        return false;
    QList<double> rows;
    for (const TextLine& other : fragments) {
        const Rect& box = other.boxInImagePixels;
        if (onOneRow(box, left) || onOneRow(box, right) || std::abs(box.midY() - left.midY()) > gutterReach * height
            || std::abs(box.minX() - right.minX()) > gutterAlignment * height)
            continue;
        const bool crossed = std::ranges::any_of(fragments, [&](const TextLine& line) {
            const Rect& on = line.boxInImagePixels;
            return onOneRow(on, box) && on.minX() < channelMiddle && on.maxX() > channelMiddle;
        });
        const bool counted =
            std::ranges::any_of(rows, [&](double middle) { return std::abs(middle - box.midY()) < 0.5 * height; });
        if (!crossed && !counted)
            rows.append(box.midY());
    }
    return rows.size() >= gutterRows;
}

bool acceptsFragment(const TextLine& merged, const TextLine& fragment, const QList<TextLine>& fragments)
{
    const Rect& l = merged.boxInImagePixels;
    const Rect& f = fragment.boxInImagePixels;
    const double minH = std::min(l.height(), f.height());
    const double maxH = std::max(l.height(), f.height());
    // Two pieces the recogniser cut apart (menu entries, cells) stay apart.
    if (merged.standsApart && fragment.standsApart)
        return false;
    if (!(minH > 0))
        return false;
    const double verticalOverlap = std::min(l.maxY(), f.maxY()) - std::max(l.minY(), f.minY());
    if (!(verticalOverlap >= 0.5 * minH))
        return false;
    if (!(maxH - minH <= 0.35 * maxH))
        return false;
    // A slight overlap is allowed; a gap of 0.8 line heights or more separates cells.
    const double gap = f.minX() - l.maxX();
    return gap >= -0.5 * minH && gap < 0.8 * maxH && !isGutter(l, f, fragments);
}

// A line whose letters are this much taller than the next line's, and wider by more than the
// grouping's own tolerance for one font, is a heading over it.
constexpr double headingHeight = 1.2;
constexpr double headingWidth = 1.25;
constexpr qsizetype headingLetters = 4;
// A word is estimated from the line's average letter; its own letters may be wider ("Mum", "Wow").
constexpr double wordWidthSlack = 1.5;

double widthPerLetter(const TextLine& line)
{
    const qsizetype count = unicode::graphemeCount(unicode::trimmedWhitespace(line.text));
    return count > 0 ? line.boxInImagePixels.width() / double(count) : 0;
}

// A round bullet is often read as "+".
bool startsWithReadBullet(const QString& text)
{
    const QString trimmed = unicode::trimmedWhitespace(text);
    return trimmed.size() > 1 && trimmed[0] == u'+' && trimmed[1].isSpace();
}

// Capitals only (two at least): a heading, as a manual's section names are.
bool inCapitals(const QString& text)
{
    int capitals = 0;
    for (const QChar c : text) {
        if (c.isLower())
            return false;
        capitals += c.isUpper();
    }
    return capitals >= 2;
}

bool hasLowercase(const QString& text)
{
    return std::ranges::any_of(text, [](QChar c) { return c.isLower(); });
}

// How far left of lines indented as one, in line heights, a line starts a block of its own.
constexpr double outdent = 0.5;

// How far right of a term's line, in line heights, its definition starts; and how much of the
// definition's line's width the term's takes at most.
constexpr double termIndent = 1.5;
constexpr double termShare = 0.6;

// Whether `term` is a term over `definition`, the text indented under it: the definition starts
// clearly right of the term, which takes a small share of its width.
bool isTermOver(const TextLine& term, const TextLine& definition)
{
    const Rect& a = term.boxInImagePixels;
    const Rect& b = definition.boxInImagePixels;
    const double height = std::max(a.height(), b.height());
    return b.minX() >= a.minX() + termIndent * height && a.width() <= termShare * b.width();
}

// How much wider than the gap above a line, in line heights, the gap under it parts two blocks.
constexpr double widerGap = 0.4;

// How far left of a list item's bullet, in line heights, a line may start and still be the item's,
// for a bullet box that reaches a pixel or two further left than the text under it.
constexpr double listOutdent = 0.15;

// Whether two line heights are of one text size, as the grouping judges them.
bool sameTextSize(double a, double b)
{
    return std::abs(a - b) / std::max(a, b) <= 0.35;
}

// Small print under a paragraph (a footnote, a caption, a page's fine print) is set a size or two
// smaller: its boxes are lower and its letters narrower than the paragraph's, by more than a line of
// the paragraph's own font strays (a line with no descenders is lower, but its letters no
// narrower). Measured against the paragraph's lines of enough letters to say so.
constexpr double smallPrintHeight = 0.88;
constexpr double smallPrintWidth = 0.92;
constexpr qsizetype smallPrintLetters = 20;

bool inSmallPrint(const QList<TextLine>& group, qsizetype i, const TextLine& first)
{
    const auto lettersIn = [](const TextLine& line) {
        return unicode::graphemeCount(unicode::trimmedWhitespace(line.text));
    };
    const TextLine& line = group[i];
    if (lettersIn(line) < smallPrintLetters)
        return false;
    QList<double> heights;
    QList<double> widths;
    for (qsizetype k = group.indexOf(first); k >= 0 && k < i; ++k) {
        if (lettersIn(group[k]) < smallPrintLetters)
            continue;
        heights.append(group[k].boxInImagePixels.height());
        widths.append(widthPerLetter(group[k]));
    }
    if (heights.isEmpty())
        return false;
    const auto median = [](QList<double> values) {
        std::ranges::sort(values);
        return values[values.size() / 2];
    };
    return line.boxInImagePixels.height() <= smallPrintHeight * median(heights)
        && widthPerLetter(line) <= smallPrintWidth * median(widths);
}

// Whether line `i` of a paragraph's lines begins a block of its own: a list item, the text under a
// heading, or the line after one that ended short, where its first word would still have fitted
// (a menu's dishes, a list's items, a paragraph's last line). `left` and `right` bound the lines;
// `first` is the first line of the block the line would continue.
bool beginsOwnBlock(const QList<TextLine>& group, qsizetype i, const TextLine& first, double left, double right)
{
    const TextLine& above = group[i - 1];
    const TextLine& line = group[i];
    if (TextBlock::startsWithListMarker(line.text) || startsWithReadBullet(line.text))
        return true;
    // A terminal's prompt is no line of the output above it, and what a command prints is no part of
    // the command.
    if (TextBlock::startsWithPrompt(line.text) || TextBlock::startsWithPrompt(above.text))
        return true;
    const Rect& a = above.boxInImagePixels;
    const Rect& b = line.boxInImagePixels;
    const QString aboveText = unicode::trimmedWhitespace(above.text);
    const QString text = unicode::trimmedWhitespace(line.text);
    const auto characters = unicode::graphemes(text);
    const bool continuesSentence = !characters.empty() && unicode::isLowercase(characters.front());
    // A line that ends in a colon introduces what is set under it (a list of signs, a command, the
    // items under a label); only a sentence that goes on in lower case, or a line further left than
    // it, continues it.
    if (const auto aboveCharacters = unicode::graphemes(aboveText); !aboveCharacters.empty()
        && aboveCharacters.back() == u":" && !continuesSentence
        && b.minX() >= a.minX() - outdent * std::max(a.height(), b.height()))
        return true;
    // A list item's own lines start under its text, or at most under its bullet; a new sentence
    // that starts further left than the bullet (a section heading right under a list, "1. Source
    // Code.") is no part of the item.
    if ((TextBlock::startsWithListMarker(first.text) || startsWithReadBullet(first.text)) && !continuesSentence
        && b.minX() < first.boxInImagePixels.minX() - listOutdent * std::max(a.height(), b.height()))
        return true;
    // The same where the bullets were not read: lines indented as one (a list's items, a quote), and
    // under them a new sentence that starts further left.
    if (const qsizetype start = group.indexOf(first); !continuesSentence && start >= 0 && i - start >= 2) {
        const double height = std::max(a.height(), b.height());
        const bool indentedAsOne =
            std::ranges::all_of(group.begin() + start, group.begin() + i, [&](const TextLine& l) {
                return std::abs(l.boxInImagePixels.minX() - a.minX()) <= listOutdent * height;
            });
        if (indentedAsOne && b.minX() < a.minX() - outdent * height)
            return true;
    }
    // A term over its definition (a manual's option over the text indented under it): the line
    // starts clearly right of a first line much shorter than it. A paragraph whose lines hang under
    // a full first line, and a list item's text under its bullet, go on.
    if (group.indexOf(first) == i - 1 && !TextBlock::startsWithListMarker(first.text)
        && !startsWithReadBullet(first.text) && isTermOver(above, line))
        return true;
    // The next term of a definition list, under the last line of the definition before it: it
    // starts well left of that line, as far as its own definition is indented under it.
    if (i + 1 < group.size() && isTermOver(line, group[i + 1])
        && b.minX() + termIndent * std::max(a.height(), b.height()) <= a.minX())
        return true;
    if (unicode::graphemeCount(aboveText) >= headingLetters && unicode::graphemeCount(text) >= headingLetters
        && a.height() >= headingHeight * b.height() && widthPerLetter(above) > headingWidth * widthPerLetter(line))
        return true;
    if (inCapitals(aboveText) && hasLowercase(text))
        return true;
    if (inSmallPrint(group, i, first))
        return true;
    // Lines of one paragraph are set at one pitch; a gap clearly wider than the one above is the
    // margin before the next block (a heading under a subtitle, a paragraph after a list).
    if (const qsizetype start = group.indexOf(first); start >= 0 && i - 2 >= start) {
        const double gapAbove = a.minY() - group[i - 2].boxInImagePixels.maxY();
        const double gap = b.minY() - a.maxY();
        if (gap - gapAbove > widerGap * std::max(a.height(), b.height()))
            return true;
    }

    // Past here the line would continue the sentence above unless it starts something new. A line
    // of another text size was already judged by its glyphs' widths, and a line that starts in
    // lowercase goes on with a sentence broken by hand ("Do you want to keep" / "the changes…").
    const auto aboveCharacters = unicode::graphemes(aboveText);
    if (aboveCharacters.empty() || isLineEndHyphen(aboveCharacters.back()) || characters.empty() || continuesSentence
        || !sameTextSize(a.height(), b.height()))
        return false;
    const double letter = widthPerLetter(line);
    if (!(letter > 0))
        return false;
    const qsizetype firstWord = unicode::graphemeCount(text.section(u' ', 0, 0));
    const double needed = (1 + wordWidthSlack * double(firstWord)) * letter;
    double room = right - a.maxX();
    // A centred line has room on both sides.
    if (std::abs(a.midX() - (left + right) / 2) < 2 * letter)
        room += a.minX() - left;
    return needed <= room;
}

// A value: a short text holding a figure, of few letters (a price, a page number, a count).
constexpr qsizetype valueCharacters = 12;
constexpr int valueLetters = 3;

bool isValue(const TextLine& line)
{
    const QString text = unicode::trimmedWhitespace(line.text);
    if (unicode::graphemeCount(text) > valueCharacters)
        return false;
    int digits = 0;
    int letters = 0;
    for (const QChar c : text) {
        digits += c.isDigit();
        letters += c.isLetter();
    }
    return digits > 0 && letters <= valueLetters;
}

// The value a line's row carries beside its text: the line itself when it is a value with text on
// its left, else the next line right of it on its row when that is a value.
std::optional<Rect> rowValue(const TextLine& line, const QList<TextLine>& all)
{
    const Rect& box = line.boxInImagePixels;
    if (isValue(line)) {
        const bool textBeside = std::ranges::any_of(all, [&](const TextLine& other) {
            return onOneRow(other.boxInImagePixels, box) && other.boxInImagePixels.maxX() <= box.minX()
                && !isValue(other);
        });
        return textBeside ? std::optional(box) : std::nullopt;
    }
    const TextLine* next = nullptr;
    for (const TextLine& other : all) {
        const Rect& on = other.boxInImagePixels;
        if (onOneRow(on, box) && on.minX() >= box.maxX() && (!next || on.minX() < next->boxInImagePixels.minX()))
            next = &other;
    }
    return next && isValue(*next) ? std::optional(next->boxInImagePixels) : std::nullopt;
}

// Two rows that each carry their own value, in one column: a menu's dishes with their prices, a
// contents page's entries with their pages. Each is an item, however far its text reaches: a
// wrapped line does not get a price of its own.
bool itemsWithValues(const TextLine& above, const TextLine& line, const QList<TextLine>& all)
{
    const auto aboveValue = rowValue(above, all);
    const auto value = rowValue(line, all);
    if (!aboveValue || !value || onOneRow(*aboveValue, *value))
        return false;
    const double slack = 0.5 * line.boxInImagePixels.height();
    return std::abs(aboveValue->maxX() - value->maxX()) <= slack
        || std::abs(aboveValue->minX() - value->minX()) <= slack;
}

// How many one-line blocks above a line make a run of items: two could be a heading and the first
// line of a paragraph.
constexpr qsizetype itemRun = 3;

// Whether the line is one more item of a run of one-line items above it: a menu's dishes without
// their prices, a dialog's choices. Each of the last blocks is one line and they start where the
// line does, in its text size; the line starts a sentence of its own. An item as wide as the widest
// leaves no room to tell it ended short, and the item under it is still an item.
bool continuesItemRun(const QList<QList<TextLine>>& parts, const TextLine& line)
{
    if (parts.size() < itemRun)
        return false;
    const Rect& box = line.boxInImagePixels;
    const double height = box.height();
    for (qsizetype k = parts.size() - itemRun; k < parts.size(); ++k) {
        if (parts[k].size() != 1)
            return false;
        const Rect& itemBox = parts[k].first().boxInImagePixels;
        if (!sameTextSize(itemBox.height(), height) || std::abs(itemBox.minX() - box.minX()) > 0.5 * height)
            return false;
    }
    const TextLine& above = parts.last().first();
    const QString aboveText = unicode::trimmedWhitespace(above.text);
    const QList<uint> text = unicode::trimmedWhitespace(line.text).toUcs4();
    const auto aboveCharacters = unicode::graphemes(aboveText);
    if (aboveCharacters.empty() || text.isEmpty())
        return false;
    const QStringView aboveEnd = aboveCharacters.back();
    const bool aboveGoesOn = isLineEndHyphen(aboveEnd) || aboveEnd == u"," || aboveEnd == u";" || aboveEnd == u":";
    return !aboveGoesOn && (QChar::isUpper(text.front()) || QChar::isTitleCase(text.front()));
}

// A cell of a few words: a name, a size, a date, a short description.
constexpr qsizetype cellWords = 4;

bool isShortCell(const TextLine& line)
{
    return unicode::trimmedWhitespace(line.text).split(u' ', Qt::SkipEmptyParts).size() <= cellWords;
}

// Running text: more words than a cell's, nearly all of it letters (not a listing's figures and
// signs).
constexpr double runningTextLetters = 0.75;

bool isRunningText(const TextLine& line)
{
    if (isShortCell(line))
        return false;
    qsizetype letters = 0;
    qsizetype signs = 0;
    for (const QChar c : line.text) {
        letters += c.isLetter();
        signs += !c.isSpace();
    }
    return double(letters) >= runningTextLetters * double(signs);
}

enum class Siblings {
    none,  // the line has its row to itself
    long_, // text beside it runs on as a column of running text may
    short_ // a short cell lies beside it: a list's or a table's row
};

// What else stands on the line's row, apart from it (a list's or a table's columns, a form's label
// and its field, columns of running text).
Siblings rowSiblings(const TextLine& line, const QList<TextLine>& all)
{
    const Rect& box = line.boxInImagePixels;
    Siblings found = Siblings::none;
    for (const TextLine& other : all) {
        const Rect& on = other.boxInImagePixels;
        if (!onOneRow(on, box) || !(on.maxX() <= box.minX() || on.minX() >= box.maxX()))
            continue;
        if (isShortCell(other))
            return Siblings::short_;
        found = Siblings::long_;
    }
    return found;
}

// Whether text stands right of the line on its row, under the line above: starting at least a
// line height before the line above ends.
bool cellUnder(const TextLine& above, const TextLine& line, const QList<TextLine>& all)
{
    const Rect& box = line.boxInImagePixels;
    return std::ranges::any_of(all, [&](const TextLine& other) {
        const Rect& on = other.boxInImagePixels;
        return onOneRow(on, box) && on.minX() >= box.maxX()
            && on.minX() + box.height() <= above.boxInImagePixels.maxX();
    });
}

// Whether the line starts a block of its own as the next row of a table, or the first or the
// first after one: the rows' cells are read one by one, never as one phrase down a column. Lines
// set side by side in columns of running text are long; a paragraph's short last line goes on
// with the sentence above it, and lines that run on a word broken at the end stay one.
bool startsRowOfCells(const TextLine& above, const TextLine& line, const QList<TextLine>& all)
{
    const Siblings aboveSiblings = rowSiblings(above, all);
    const Siblings siblings = rowSiblings(line, all);
    const bool aboveCell = aboveSiblings != Siblings::none;
    const bool cell = siblings != Siblings::none;
    if (!aboveCell && !cell)
        return false;
    const QString aboveText = unicode::trimmedWhitespace(above.text);
    const QString text = unicode::trimmedWhitespace(line.text);
    const auto aboveCharacters = unicode::graphemes(aboveText);
    const auto characters = unicode::graphemes(text);
    if (aboveCharacters.empty() || characters.empty() || isLineEndHyphen(aboveCharacters.back()))
        return false;
    const auto words = [](const QString& text) { return text.split(u' ', Qt::SkipEmptyParts).size(); };
    // A column of names ("report.pdf", "photos") starts each in lower case as readily as a
    // sentence goes on; two lines of a word each beside other cells are two cells.
    if (aboveCell && cell && words(aboveText) == 1 && words(text) == 1)
        return true;
    // A sentence that ended over a short cell (a term beside its definition) does not go on in it.
    const QStringView aboveEnd = aboveCharacters.back();
    const bool endedSentence = aboveEnd == u"." || aboveEnd == u":" || aboveEnd == u"!" || aboveEnd == u"?";
    if (endedSentence && !aboveCell && cell && isShortCell(line))
        return true;
    // Running text fills its row: text on the line's row that the line above reaches over is the
    // next cell of that row, and the line is no part of a sentence of the line above, however that
    // sentence was read to end.
    if (!aboveCell && cell && cellUnder(above, line, all))
        return true;
    if (unicode::isLowercase(characters.front()))
        return false;
    if (aboveCell && cell && isShortCell(above) && isShortCell(line))
        return true;
    // A table's rows under the text around it, and that text under the table; a column of running
    // text goes on past the end of the column beside it.
    if (aboveCell != cell)
        return !isRunningText(above) || !isRunningText(line);
    return isShortCell(above) || isShortCell(line)
        || (aboveSiblings == Siblings::short_ && siblings == Siblings::short_);
}

// A form's labels, one under another, each beside its field; a column of names. Lines of a few
// words each, set further apart than running text's lines are: boxed from ascent to descent, those
// nearly touch, and even airy leading leaves no more than a quarter of a line between them.
constexpr qsizetype labelWords = 3;
constexpr double labelGap = 0.25;

bool stackedLabels(const TextLine& above, const TextLine& line)
{
    const QString aboveText = unicode::trimmedWhitespace(above.text);
    const QString text = unicode::trimmedWhitespace(line.text);
    const auto words = [](const QString& text) { return text.split(u' ', Qt::SkipEmptyParts).size(); };
    if (words(aboveText) > labelWords || words(text) > labelWords)
        return false;
    // A word broken at the line's end, or a phrase going on after a comma, is no label.
    const auto aboveCharacters = unicode::graphemes(aboveText);
    if (aboveCharacters.empty() || isLineEndHyphen(aboveCharacters.back()) || aboveCharacters.back() == u",")
        return false;
    const Rect& a = above.boxInImagePixels;
    const Rect& b = line.boxInImagePixels;
    return b.minY() - a.maxY() > labelGap * std::min(a.height(), b.height());
}

// Whether another line stands on a row between two lines of a group, within their reach across:
// lines of one paragraph are set on consecutive rows, and two commands under a label each, one
// label between them, are two blocks.
bool lineBetween(const TextLine& above, const TextLine& line, const QList<TextLine>& all)
{
    const Rect& a = above.boxInImagePixels;
    const Rect& b = line.boxInImagePixels;
    const double left = std::min(a.minX(), b.minX());
    const double right = std::max(a.maxX(), b.maxX());
    return std::ranges::any_of(all, [&](const TextLine& other) {
        const Rect& on = other.boxInImagePixels;
        return on.midY() > a.midY() && on.midY() < b.midY() && !onOneRow(on, a) && !onOneRow(on, b) && on.minX() < right
            && on.maxX() > left;
    });
}

// Whether the block ends in a label over a widget under a dialog's message ("Pick a day." over
// "Calendar:"): a line of a word or two ending in a colon, under a line that ended a sentence. The
// engine may read the label's capital as a small letter, so its case says nothing. A paragraph's
// last line before a list ends in a colon too, but it goes on with the sentence of the line above,
// and an abbreviation's full stop ("e.g.", "i.e.") ends no sentence.
constexpr qsizetype widgetLabelWords = 2;

bool labelUnderSentence(const QList<TextLine>& block)
{
    if (block.size() < 2)
        return false;
    const QString aboveText = unicode::trimmedWhitespace(block[block.size() - 2].text);
    const QString text = unicode::trimmedWhitespace(block.last().text);
    if (!text.endsWith(u':') || text.split(u' ', Qt::SkipEmptyParts).size() > widgetLabelWords)
        return false;
    const QString lastWord = aboveText.section(u' ', -1);
    if (lastWord.size() < 3 || lastWord.endsWith(u".."))
        return false;
    const QChar end = lastWord.back();
    return end == u'!' || end == u'?' || (end == u'.' && !lastWord.chopped(1).contains(u'.'));
}

// The group's lines cut before each line that begins a block of its own; `all` are every line read,
// the group's rows' other lines among them.
QList<QList<TextLine>> splitAtOwnBlocks(const QList<TextLine>& group, const QList<TextLine>& all)
{
    double left = group.first().boxInImagePixels.minX();
    double right = group.first().boxInImagePixels.maxX();
    for (const TextLine& line : group) {
        left = std::min(left, line.boxInImagePixels.minX());
        right = std::max(right, line.boxInImagePixels.maxX());
    }
    QList<QList<TextLine>> parts{QList<TextLine>{group.first()}};
    for (qsizetype i = 1; i < group.size(); ++i) {
        if (beginsOwnBlock(group, i, parts.last().first(), left, right) || lineBetween(group[i - 1], group[i], all)
            || itemsWithValues(group[i - 1], group[i], all) || continuesItemRun(parts, group[i])
            || startsRowOfCells(group[i - 1], group[i], all) || stackedLabels(group[i - 1], group[i]))
            parts.append(QList<TextLine>{});
        parts.last().append(group[i]);
    }
    for (qsizetype k = 0; k < parts.size(); ++k)
        if (labelUnderSentence(parts[k]))
            parts.insert(k + 1, QList<TextLine>{parts[k].takeLast()});
    return parts;
}

// Lines that share this much of the smaller one's height are read as one row, left to right: boxes
// of one row may differ by a pixel or two in their top and height.
constexpr double sameRowOverlap = 0.7;

// Rows top to bottom, each left to right.
QList<TextLine> inReadingOrder(const QList<TextLine>& lines)
{
    QList<TextLine> byTop = lines;
    std::ranges::stable_sort(byTop, [](const TextLine& a, const TextLine& b) {
        const double ay = a.boxInImagePixels.minY();
        const double by = b.boxInImagePixels.minY();
        if (ay != by)
            return ay < by;
        return a.boxInImagePixels.minX() < b.boxInImagePixels.minX();
    });
    // A row is measured against its top line alone, so that rows never run into each other.
    QList<QList<TextLine>> rows;
    for (const TextLine& line : std::as_const(byTop)) {
        if (!rows.isEmpty() && onOneRow(rows.last().first().boxInImagePixels, line.boxInImagePixels, sameRowOverlap))
            rows.last().append(line);
        else
            rows.append(QList<TextLine>{line});
    }
    QList<TextLine> ordered;
    ordered.reserve(lines.size());
    for (QList<TextLine>& row : rows) {
        std::ranges::stable_sort(row, std::less<>(), [](const TextLine& line) { return line.boxInImagePixels.minX(); });
        ordered.append(row);
    }
    return ordered;
}

// A block's box: the union of its lines'.
Rect boxOf(const TextBlock& block)
{
    Rect box = block.lines.first().boxInImagePixels;
    for (const TextLine& line : block.lines)
        box = box.united(line.boxInImagePixels);
    return box;
}

struct Placed
{
    qsizetype index = 0; // in the order of the blocks' first lines among the lines in reading order
    Rect box;
    bool runningText = false; // a paragraph of several lines
};

// Where the blocks leave a blank band across all of them, along x (`vertical`: blank columns) or
// along y: each band's blocks, in order along the axis. One band when there is no such cut.
QList<QList<Placed>> bands(QList<Placed> blocks, bool vertical)
{
    const auto from = [&](const Placed& p) { return vertical ? p.box.minX() : p.box.minY(); };
    const auto to = [&](const Placed& p) { return vertical ? p.box.maxX() : p.box.maxY(); };
    std::ranges::stable_sort(blocks, std::less<>(), from);
    QList<QList<Placed>> result;
    double reach = 0;
    for (const Placed& block : std::as_const(blocks)) {
        if (result.isEmpty() || from(block) >= reach) {
            result.append(QList<Placed>{block});
            reach = to(block);
        } else {
            result.last().append(block);
            reach = std::max(reach, to(block));
        }
    }
    return result;
}

bool hasRunningText(const QList<Placed>& blocks)
{
    return std::ranges::any_of(blocks, &Placed::runningText);
}

// Columns of running text side by side: a blank channel down all of the blocks with a paragraph
// of several lines on each of its sides.
bool textColumns(const QList<Placed>& blocks)
{
    const QList<QList<Placed>> columns = bands(blocks, true);
    return columns.size() > 1 && std::ranges::count_if(columns, hasRunningText) >= 2;
}

// Whether more than half of `blocks` share a row with one of `others`.
bool mostlyBeside(const QList<Placed>& blocks, const QList<Placed>& others)
{
    const qsizetype beside = std::ranges::count_if(blocks, [&](const Placed& block) {
        return std::ranges::any_of(others, [&](const Placed& other) { return onOneRow(block.box, other.box); });
    });
    return 2 * beside > blocks.size();
}

// Columns side by side whose rows do not line up, as a sidebar's places beside a list of files: the
// bands of blocks, parted at each blank channel down them where most blocks on its left have nothing
// on their row on its right, and most on its right nothing on its left. A table's columns, a term
// beside its definition and a label beside its field line up and stay together, to be read row by
// row, as do a toolbar's buttons beside the top of a page. One piece when there is no such channel.
QList<QList<Placed>> columnsApart(const QList<Placed>& blocks)
{
    const QList<QList<Placed>> columns = bands(blocks, true);
    QList<QList<Placed>> pieces;
    for (qsizetype k = 0; k < columns.size(); ++k) {
        QList<Placed> right;
        for (qsizetype j = k; j < columns.size(); ++j)
            right.append(columns[j]);
        if (pieces.isEmpty() || (!mostlyBeside(pieces.last(), right) && !mostlyBeside(right, pieces.last())))
            pieces.append(columns[k]);
        else
            pieces.last().append(columns[k]);
    }
    return pieces;
}

// Reading order over the blocks' places (an XY cut): columns of running text, and columns whose rows
// do not line up, one after another; otherwise rows parted by blank bands top to bottom (a menu's
// dish beside its price, a table's cells row by row), each row read the same way. Rows that only
// chance parts (two columns whose paragraphs happen to end at one height) are read as the columns
// they are part of.
void readingOrder(const QList<Placed>& blocks, QList<qsizetype>& order)
{
    if (blocks.size() <= 1) {
        for (const Placed& block : blocks)
            order.append(block.index);
        return;
    }
    if (textColumns(blocks)) {
        for (const QList<Placed>& column : bands(blocks, true))
            readingOrder(column, order);
        return;
    }
    if (const QList<QList<Placed>> columns = columnsApart(blocks); columns.size() > 1) {
        for (const QList<Placed>& column : columns)
            readingOrder(column, order);
        return;
    }
    QList<QList<Placed>> rows = bands(blocks, false);
    // Rows that together are columns of running text are read as one piece.
    QList<QList<Placed>> joined;
    for (QList<Placed>& row : rows) {
        if (!joined.isEmpty() && textColumns(joined.last() + row) && textColumns(joined.last())) {
            joined.last().append(row);
            continue;
        }
        joined.append(std::move(row));
    }
    if (joined.size() > 1) {
        for (const QList<Placed>& row : std::as_const(joined))
            readingOrder(row, order);
        return;
    }
    // Nothing parts them into rows: the order of their first lines, whose rows are measured line by
    // line (a table's rows set so close that their boxes touch; a term beside its definition); but
    // the cells of one row are read left to right, whichever of them starts higher (a calendar's day
    // under the one of the row above).
    QList<Placed> kept = blocks;
    double top = blocks.first().box.minY();
    double bottom = blocks.first().box.maxY();
    double lowest = blocks.first().box.height();
    for (const Placed& block : blocks) {
        top = std::max(top, block.box.minY());
        bottom = std::min(bottom, block.box.maxY());
        lowest = std::min(lowest, block.box.height());
    }
    // All of them share most of a row's height, not a staircase of rows each on the next.
    const bool oneRow = bottom - top >= sameRowOverlap * lowest && std::ranges::none_of(blocks, &Placed::runningText);
    if (oneRow)
        std::ranges::stable_sort(kept, std::less<>(), [](const Placed& block) { return block.box.minX(); });
    else
        std::ranges::sort(kept, std::less<>(), &Placed::index);
    for (const Placed& block : std::as_const(kept))
        order.append(block.index);
}

} // namespace

QList<TextLine> TextBlock::usableLines(const QList<TextLine>& lines, float minimumConfidence)
{
    QList<TextLine> usable;
    for (const TextLine& line : lines) {
        if (line.confidence >= minimumConfidence && !unicode::trimmedWhitespaceAndNewlines(line.text).isEmpty())
            usable.append(line);
    }
    return usable;
}

QList<TextLine> TextBlock::mergeFragments(const QList<TextLine>& lines)
{
    QList<TextLine> fragments = lines;
    std::ranges::stable_sort(fragments, std::less<>(),
                             [](const TextLine& line) { return line.boxInImagePixels.minX(); });
    QList<TextLine> merged;
    for (const TextLine& fragment : std::as_const(fragments)) {
        auto absorber =
            std::ranges::find_if(merged, [&](const TextLine& line) { return acceptsFragment(line, fragment, lines); });
        if (absorber == merged.end()) {
            merged.append(fragment);
            continue;
        }
        absorber->text = absorber->text + u' ' + fragment.text;
        absorber->boxInImagePixels = absorber->boxInImagePixels.united(fragment.boxInImagePixels);
        absorber->confidence = std::min(absorber->confidence, fragment.confidence);
        absorber->standsApart = absorber->standsApart || fragment.standsApart;
    }
    return merged;
}

QList<TextBlock> TextBlock::blocks(const QList<TextLine>& lines)
{
    const QList<TextLine> ordered = inReadingOrder(mergeFragments(lines));

    QList<QList<TextLine>> groups;
    for (const TextLine& line : std::as_const(ordered)) {
        std::optional<qsizetype> target;
        if (!startsWithListMarker(line.text))
            target = bestBlock(line, groups);
        if (target)
            groups[*target].append(line);
        else
            groups.append(QList<TextLine>{line});
    }

    QList<TextBlock> grouped;
    grouped.reserve(groups.size());
    for (const auto& group : std::as_const(groups))
        for (const auto& part : splitAtOwnBlocks(group, ordered))
            grouped.append(TextBlock{part, joinedText(part)});
    // Each block where its first line is read: a block cut from a group comes after the blocks that
    // start above it (a term cut from the sentence above it, after the definition beside that).
    // Each first line is looked up once, not at every comparison.
    QList<std::pair<qsizetype, TextBlock>> starting;
    starting.reserve(grouped.size());
    for (TextBlock& block : grouped)
        starting.append({ordered.indexOf(block.lines.first()), std::move(block)});
    std::ranges::stable_sort(starting, std::less<>(), &std::pair<qsizetype, TextBlock>::first);
    for (qsizetype i = 0; i < grouped.size(); ++i)
        grouped[i] = std::move(starting[i].second);

    QList<Placed> places;
    places.reserve(grouped.size());
    for (qsizetype i = 0; i < grouped.size(); ++i)
        places.append({i, boxOf(grouped[i]), grouped[i].lines.size() > 1});
    QList<qsizetype> order;
    order.reserve(grouped.size());
    readingOrder(places, order);
    QList<TextBlock> result;
    result.reserve(grouped.size());
    for (const qsizetype i : std::as_const(order))
        result.append(std::move(grouped[i]));
    return result;
}

double TextBlock::medianLineHeight(const QList<TextLine>& lines)
{
    if (lines.isEmpty())
        return 0;
    QList<double> heights;
    heights.reserve(lines.size());
    for (const TextLine& line : lines)
        heights.append(line.boxInImagePixels.height());
    std::ranges::sort(heights);
    const qsizetype n = heights.size();
    if (n % 2 == 1)
        return heights[n / 2];
    return (heights[n / 2 - 1] + heights[n / 2]) / 2;
}

std::optional<qsizetype> TextBlock::bestBlock(const TextLine& line, const QList<QList<TextLine>>& groups)
{
    std::optional<qsizetype> best;
    double bestGap = 0;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (!canAppend(line, groups[i]))
            continue;
        const double gap = line.boxInImagePixels.minY() - groups[i].last().boxInImagePixels.maxY();
        // Strictly smaller: on equal gaps the group opened first keeps the line.
        if (!best || gap < bestGap) {
            best = i;
            bestGap = gap;
        }
    }
    return best;
}

bool TextBlock::canAppend(const TextLine& line, const QList<TextLine>& group)
{
    if (group.isEmpty())
        return false;
    const Rect& box = line.boxInImagePixels;
    const Rect& last = group.last().boxInImagePixels;
    const Rect& first = group.first().boxInImagePixels;
    const double lineH = box.height();
    const double maxH = std::max(last.height(), lineH);
    const double minH = std::min(last.height(), lineH);
    if (!(maxH > 0 && minH > 0))
        return false;
    // The line starts no higher than the middle of the last one (a small overlap is fine).
    if (!(box.minY() >= last.midY()))
        return false;
    const double median = medianLineHeight(group);
    if (!(box.minY() - last.maxY() < 0.7 * std::min(lineH, median)))
        return false;
    // A list item's continuation must not stick out left of the item.
    if (startsWithListMarker(group.first().text) && !(box.minX() >= first.minX() - 0.5 * maxH))
        return false;
    // A different text size ends the paragraph, unless the glyphs are as wide as the group's.
    if (!sameTextSize(median, lineH) && characterWidthMatches(group, line) != std::optional<bool>(true))
        return false;
    // The line must sit under the last one: overlapping by more than half, or starting near its left edge.
    const double minW = std::min(box.width(), last.width());
    const double overlap = std::min(box.maxX(), last.maxX()) - std::max(box.minX(), last.minX());
    if (minW > 0 && overlap > 0.5 * minW)
        return true;
    return std::abs(last.minX() - box.minX()) <= maxH;
}

std::optional<bool> TextBlock::characterWidthMatches(const QList<TextLine>& group, const TextLine& line)
{
    const auto lineValue = widthPerCharacter(line);
    if (!lineValue)
        return std::nullopt;
    QList<double> groupValues;
    for (const TextLine& member : group) {
        if (auto value = widthPerCharacter(member))
            groupValues.append(*value);
    }
    if (groupValues.isEmpty())
        return std::nullopt;
    std::ranges::sort(groupValues);
    // The upper middle for an even count; no averaging.
    const double groupValue = groupValues[groupValues.size() / 2];
    return std::abs(groupValue - *lineValue) <= 0.25 * std::max(groupValue, *lineValue);
}

bool TextBlock::startsWithListMarker(const QString& text)
{
    const QString trimmed = unicode::trimmedWhitespace(text);
    if (trimmed.isEmpty())
        return false;
    const auto characters = unicode::graphemes(trimmed);
    if (isListBullet(characters[0]))
        return characters.size() > 1 && unicode::isWhitespace(characters[1]);

    // Only the first five characters are looked at.
    const std::size_t n = std::min<std::size_t>(characters.size(), 5);
    auto closesMarkerAt = [&](std::size_t paren) {
        return paren + 1 < n && characters[paren] == u")" && unicode::isWhitespace(characters[paren + 1]);
    };
    std::size_t digits = 0;
    while (digits < n && unicode::isNumber(characters[digits]))
        ++digits;
    if (digits >= 1 && digits <= 3 && closesMarkerAt(digits))
        return true;
    return unicode::isLetter(characters[0]) && closesMarkerAt(1);
}

bool TextBlock::isPromptWord(QStringView word)
{
    if (word == u"$")
        return true;
    return word.size() > 2 && (word.endsWith(u'$') || word.endsWith(u'#'))
        && (word.contains(u'@') || word.contains(u":~") || word.contains(u":/")) && !word.contains(u"://");
}

bool TextBlock::startsWithPrompt(const QString& text)
{
    const QString trimmed = unicode::trimmedWhitespace(text);
    const QString first = trimmed.section(u' ', 0, 0);
    const QString second = trimmed.section(u' ', 1, 1);
    return isPromptWord(first) || (first.contains(u'@') && second.startsWith(u':') && isPromptWord(first + second));
}

QString TextBlock::joinedText(const QList<TextLine>& lines)
{
    QString text;
    for (const TextLine& line : lines) {
        const QString trimmed = unicode::trimmedWhitespace(line.text);
        if (text.isEmpty()) {
            text = trimmed;
            continue;
        }
        const auto soFar = unicode::graphemes(text);
        const bool brokenWord = soFar.size() >= 2 && isLineEndHyphen(soFar.back())
            && unicode::isLetter(soFar[soFar.size() - 2]) && !trimmed.isEmpty()
            && unicode::isLowercase(unicode::graphemes(trimmed).front());
        if (brokenWord) {
            text.chop(soFar.back().size());
            text += trimmed;
        } else {
            text += u' ';
            text += trimmed;
        }
    }
    return text;
}

} // namespace korvane
