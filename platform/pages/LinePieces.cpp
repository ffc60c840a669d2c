#include "platform/pages/LinePieces.h"

#include <algorithm>

namespace korvane::platform {

namespace {

// In font sizes. A word space is a quarter to two thirds of the font's size; the gaps between
// menu items and table cells are wider than the font's size.
constexpr double pieceGap = 1.0;
// Two spaces after a sentence in a monospaced font are about one and a half.
constexpr double sentenceGap = 3.0;
// The blank two lines' gaps must share to be one channel down the block.
constexpr double sharedChannel = 0.5;
// Lines of one paragraph are closer than this; a blank line between paragraphs is further.
constexpr double adjacentLines = 0.8;
// A justified line widens every word space by about as much: a widened space is no more than twice
// the narrowest one and a little.
constexpr double widenedSlack = 0.3;
// A menu bar's items are set further apart than its font's size only in some toolkits; what marks
// them is a gap well over a word space: more than a monospaced space (about 1.2 of the line's
// average letter widths, with the letters' own side room), and more than this many font sizes.
// Tabs set side by side, each label with a little room either side of it and the tabs' outlines
// between them (which are not read), stand about 1.6 letters apart in wide fonts.
constexpr double itemGapLetters = 1.5;
constexpr double itemGapFont = 0.6;
// A menu item is a word or two.
constexpr std::size_t itemWords = 2;

struct Gap
{
    int left = 0;  // first blank column
    int right = 0; // first column of the next word
    int width() const { return right - left; }
};

Gap gapAfter(const ReadLine& line, std::size_t word)
{
    return {line.words[word].box.right() + 1, line.words[word + 1].box.left()};
}

QRect inkOf(const ReadLine& line)
{
    QRect ink;
    for (const ReadWord& word : line.words)
        ink |= word.box;
    return ink;
}

// "word." or "word?" with any closing quotes and brackets after it; an ellipsis goes on.
bool endsSentence(const QString& word)
{
    static const QString closing = QStringLiteral(")]\"'\u201d\u2019\u00bb");
    qsizetype end = word.size();
    while (end > 0 && closing.contains(word[end - 1]))
        --end;
    if (end == 0)
        return false;
    const QChar last = word[end - 1];
    if (last == u'?' || last == u'!')
        return true;
    return last == u'.' && !(end >= 2 && word[end - 2] == u'.');
}

// The gap is one of a justified line's widened word spaces: no wider than about twice the line's
// narrowest other gap.
bool widenedSpace(const ReadLine& line, std::size_t gap)
{
    int narrowest = -1;
    for (std::size_t i = 0; i + 1 < line.words.size(); ++i)
        if (i != gap)
            narrowest = narrowest < 0 ? gapAfter(line, i).width() : std::min(narrowest, gapAfter(line, i).width());
    if (narrowest < 0)
        return false;
    return gapAfter(line, gap).width() <= 2 * std::max(0, narrowest) + widenedSlack * line.fontSize;
}

// The items of a line that stands alone and looks like a menu bar: three or more short items, each a
// word or two without sentence punctuation, set clearly further apart than the words inside them.
// Gives the indices of the words that begin an item, or nothing when the line is not such a bar.
std::vector<std::size_t> menuItemStarts(const ReadLine& line)
{
    static const QString punctuation = QStringLiteral(".,;:!?");
    int inkWidth = 0;
    qsizetype letters = 0;
    for (const ReadWord& word : line.words) {
        if (word.text.isEmpty() || punctuation.contains(word.text.back()))
            return {};
        inkWidth += word.box.width();
        letters += word.text.size();
    }
    if (letters == 0 || line.words.size() < 3)
        return {};
    const double itemGap = std::max(itemGapFont * line.fontSize, itemGapLetters * inkWidth / double(letters));
    std::vector<std::size_t> starts;
    int narrowestItemGap = -1;
    int widestWordSpace = 0;
    std::size_t wordsInItem = 1;
    for (std::size_t gap = 0; gap + 1 < line.words.size(); ++gap) {
        const int width = gapAfter(line, gap).width();
        if (width > itemGap) {
            starts.push_back(gap + 1);
            narrowestItemGap = narrowestItemGap < 0 ? width : std::min(narrowestItemGap, width);
            wordsInItem = 1;
        } else {
            widestWordSpace = std::max(widestWordSpace, width);
            if (++wordsInItem > itemWords)
                return {};
        }
    }
    if (starts.size() < 2 || 2 * widestWordSpace > narrowestItemGap)
        return {};
    return starts;
}

enum class Relation {
    blocks,   // its ink crosses the gap, or leaves it blank but runs on through it as one piece
    supports, // cut at the same place, or continuing on the gap's right
    beside,   // wholly on the gap's left
};

Relation relation(const ReadLine& neighbour, const std::vector<std::size_t>& breaks, Gap gap, double fontSize)
{
    const double shared = sharedChannel * fontSize;
    const QRect ink = inkOf(neighbour);
    if (ink.left() >= gap.left + shared)
        return Relation::supports;
    if (ink.right() + 1 <= gap.right - shared)
        return Relation::beside;
    for (std::size_t i = 0; i + 1 < neighbour.words.size(); ++i) {
        const Gap own = gapAfter(neighbour, i);
        if (std::min(gap.right, own.right) - std::max(gap.left, own.left) >= shared)
            return std::ranges::binary_search(breaks, i + 1) ? Relation::supports : Relation::blocks;
    }
    return Relation::blocks;
}

// The lines right above and below each line: lines of the same paragraph that share some of its
// width.
std::vector<std::vector<std::size_t>> neighbours(const std::vector<ReadLine>& lines)
{
    std::vector<QRect> inks;
    inks.reserve(lines.size());
    for (const ReadLine& line : lines)
        inks.push_back(inkOf(line));
    std::vector<std::vector<std::size_t>> result(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (std::size_t j = 0; j < lines.size(); ++j) {
            if (i == j || inks[i].isEmpty() || inks[j].isEmpty())
                continue;
            const QRect& a = inks[i];
            const QRect& b = inks[j];
            const int overlapY = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
            const int gapY = std::max(a.top(), b.top()) - std::min(a.bottom(), b.bottom()) - 1;
            const bool sameRow = overlapY > std::min(a.height(), b.height()) / 2;
            const bool sharesWidth = std::min(a.right(), b.right()) >= std::max(a.left(), b.left());
            // Lines of one paragraph share a font; a larger heading's leading does not make a line
            // a neighbour of the menu bar above it.
            const double fontSize = std::min(lines[i].fontSize, lines[j].fontSize);
            if (!sameRow && sharesWidth && gapY < adjacentLines * fontSize)
                result[i].push_back(j);
        }
    }
    return result;
}

} // namespace

std::vector<std::vector<std::size_t>> pieceBreaks(const std::vector<ReadLine>& lines)
{
    const auto around = neighbours(lines);
    std::vector<std::vector<std::size_t>> breaks(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ReadLine& line = lines[i];
        if (around[i].empty()) {
            if (auto items = menuItemStarts(line); !items.empty()) {
                breaks[i] = std::move(items);
                continue;
            }
        }
        for (std::size_t gap = 0; gap + 1 < line.words.size(); ++gap) {
            const int width = gapAfter(line, gap).width();
            if (width <= pieceGap * line.fontSize)
                continue;
            if (endsSentence(line.words[gap].text) && width < sentenceGap * line.fontSize)
                continue;
            // A justified line's widened spaces never part it, with neighbours or without: a
            // manual's paragraph whose first or last line is all a selection takes stays whole.
            if (widenedSpace(line, gap))
                continue;
            breaks[i].push_back(gap + 1);
        }
    }
    // A cut stays only while its neighbours agree; taking one away can take away the support of
    // another, so until nothing changes.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (around[i].empty())
                continue;
            std::erase_if(breaks[i], [&](std::size_t start) {
                const Gap gap = gapAfter(lines[i], start - 1);
                bool blocked = false;
                bool supported = false;
                for (const std::size_t j : around[i]) {
                    const Relation seen = relation(lines[j], breaks[j], gap, lines[i].fontSize);
                    blocked = blocked || seen == Relation::blocks;
                    supported = supported || seen == Relation::supports;
                }
                const bool drop = blocked || !supported;
                changed = changed || drop;
                return drop;
            });
        }
    }
    return breaks;
}

} // namespace korvane::platform
