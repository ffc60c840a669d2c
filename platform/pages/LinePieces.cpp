#include "platform/pages/LinePieces.h"

#include "platform/pages/CellGrids.h"
#include "platform/pages/Walls.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>
#include <ranges>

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
std::vector<std::vector<std::size_t>> neighbours(const std::vector<ReadLine>& lines, const QImage& image)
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
            if (sameRow || !sharesWidth || gapY >= adjacentLines * fontSize)
                continue;
            // A frame or a rule between them (a menu bar over an editor, a table's header over its
            // rows): the other line says nothing of where this one falls apart.
            const QRect& upper = a.top() < b.top() ? a : b;
            const QRect& lower = a.top() < b.top() ? b : a;
            const QRect gap(QPoint(std::max(a.left(), b.left()), upper.bottom() + 1),
                            QPoint(std::min(a.right(), b.right()), lower.top() - 1));
            if (!image.isNull() && ruleAcross(image, gap, Qt::Horizontal))
                continue;
            result[i].push_back(j);
        }
    }
    return result;
}

// Columns without rules (a list's, a table's, a manual's options beside their descriptions): a
// channel left blank down three rows or more, each row's gap there clearly wider than its own word
// spaces, however narrow in font sizes. A justified line widens all its spaces alike, and a river of
// word spaces down a paragraph is no wider than the spaces around it.
constexpr double gutterSpaces = 1.5;
constexpr double gutterFont = 0.4;
constexpr std::size_t gutterRows = 3;
// Of the channel the rows' gaps share, and of the rows' spacing, in font sizes.
constexpr double gutterChannel = 0.3;
constexpr double gutterRowSpacing = 1.0;
// How far the next column's starts may stray, in font sizes.
constexpr double gutterAlignment = 0.25;
// Room at each side of a gap that a letter's smoothed edge may take, in pixels, and the narrowest
// gap a rule can stand in.
constexpr int strokeEdge = 1;
constexpr int ruleGap = 4;
// A frame's side runs the whole height of the words beside it; a letter's stem, cut off by the
// engine's box, three quarters of it at most.
constexpr double wholeHeight = 0.9;
constexpr double frameBeyond = 0.25;

struct RowGap
{
    Gap gap;
    std::size_t line = 0;
    std::size_t word = 0; // the word before it, when it lies inside `line`
    bool insideLine = false;
};

struct Row
{
    std::vector<RowGap> gaps; // left to right
    QRect ink;
    double fontSize = 0;
};

// Lines side by side on one row, the gaps between all their words left to right.
std::vector<Row> rowsOf(const std::vector<ReadLine>& lines)
{
    std::vector<Row> rows;
    for (const WordRow& row : wordRowsOf(lines)) {
        Row built{{}, row.ink, row.fontSize};
        for (std::size_t k = 0; k + 1 < row.words.size(); ++k) {
            const RowWord& a = row.words[k];
            const RowWord& b = row.words[k + 1];
            built.gaps.push_back(
                {{a.box.right() + 1, b.box.left()}, a.line, a.word, a.line == b.line && b.word == a.word + 1});
        }
        rows.push_back(std::move(built));
    }
    return rows;
}

// "•", "-", "1.", "a)": what starts a list's item.
bool isListMarker(const QString& word)
{
    if (word.size() == 1)
        return !word.front().isLetterOrNumber();
    const QChar last = word.back();
    if (last != u'.' && last != u')')
        return false;
    const QStringView body = QStringView(word).chopped(1);
    return (body.size() == 1 && body.front().isLetter())
        || (body.size() <= 3 && std::ranges::all_of(body, [](QChar c) { return c.isDigit(); }));
}

// The gaps of each row that are wide enough, for that row, to part a column from the next.
std::vector<std::vector<Gap>> gutterCandidates(const std::vector<ReadLine>& lines, const std::vector<Row>& rows)
{
    // Each line's own word space, narrower than its font's size: a justified line's are all wide,
    // and a line of two cells has none.
    std::vector<int> spaceOf(lines.size(), 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<int> spaces;
        for (std::size_t w = 0; w + 1 < lines[i].words.size(); ++w)
            if (const int width = gapAfter(lines[i], w).width(); width > 0 && width < pieceGap * lines[i].fontSize)
                spaces.push_back(width);
        if (!spaces.empty()) {
            std::ranges::nth_element(spaces, spaces.begin() + std::ptrdiff_t(spaces.size() / 2));
            spaceOf[i] = spaces[spaces.size() / 2];
        }
    }
    std::vector<std::vector<Gap>> candidates(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t g = 0; g < rows[r].gaps.size(); ++g) {
            const RowGap& gap = rows[r].gaps[g];
            const double width = gap.gap.width();
            const double space = gap.insideLine ? spaceOf[gap.line] : 0;
            if (width < std::max(gutterSpaces * space, gutterFont * rows[r].fontSize))
                continue;
            // A list's bullets and numbers line up down its items, before text that goes on.
            if (g == 0 && isListMarker(lines[gap.line].words[gap.word].text))
                continue;
            if (endsSentence(lines[gap.line].words[gap.word].text) && width < sentenceGap * rows[r].fontSize)
                continue;
            candidates[r].push_back(gap.gap);
        }
    }
    return candidates;
}

// The gaps of the rows that line up into channels down three rows or more.
std::vector<std::vector<Gap>> gutters(const std::vector<ReadLine>& lines, const QImage& image)
{
    const std::vector<Row> rows = rowsOf(lines);
    const auto candidates = gutterCandidates(lines, rows);
    std::vector<std::vector<Gap>> found(rows.size());
    // The next row, with no rule or frame between: a list's header over its rows, or the text
    // around a list, has columns of its own.
    const auto follows = [&](std::size_t upper, std::size_t lower) {
        const double font = std::max(rows[upper].fontSize, rows[lower].fontSize);
        const QRect& a = rows[upper].ink;
        const QRect& b = rows[lower].ink;
        if (b.top() - a.bottom() - 1 >= gutterRowSpacing * font)
            return false;
        const QRect between(QPoint(std::max(a.left(), b.left()), a.bottom() + 1),
                            QPoint(std::min(a.right(), b.right()), b.top() - 1));
        return image.isNull() || !ruleAcross(image, between, Qt::Horizontal);
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const double least = gutterChannel * rows[r].fontSize;
        for (const Gap& start : candidates[r]) {
            // The channel narrows to what the rows' gaps share, row by row, down and then up: every
            // row of it shares what is left.
            std::vector<std::pair<std::size_t, Gap>> members{{r, start}};
            Gap channel = start;
            for (const int step : {1, -1}) {
                for (std::size_t k = r; step < 0 ? k > 0 : k + 1 < rows.size();) {
                    const std::size_t next = step < 0 ? k - 1 : k + 1;
                    if (!(step < 0 ? follows(next, k) : follows(k, next)))
                        break;
                    const auto shared = std::ranges::find_if(candidates[next], [&](const Gap& gap) {
                        return std::min(gap.right, channel.right) - std::max(gap.left, channel.left) >= least;
                    });
                    if (shared == candidates[next].end()) {
                        // A definition's own next line, starting under its first, leaves the
                        // channel blank too: the terms of a list on either side of it still line up.
                        if (std::abs(rows[next].ink.left() - channel.right) > gutterAlignment * rows[next].fontSize)
                            break;
                        k = next;
                        continue;
                    }
                    channel = {std::max(shared->left, channel.left), std::min(shared->right, channel.right)};
                    members.emplace_back(next, *shared);
                    k = next;
                }
            }
            if (members.size() < gutterRows)
                continue;
            // Past its ends, a row whose gap there is only a little wider than a word space (the
            // widest cell of the column) still parts where the next column's cells start.
            std::vector<int> starts;
            starts.reserve(members.size());
            for (const auto& [row, gap] : members)
                starts.push_back(gap.right);
            std::ranges::nth_element(starts, starts.begin() + std::ptrdiff_t(starts.size() / 2));
            const int columnStart = starts[starts.size() / 2];
            const auto [top, bottom] = std::ranges::minmax(members | std::views::keys);
            const auto alignedGap = [&](std::size_t k) {
                const auto aligned = std::ranges::find_if(rows[k].gaps, [&](const RowGap& gap) {
                    return std::abs(gap.gap.right - columnStart) <= gutterAlignment * rows[k].fontSize;
                });
                return aligned == rows[k].gaps.end() ? std::optional<Gap>() : std::optional<Gap>(aligned->gap);
            };
            for (std::size_t k = top; k > 0 && follows(k - 1, k); --k) {
                const auto gap = alignedGap(k - 1);
                if (!gap)
                    break;
                members.emplace_back(k - 1, *gap);
            }
            for (std::size_t k = bottom; k + 1 < rows.size() && follows(k, k + 1); ++k) {
                const auto gap = alignedGap(k + 1);
                if (!gap)
                    break;
                members.emplace_back(k + 1, *gap);
            }
            for (const auto& [row, gap] : members)
                found[row].push_back(gap);
        }
    }
    // As gaps of the lines they lie in.
    std::vector<std::vector<Gap>> byLine(lines.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (const RowGap& gap : rows[r].gaps)
            if (gap.insideLine && std::ranges::any_of(found[r], [&](const Gap& g) {
                    return g.left == gap.gap.left && g.right == gap.gap.right;
                }))
                byLine[gap.line].push_back(gap.gap);
    return byLine;
}

// A rule or a frame's side stands in the gap, the height of the line's words: tabs, buttons and a
// table's cells side by side.
bool walledGap(const QImage& image, const ReadLine& line, std::size_t word)
{
    const Gap gap = gapAfter(line, word);
    if (image.isNull() || gap.width() < ruleGap)
        return false;
    // A frame's side runs on above and below the words, past any letter's stem.
    const QRect ink = inkOf(line);
    const int beyond = std::max(2, int(frameBeyond * ink.height()));
    return ruleAcross(
        image,
        QRect(gap.left + strokeEdge, ink.top() - beyond, gap.width() - 2 * strokeEdge, ink.height() + 2 * beyond),
        Qt::Vertical, wholeHeight);
}

} // namespace

std::vector<WordRow> wordRowsOf(const std::vector<ReadLine>& lines)
{
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].words.empty())
            order.push_back(i);
    std::ranges::sort(order, {}, [&](std::size_t i) { return std::pair(inkOf(lines[i]).top(), i); });
    std::vector<WordRow> rows;
    QRect first;
    for (const std::size_t i : order) {
        const QRect ink = inkOf(lines[i]);
        const int shared = std::min(first.bottom(), ink.bottom()) - std::max(first.top(), ink.top()) + 1;
        if (rows.empty() || shared <= std::min(first.height(), ink.height()) / 2) {
            rows.emplace_back();
            first = ink;
        }
        WordRow& row = rows.back();
        row.ink |= ink;
        row.fontSize = std::max(row.fontSize, lines[i].fontSize);
        for (std::size_t w = 0; w < lines[i].words.size(); ++w)
            row.words.push_back({lines[i].words[w].box, i, w});
    }
    for (WordRow& row : rows)
        std::ranges::sort(row.words, {},
                          [](const RowWord& word) { return std::tuple(word.box.left(), word.line, word.word); });
    return rows;
}

bool isBarSign(const QString& word)
{
    static const QString bars = QStringLiteral("|_\u00a6\u2502\u2503");
    return (word.contains(u'|') || word.contains(u'\u2502') || word.contains(u'\u2503'))
        && std::ranges::all_of(word, [](QChar c) { return bars.contains(c); });
}

std::vector<std::vector<std::size_t>> pieceBreaks(const std::vector<ReadLine>& lines, const QImage& image)
{
    const auto around = neighbours(lines, image);
    std::vector<std::vector<std::size_t>> breaks(lines.size());
    // Walls, gutters and a grid's columns part a line whatever its neighbours say: they are the
    // page's own structure.
    std::vector<std::vector<std::size_t>> firm(lines.size());
    const auto channels = gutters(lines, image);
    const auto cells = cellBreaks(lines);
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (std::size_t gap = 0; gap + 1 < lines[i].words.size(); ++gap) {
            const Gap between = gapAfter(lines[i], gap);
            if (walledGap(image, lines[i], gap) || std::ranges::binary_search(cells[i], gap + 1)
                || isBarSign(lines[i].words[gap].text) || isBarSign(lines[i].words[gap + 1].text)
                || std::ranges::any_of(channels[i], [&](const Gap& channel) {
                       return channel.left == between.left && channel.right == between.right;
                   }))
                firm[i].push_back(gap + 1);
        }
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
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::size_t> all;
        std::ranges::set_union(breaks[i], firm[i], std::back_inserter(all));
        breaks[i] = std::move(all);
    }
    return breaks;
}

} // namespace korvane::platform
