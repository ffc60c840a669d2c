#include "platform/pages/CellGrids.h"

#include "platform/pages/GlyphBoxes.h"
#include "platform/pages/RgbPixels.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

namespace korvane::platform {

namespace {

// In font sizes: how far a cell's centre may lie from its column's (a "1" and a "31" centred in
// one column), and how far apart, at most, the rows of one grid are.
constexpr double centreSlack = 0.25;
constexpr double rowSpacing = 1.0;
// A column runs down this many rows at least, and a grid has this many rows of cells.
constexpr std::size_t gridRows = 3;
// Words of one width line up at their centres whether their column is set left, right or centred
// (a listing's "root" and "Feb" down a terminal); words that differ in width by this many font sizes
// (a digit) and still do are centred in cells. In a grid, two columns and half of them at least
// are such; a listing's columns line up so only by chance.
constexpr double otherWidth = 0.4;
constexpr std::size_t centredColumns = 2;
// A word with more places than this where its glyphs stand apart is no few cells run together
// (and trying every way of cutting it would cost much).
constexpr std::size_t mostGaps = 12;

double centreOf(const QRect& box)
{
    return box.left() + box.width() / 2.0;
}

using Cell = RowWord;
using Row = WordRow;

// One run of rows, each close under the one before, and the columns its words are centred in.
struct Stack
{
    std::size_t first = 0;
    std::size_t end = 0;
    double fontSize = 0;
    std::vector<double> columns; // their centres, left to right
    std::size_t centred = 0;     // columns of words of different widths

    // How far a cell's centre may lie from its column's, in pixels.
    double slack() const { return centreSlack * fontSize; }

    // The column `box` is centred in.
    std::optional<std::size_t> columnOf(const QRect& box) const
    {
        const double centre = centreOf(box);
        const auto next = std::ranges::lower_bound(columns, centre);
        std::optional<std::size_t> found;
        double nearest = slack();
        for (auto it = next == columns.begin() ? next : next - 1; it != columns.end() && it <= next; ++it)
            if (std::abs(*it - centre) <= nearest) {
                nearest = std::abs(*it - centre);
                found = std::size_t(it - columns.begin());
            }
        return found;
    }

    // Whether the row's words, two or more, each stand centred in a column of their own.
    bool holdsCells(const Row& row) const
    {
        if (row.words.size() < 2)
            return false;
        std::optional<std::size_t> before;
        for (const Cell& cell : row.words) {
            const auto column = columnOf(cell.box);
            if (!column || (before && *column <= *before))
                return false;
            before = column;
        }
        return true;
    }

    bool isGrid(const std::vector<Row>& rows) const
    {
        return std::size_t(std::count_if(rows.begin() + std::ptrdiff_t(first), rows.begin() + std::ptrdiff_t(end),
                                         [&](const Row& row) { return holdsCells(row); }))
            >= gridRows
            && centred >= std::max(centredColumns, (columns.size() + 1) / 2);
    }
};

// The runs of rows each close under the one before, with the centres their words line up at down
// `gridRows` rows or more.
std::vector<Stack> stacksOf(const std::vector<Row>& rows)
{
    std::vector<Stack> stacks;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const bool under = r > 0
            && rows[r].ink.top() - rows[r - 1].ink.bottom() - 1
                < rowSpacing * std::max(rows[r].fontSize, rows[r - 1].fontSize);
        if (under)
            stacks.back().end = r + 1;
        else
            stacks.push_back({.first = r, .end = r + 1, .fontSize = 0, .columns = {}, .centred = 0});
        stacks.back().fontSize = std::max(stacks.back().fontSize, rows[r].fontSize);
    }
    struct Centre
    {
        double at = 0;
        std::size_t row = 0;
        int width = 0;
    };
    for (Stack& stack : stacks) {
        std::vector<Centre> centres;
        for (std::size_t r = stack.first; r < stack.end; ++r)
            for (const Cell& cell : rows[r].words)
                centres.push_back({centreOf(cell.box), r, cell.box.width()});
        std::ranges::sort(centres, {}, &Centre::at);
        for (auto it = centres.begin(); it != centres.end();) {
            const double from = it->at;
            const auto stop = std::find_if(it, centres.end(),
                                           [&](const Centre& centre) { return centre.at > from + 2 * stack.slack(); });
            std::vector<std::size_t> rowsIn;
            int narrowest = it->width;
            int widest = it->width;
            for (auto k = it; k != stop; ++k) {
                rowsIn.push_back(k->row);
                narrowest = std::min(narrowest, k->width);
                widest = std::max(widest, k->width);
            }
            std::ranges::sort(rowsIn);
            if (std::size_t(std::ranges::unique(rowsIn).begin() - rowsIn.begin()) >= gridRows) {
                stack.columns.push_back((it + (stop - it) / 2)->at);
                stack.centred += widest - narrowest >= otherWidth * stack.fontSize ? 1 : 0;
            }
            it = stop;
        }
    }
    return stacks;
}

// A place inside a word where its glyphs stand apart.
struct GlyphGap
{
    qsizetype before = 0; // characters of the word's text left of it
    int x = 0;            // its middle column
};

// Where columns of `image` inside the word's box are blank (nothing clearly different from the
// box's commonest colour), the characters of the glyphs whose centres lie left of each run.
std::vector<GlyphGap> gapsOf(const ReadWord& word, const QImage& image)
{
    const QRect box = word.box & image.rect();
    if (word.glyphs.size() < 2 || image.format() != QImage::Format_RGB888 || box.width() < 3)
        return {};
    const RgbPixels pixels(image);
    std::map<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[pixels.at(x, y)];
    const QRgb paper = std::ranges::max_element(counts, {}, [](const auto& count) { return count.second; })->first;
    const auto blank = [&](int x) {
        for (int y = box.top(); y <= box.bottom(); ++y)
            if (clearlyDifferent(pixels.at(x, y), paper))
                return false;
        return true;
    };
    std::vector<GlyphGap> gaps;
    for (int x = box.left() + 1; x < box.right();) {
        if (!blank(x)) {
            ++x;
            continue;
        }
        int end = x;
        while (end < box.right() && blank(end))
            ++end;
        const int middle = (x + end) / 2;
        qsizetype before = 0;
        for (const Glyph& glyph : word.glyphs)
            if (glyph.centre < middle)
                before = glyph.end;
        if (before > 0 && before < word.text.size() && (gaps.empty() || gaps.back().before < before))
            gaps.push_back({before, middle});
        x = end;
    }
    return gaps;
}

// The part of `word` from its gap `from` to `to` of `gaps` (0 is its left end, the count of gaps
// plus one its right end). None when it holds no text.
std::optional<ReadWord> partOf(const ReadWord& word, const std::vector<GlyphGap>& gaps, const QImage& image,
                               std::size_t from, std::size_t to)
{
    const qsizetype start = from == 0 ? 0 : gaps[from - 1].before;
    const qsizetype stop = to > gaps.size() ? word.text.size() : gaps[to - 1].before;
    const QString text = word.text.mid(start, stop - start);
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const int left = from == 0 ? word.box.left() : gaps[from - 1].x;
    const int right = to > gaps.size() ? word.box.right() + 1 : gaps[to - 1].x;
    const QRect area(QPoint(left, word.box.top()), QPoint(right - 1, word.box.bottom()));
    return ReadWord{text, glyphBox(image, area), word.confidence};
}

// `word` as cells each centred in a column of the stack's right of column `after` (and then
// `after` the last of them): the word as it is, or its parts between some of its glyph gaps. None
// when neither fits.
std::optional<std::vector<ReadWord>> asCells(const ReadWord& word, const QImage& image, const Stack& stack,
                                             std::optional<std::size_t>& after)
{
    const std::vector<GlyphGap> gaps = gapsOf(word, image);
    const std::size_t ends = gaps.size() + 1;
    std::vector<ReadWord> parts;
    const std::function<bool(std::size_t, std::optional<std::size_t>)> cut = [&](std::size_t from,
                                                                                 std::optional<std::size_t> last) {
        for (std::size_t to = from + 1; to <= ends; ++to) {
            const auto part = from == 0 && to == ends ? std::nullopt : partOf(word, gaps, image, from, to);
            if (!part)
                continue;
            const auto column = stack.columnOf(part->box);
            if (!column || (last && *column <= *last))
                continue;
            parts.push_back(*part);
            if (to == ends) {
                after = column;
                return true;
            }
            if (cut(to, column))
                return true;
            parts.pop_back();
        }
        return false;
    };
    // Parted where it can be: cells either side of a middle one are centred in it as a whole ("123").
    if (ends > 1 && ends <= mostGaps + 1 && cut(0, after))
        return parts;
    if (const auto column = stack.columnOf(word.box); column && (!after || *column > *after)) {
        after = column;
        return std::vector<ReadWord>{word};
    }
    return std::nullopt;
}

// Calls `visit` with each row of cells of the grids among `rows`.
void forEachRowOfCells(const std::vector<Row>& rows, const std::function<void(const Row&)>& visit)
{
    for (const Stack& stack : stacksOf(rows))
        if (stack.isGrid(rows))
            for (std::size_t r = stack.first; r < stack.end; ++r)
                if (stack.holdsCells(rows[r]))
                    visit(rows[r]);
}

} // namespace

void splitAcrossColumns(std::vector<ReadLine>& lines, const QImage& image)
{
    const std::vector<Row> rows = wordRowsOf(lines);
    // What each word that is split becomes, by its line and place in it.
    std::map<std::pair<std::size_t, std::size_t>, std::vector<ReadWord>> split;
    for (const Stack& stack : stacksOf(rows)) {
        if (!stack.isGrid(rows))
            continue;
        for (std::size_t r = stack.first; r < stack.end; ++r) {
            std::optional<std::size_t> after;
            std::vector<std::vector<ReadWord>> cells;
            for (const Cell& cell : rows[r].words) {
                auto parts = asCells(lines[cell.line].words[cell.word], image, stack, after);
                if (!parts)
                    break;
                cells.push_back(std::move(*parts));
            }
            if (cells.size() < rows[r].words.size())
                continue;
            for (std::size_t c = 0; c < cells.size(); ++c)
                if (cells[c].size() > 1)
                    split[{rows[r].words[c].line, rows[r].words[c].word}] = std::move(cells[c]);
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (split.lower_bound({i, 0}) == split.lower_bound({i + 1, 0}))
            continue;
        std::vector<ReadWord> words;
        for (std::size_t w = 0; w < lines[i].words.size(); ++w) {
            if (const auto parts = split.find({i, w}); parts != split.end())
                std::ranges::move(parts->second, std::back_inserter(words));
            else
                words.push_back(std::move(lines[i].words[w]));
        }
        lines[i].words = std::move(words);
    }
}

std::vector<std::vector<std::size_t>> cellBreaks(const std::vector<ReadLine>& lines)
{
    std::vector<std::vector<std::size_t>> breaks(lines.size());
    forEachRowOfCells(wordRowsOf(lines), [&](const Row& row) {
        for (std::size_t c = 1; c < row.words.size(); ++c)
            if (row.words[c].line == row.words[c - 1].line && row.words[c].word == row.words[c - 1].word + 1)
                breaks[row.words[c].line].push_back(row.words[c].word);
    });
    for (std::vector<std::size_t>& starts : breaks)
        std::ranges::sort(starts);
    return breaks;
}

std::vector<char> inRowsOfCells(const std::vector<ReadLine>& lines)
{
    std::vector<char> inRows(lines.size(), 0);
    forEachRowOfCells(wordRowsOf(lines), [&](const Row& row) {
        for (const Cell& cell : row.words)
            inRows[cell.line] = 1;
    });
    return inRows;
}

} // namespace korvane::platform
