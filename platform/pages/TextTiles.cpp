#include "platform/pages/TextTiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

namespace korvane::platform {

namespace {

// Grey levels that differ by more than this between neighbours mark ink. Edges rather than a
// background colour, so light, dark and mixed panels all work.
constexpr int edgeContrast = 40;
constexpr int deepestCut = 16;

struct Run
{
    int begin = 0; // first row or column with ink
    int end = 0;   // one past the last
    int length() const { return end - begin; }
};

class InkMask
{
public:
    explicit InkMask(const QImage& image)
    {
        const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
        width_ = gray.width();
        height_ = gray.height();
        ink_.assign(std::size_t(width_) * std::size_t(height_), 0);
        for (int y = 0; y < height_; ++y) {
            const uchar* row = gray.constScanLine(y);
            const uchar* above = y > 0 ? gray.constScanLine(y - 1) : nullptr;
            std::uint8_t* out = ink_.data() + std::size_t(y) * std::size_t(width_);
            for (int x = 0; x < width_; ++x) {
                const bool horizontal = x > 0 && std::abs(int(row[x]) - int(row[x - 1])) > edgeContrast;
                const bool vertical = above && std::abs(int(row[x]) - int(above[x])) > edgeContrast;
                out[x] = horizontal || vertical;
            }
        }
    }

    QRect bounds() const { return QRect(0, 0, width_, height_); }

    // Ink per row (along y) or per column (along x) of `area`.
    std::vector<int> profile(const QRect& area, Qt::Orientation along) const
    {
        std::vector<int> counts(std::size_t(along == Qt::Vertical ? area.height() : area.width()), 0);
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const std::uint8_t* row = ink_.data() + std::size_t(y) * std::size_t(width_);
            for (int x = area.left(); x <= area.right(); ++x)
                if (row[x])
                    ++counts[std::size_t(along == Qt::Vertical ? y - area.top() : x - area.left())];
        }
        return counts;
    }

    // Ink per row of `area`, leaving out vertical runs of ink taller than `tallest` rows: the
    // sides of a highlight behind two or more lines, which join its lines into one row.
    std::vector<int> rowProfileWithout(const QRect& area, int tallest) const
    {
        // Row by row, each column's run counted on the rows it spans once it ends: a difference
        // array, so that the mask is read in the order it lies in memory.
        const std::size_t columns = std::size_t(area.width());
        std::vector<int> changes(std::size_t(area.height()) + 1, 0), start(columns, -1);
        const auto end = [&](std::size_t x, int y) {
            if (start[x] >= 0 && y - start[x] <= tallest) {
                ++changes[std::size_t(start[x] - area.top())];
                --changes[std::size_t(y - area.top())];
            }
            start[x] = -1;
        };
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const std::uint8_t* row = ink_.data() + std::size_t(y) * std::size_t(width_) + std::size_t(area.left());
            for (std::size_t x = 0; x < columns; ++x) {
                if (row[x] && start[x] < 0)
                    start[x] = y;
                else if (!row[x])
                    end(x, y);
            }
        }
        for (std::size_t x = 0; x < columns; ++x)
            end(x, area.bottom() + 1);
        std::vector<int> counts(std::size_t(area.height()), 0);
        int running = 0;
        for (std::size_t i = 0; i < counts.size(); ++i)
            counts[i] = running += changes[i];
        return counts;
    }

    // For each column of `area`, its longest vertical run of ink, blanks of up to `bridged` rows
    // inside a run counted as ink (the grain of a pattern, an antialiased line's faint pixels).
    std::vector<int> longestColumnRuns(const QRect& area, int bridged) const
    {
        const std::size_t columns = std::size_t(area.width());
        std::vector<int> longest(columns, 0), start(columns, 0), lastInk(columns, -1);
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const std::uint8_t* row = ink_.data() + std::size_t(y) * std::size_t(width_) + std::size_t(area.left());
            for (std::size_t x = 0; x < columns; ++x) {
                if (!row[x])
                    continue;
                if (lastInk[x] < 0 || y - lastInk[x] - 1 > bridged)
                    start[x] = y;
                lastInk[x] = y;
                longest[x] = std::max(longest[x], y - start[x] + 1);
            }
        }
        return longest;
    }

    bool at(int x, int y) const { return ink_[std::size_t(y) * std::size_t(width_) + std::size_t(x)] != 0; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> ink_;
};

std::vector<Run> inkRuns(const std::vector<int>& profile, int offset)
{
    std::vector<Run> runs;
    for (int i = 0; i < int(profile.size()); ++i) {
        if (!profile[std::size_t(i)])
            continue;
        if (!runs.empty() && runs.back().end == offset + i)
            runs.back().end = offset + i + 1;
        else
            runs.push_back({offset + i, offset + i + 1});
    }
    return runs;
}

// Runs closer than `gap` become one.
std::vector<Run> joinedRuns(const std::vector<Run>& runs, int gap)
{
    std::vector<Run> joined;
    for (const Run& run : runs) {
        if (!joined.empty() && run.begin - joined.back().end < gap)
            joined.back().end = run.end;
        else
            joined.push_back(run);
    }
    return joined;
}

// The usual height of a row of text: the median height of the rows of ink tall enough to be text.
double typicalHeight(const std::vector<Run>& rows)
{
    std::vector<int> heights;
    for (const Run& row : rows)
        if (row.length() >= 3)
            heights.push_back(row.length());
    if (heights.empty()) {
        int tallest = 1;
        for (const Run& row : rows)
            tallest = std::max(tallest, row.length());
        return tallest;
    }
    std::ranges::sort(heights);
    return heights[heights.size() / 2];
}

// The usual height of a row of text measured in narrow strips side by side. Columns set side by
// side at different heights fill each other's blank rows between lines, so measured across the
// whole width their lines join into a few tall rows (and a gutter looks narrow beside them); a
// strip holds one column's lines only. The upper quartile: many strips hold only short letters.
double stripHeight(const InkMask& mask, const QRect& ink)
{
    constexpr int stripWidth = 32;
    std::vector<int> heights;
    for (int x = ink.left(); x <= ink.right(); x += stripWidth) {
        const QRect strip(x, ink.top(), std::min(stripWidth, ink.right() + 1 - x), ink.height());
        for (const Run& row : inkRuns(mask.profile(strip, Qt::Vertical), ink.top()))
            if (row.length() >= 3)
                heights.push_back(row.length());
    }
    if (heights.empty())
        return 0;
    const auto quartile = heights.begin() + std::ptrdiff_t(heights.size() * 3 / 4);
    std::ranges::nth_element(heights, quartile);
    return *quartile;
}

// The height of the text in `ink`, whose rows across its whole width are `rows`.
double textHeight(const InkMask& mask, const QRect& ink, const std::vector<Run>& rows)
{
    const double across = typicalHeight(rows);
    const double inStrips = stripHeight(mask, ink);
    return inStrips > 0 && across > 1.5 * inStrips ? inStrips : across;
}

// Text rows: accents and dots split off by a blank row go back to the row they belong to.
std::vector<Run> textRows(std::vector<Run> rows, double height)
{
    for (std::size_t i = 0; i < rows.size() && rows.size() > 1;) {
        if (rows[i].length() >= 0.5 * height) {
            ++i;
            continue;
        }
        const int gapAbove = i > 0 ? rows[i].begin - rows[i - 1].end : INT32_MAX;
        const int gapBelow = i + 1 < rows.size() ? rows[i + 1].begin - rows[i].end : INT32_MAX;
        if (gapAbove <= gapBelow) {
            rows[i - 1].end = rows[i].end;
            rows.erase(rows.begin() + std::ptrdiff_t(i));
        } else {
            rows[i + 1].begin = rows[i].begin;
            rows.erase(rows.begin() + std::ptrdiff_t(i));
        }
    }
    return rows;
}

QRect inkBounds(const InkMask& mask, const QRect& area)
{
    const auto rows = inkRuns(mask.profile(area, Qt::Vertical), area.top());
    if (rows.empty())
        return {};
    const auto columns = inkRuns(mask.profile(area, Qt::Horizontal), area.left());
    return QRect(QPoint(columns.front().begin, rows.front().begin),
                 QPoint(columns.back().end - 1, rows.back().end - 1));
}

// Cells that split `cell` along one axis between the runs, each border in the middle of its gap.
std::vector<QRect> cellsBetween(const QRect& cell, const std::vector<Run>& runs, Qt::Orientation along)
{
    std::vector<QRect> cells;
    const bool vertical = along == Qt::Vertical;
    int start = vertical ? cell.top() : cell.left();
    const int last = vertical ? cell.bottom() + 1 : cell.right() + 1;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int end = i + 1 < runs.size() ? (runs[i].end + runs[i + 1].begin) / 2 : last;
        cells.push_back(vertical ? QRect(cell.left(), start, cell.width(), end - start)
                                 : QRect(start, cell.top(), end - start, cell.height()));
        start = end;
    }
    return cells;
}

struct Block
{
    QRect cell;            // the block's share of the image: no other block's ink inside
    std::vector<Run> rows; // its text rows
    double textHeight = 0;
};

// How many rows (or columns) a frame's line may take in the mask: a line of one or two pixels
// gives edges on two to four.
constexpr int thickestLine = 4;

// The ink joined to a frame's lines (`lines`: the depth of the line on the left, top, right and
// bottom of `ink`): the lines themselves, the curves of their corners and whatever touches them.
// One flag per pixel of `ink`, row by row.
std::vector<std::uint8_t> frameInk(const InkMask& mask, const QRect& ink, const QMargins& lines)
{
    const auto index = [&](int x, int y) {
        return std::size_t(y - ink.top()) * std::size_t(ink.width()) + std::size_t(x - ink.left());
    };
    std::vector<std::uint8_t> frame(std::size_t(ink.width()) * std::size_t(ink.height()), 0);
    std::vector<QPoint> pending;
    const QRect inside = ink.marginsRemoved(lines);
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x)
            if (!inside.contains(x, y) && mask.at(x, y)) {
                frame[index(x, y)] = 1;
                pending.push_back({x, y});
            }
    while (!pending.empty()) {
        const QPoint at = pending.back();
        pending.pop_back();
        for (int y = std::max(ink.top(), at.y() - 1); y <= std::min(ink.bottom(), at.y() + 1); ++y)
            for (int x = std::max(ink.left(), at.x() - 1); x <= std::min(ink.right(), at.x() + 1); ++x)
                if (!frame[index(x, y)] && mask.at(x, y)) {
                    frame[index(x, y)] = 1;
                    pending.push_back({x, y});
                }
    }
    return frame;
}

// The part of `ink` inside a frame drawn around it (a card's outline, a text field's border, dashed
// or not), or none. Such a frame joins every row and every column, so nothing inside it could be
// cut apart, and read with the text it comes back as stray bars and letters. A side is a frame's
// line when its outermost rows run along most of it and the next rows are blank there; the corners,
// often rounded, are left out. Text fails that on at least one side: under the top of a line of
// capitals lie their bodies, not a blank gap.
std::optional<QRect> insideFrame(const InkMask& mask, const QRect& ink)
{
    constexpr int blankAfter = 2;
    if (ink.width() < 8 * thickestLine || ink.height() < 6 * thickestLine)
        return std::nullopt;
    const int corner = std::min(ink.width(), ink.height()) / 6;
    // How deep the line on one side reaches, from the share of positions along the side that have
    // ink in each successive row (or column) inward; 0 when it is not a line.
    const auto lineDepth = [&](const std::function<QRect(int)>& band, Qt::Orientation along) {
        const auto covered = [&](int step) {
            const auto profile = mask.profile(band(step), along);
            const auto inked = std::ranges::count_if(profile, [](int count) { return count > 0; });
            return double(inked) / double(std::max<std::size_t>(1, profile.size()));
        };
        // The line may begin a row or two in, where the corners' curves reach further out.
        int first = 0;
        while (first < thickestLine && covered(first) < 0.35)
            ++first;
        int end = first;
        while (end < first + thickestLine && covered(end) >= 0.35)
            ++end;
        if (end == first || end == first + thickestLine)
            return 0;
        for (int step = end; step < end + blankAfter; ++step)
            if (covered(step) > 0.05)
                return 0;
        return end;
    };
    const int innerWidth = ink.width() - 2 * corner;
    const int innerHeight = ink.height() - 2 * corner;
    const int top = lineDepth([&](int step) { return QRect(ink.left() + corner, ink.top() + step, innerWidth, 1); },
                              Qt::Horizontal);
    const int bottom = lineDepth(
        [&](int step) { return QRect(ink.left() + corner, ink.bottom() - step, innerWidth, 1); }, Qt::Horizontal);
    const int left =
        lineDepth([&](int step) { return QRect(ink.left() + step, ink.top() + corner, 1, innerHeight); }, Qt::Vertical);
    const int right = lineDepth([&](int step) { return QRect(ink.right() - step, ink.top() + corner, 1, innerHeight); },
                                Qt::Vertical);
    if (!top || !bottom || !left || !right)
        return std::nullopt;
    // Only the frame's own line is cut off: text may begin a pixel or two inside it (a terminal's
    // first column, the first line under a window's title bar). A rounded corner's curve reaches
    // further in than the lines, by about three tenths of its radius where it crosses the
    // diagonal; a side's cut goes that far in only when all it takes there is the frame's own ink.
    const QMargins lines(left, top, right, bottom);
    const auto frame = frameInk(mask, ink, lines);
    const auto isFrame = [&](int x, int y) {
        return frame[std::size_t(y - ink.top()) * std::size_t(ink.width()) + std::size_t(x - ink.left())] != 0;
    };
    // How far in from both of its sides the frame's ink reaches in a corner's square; `inward`
    // points into the frame from that corner.
    const auto reach = [&](QPoint from, QPoint inward) {
        int deepest = 0;
        for (int dy = 0; dy < corner; ++dy)
            for (int dx = 0; dx < corner; ++dx)
                if (isFrame(from.x() + inward.x() * dx, from.y() + inward.y() * dy))
                    deepest = std::max(deepest, std::min(dx, dy) + 1);
        return deepest;
    };
    const int topLeft = reach(ink.topLeft(), {1, 1});
    const int topRight = reach(ink.topRight(), {-1, 1});
    const int bottomLeft = reach(ink.bottomLeft(), {1, -1});
    const int bottomRight = reach(ink.bottomRight(), {-1, -1});
    const auto onlyFrame = [&](const QRect& band) {
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                if (mask.at(x, y) && !isFrame(x, y))
                    return false;
        return true;
    };
    QMargins cut = lines;
    if (const int depth = std::max(topLeft, topRight);
        depth > top && onlyFrame(QRect(ink.left(), ink.top() + top, ink.width(), depth - top)))
        cut.setTop(depth);
    if (const int depth = std::max(bottomLeft, bottomRight);
        depth > bottom && onlyFrame(QRect(ink.left(), ink.bottom() + 1 - depth, ink.width(), depth - bottom)))
        cut.setBottom(depth);
    if (const int depth = std::max(topLeft, bottomLeft);
        depth > left && onlyFrame(QRect(ink.left() + left, ink.top(), depth - left, ink.height())))
        cut.setLeft(depth);
    if (const int depth = std::max(topRight, bottomRight);
        depth > right && onlyFrame(QRect(ink.right() + 1 - depth, ink.top(), depth - right, ink.height())))
        cut.setRight(depth);
    const QRect inside = ink.marginsRemoved(cut);
    return inside.isValid() ? std::optional(inside) : std::nullopt;
}

// Columns of `ink` that hold a vertical line or strip rather than text: a window's edge, a scroll
// bar, a border, the desktop's pattern beside a window. Measured with the text, such ink joins all
// the rows it passes into one, and the text beside it could be cut neither between its lines nor
// apart from it. A column is one when its ink runs on, unbroken, through half the block or more
// and for several times the height of the tallest letters around it (nine columns in ten of the
// block reach no higher).
std::vector<Run> ruleColumns(const InkMask& mask, const QRect& ink)
{
    constexpr int bridged = 2;
    const auto runs = mask.longestColumnRuns(ink, bridged);
    std::vector<int> heights;
    for (const int run : runs)
        if (run > 0)
            heights.push_back(run);
    if (heights.empty())
        return {};
    const auto tall = heights.begin() + std::ptrdiff_t(heights.size() * 9 / 10);
    std::ranges::nth_element(heights, tall);
    const int longest = std::max(4 * *tall, (ink.height() + 1) / 2);
    std::vector<int> inRule(runs.size(), 0);
    for (std::size_t x = 0; x < runs.size(); ++x)
        inRule[x] = runs[x] >= longest;
    return inkRuns(inRule, ink.left());
}

// Upright bars standing apart from the text beside them and reaching well above and below the
// text on their rows: the sides of buttons in a row, separators between tabs or menu items.
// Measured with the labels they make the row as tall as themselves, so the labels are neither cut
// apart nor read without them ("Cancel No Yes" came back as "| cot |] ne || ve |"). A bar in the
// text ("a | b") reaches no further than its tallest letters.
std::vector<Run> barColumns(const InkMask& mask, const QRect& ink)
{
    const auto runs = inkRuns(mask.profile(ink, Qt::Horizontal), ink.left());
    if (runs.size() < 2)
        return {};
    std::vector<QRect> bounds;
    int lowestWide = ink.height();
    for (const Run& run : runs) {
        bounds.push_back(inkBounds(mask, QRect(run.begin, ink.top(), run.length(), ink.height())));
        if (run.length() > thickestLine)
            lowestWide = std::min(lowestWide, bounds.back().height());
    }
    std::vector<Run> bars;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // No taller than the lowest word beside it: a letter ("l", "i"), not a bar.
        if (runs[i].length() > thickestLine || bounds[i].height() <= lowestWide)
            continue;
        // The text on the bar's rows: the wider runs' ink there.
        QRect text;
        std::vector<int> heights;
        for (std::size_t j = 0; j < runs.size(); ++j) {
            if (runs[j].length() <= thickestLine)
                continue;
            const QRect part =
                inkBounds(mask, QRect(runs[j].begin, bounds[i].top(), runs[j].length(), bounds[i].height()));
            if (part.isNull())
                continue;
            text |= part;
            heights.push_back(part.height());
        }
        if (heights.empty())
            continue;
        const auto middle = heights.begin() + std::ptrdiff_t(heights.size() / 2);
        std::ranges::nth_element(heights, middle);
        const int reach = std::max(2, int(std::lround(0.3 * *middle)));
        if (bounds[i].top() <= text.top() - reach && bounds[i].bottom() >= text.bottom() + reach)
            bars.push_back(runs[i]);
    }
    return bars;
}

// Rows of `ink` that hold a line drawn across it rather than text: a title bar's lower edge, a
// table's border, a separator. Measured with the text, such a line joins the rows beside it into
// one, and its ink in every column hides the blank channels that part the text beside it.
std::vector<Run> ruleRows(const InkMask& mask, const QRect& ink)
{
    std::vector<Run> rules;
    for (const Run& row : inkRuns(mask.profile(ink, Qt::Vertical), ink.top())) {
        if (row.length() > thickestLine)
            continue;
        const auto columns = mask.profile(QRect(ink.left(), row.begin, ink.width(), row.length()), Qt::Horizontal);
        const auto inked = std::ranges::count_if(columns, [](int count) { return count > 0; });
        if (double(inked) >= 0.8 * ink.width())
            rules.push_back(row);
    }
    return rules;
}

void cutIntoBlocks(const InkMask& mask, const QRect& cell, int depth, std::vector<Block>& blocks)
{
    const QRect ink = inkBounds(mask, cell);
    if (ink.isNull())
        return;
    if (depth < deepestCut) {
        if (const auto inside = insideFrame(mask, ink)) {
            cutIntoBlocks(mask, *inside, depth + 1, blocks);
            return;
        }
    }
    if (depth < deepestCut) {
        // The text above and below a line drawn across it is cut on its own; the line is no text.
        if (const auto rules = ruleRows(mask, ink); !rules.empty()) {
            int from = cell.top();
            for (const Run& rule : rules) {
                if (rule.begin > from)
                    cutIntoBlocks(mask, QRect(cell.left(), from, cell.width(), rule.begin - from), depth + 1, blocks);
                from = rule.end;
            }
            if (from <= cell.bottom())
                cutIntoBlocks(mask, QRect(cell.left(), from, cell.width(), cell.bottom() + 1 - from), depth + 1,
                              blocks);
            return;
        }
        // The text on either side of a rule is cut on its own; the rule itself is no text.
        auto rules = ruleColumns(mask, ink);
        if (rules.empty())
            rules = barColumns(mask, ink);
        if (!rules.empty()) {
            int from = cell.left();
            for (const Run& rule : rules) {
                if (rule.begin > from)
                    cutIntoBlocks(mask, QRect(from, cell.top(), rule.begin - from, cell.height()), depth + 1, blocks);
                from = rule.end;
            }
            if (from <= cell.right())
                cutIntoBlocks(mask, QRect(from, cell.top(), cell.right() + 1 - from, cell.height()), depth + 1, blocks);
            return;
        }
    }
    auto rows = inkRuns(mask.profile(ink, Qt::Vertical), ink.top());
    const double height = textHeight(mask, ink, rows);
    // Rows much taller than the text in them are lines joined by something that runs down through
    // them; without it they may part.
    if (typicalHeight(rows) > 1.5 * height) {
        if (auto apart = inkRuns(mask.rowProfileWithout(ink, int(std::lround(1.5 * height))), ink.top());
            apart.size() > rows.size())
            rows = std::move(apart);
    }
    if (depth < deepestCut) {
        // Columns apart by more than a word space at this size: separate pieces of text. Down a
        // block of several lines a blank channel narrower than that still parts columns: word
        // spaces, even widened ones, do not line up through every line.
        const double apart = ink.height() >= 3 * height ? 0.9 : 1.5;
        const auto columns = joinedRuns(inkRuns(mask.profile(ink, Qt::Horizontal), ink.left()),
                                        std::max(4, int(std::lround(apart * height))));
        if (columns.size() > 1) {
            for (const QRect& part : cellsBetween(cell, columns, Qt::Horizontal))
                cutIntoBlocks(mask, part, depth + 1, blocks);
            return;
        }
        // Bands apart by more than the leading between lines: paragraphs, panels.
        const auto bands = joinedRuns(rows, std::max(3, int(std::lround(0.8 * height))));
        if (bands.size() > 1) {
            for (const QRect& part : cellsBetween(cell, bands, Qt::Vertical))
                cutIntoBlocks(mask, part, depth + 1, blocks);
            return;
        }
    }
    blocks.push_back({cell, textRows(rows, height), height});
}

} // namespace

std::vector<TextTile> textTiles(const QImage& image, int targetTiles)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    const InkMask mask(image);
    std::vector<Block> blocks;
    cutIntoBlocks(mask, mask.bounds(), 0, blocks);

    std::size_t lines = 0;
    for (const Block& block : blocks)
        lines += block.rows.size();
    // A tile of one or two lines costs more per line than it saves; the first lines of a block
    // also give the engine its sense of the block's layout. A text of a few rows only is the
    // exception: in tiles of three it goes to one or two engines, and its time is theirs.
    const std::size_t fewestLines = lines < 8 && targetTiles > 1 ? 2 : 3;
    const std::size_t pieces = std::size_t(std::max(1, 2 * targetTiles));
    const std::size_t perTile = std::max(fewestLines, (lines + pieces - 1) / pieces);

    std::vector<TextTile> tiles;
    for (const Block& block : blocks) {
        const std::size_t parts = std::max<std::size_t>(1, (block.rows.size() + perTile / 2) / perTile);
        std::vector<Run> chunks;
        for (std::size_t part = 0; part < parts; ++part) {
            const std::size_t first = part * block.rows.size() / parts;
            const std::size_t last = (part + 1) * block.rows.size() / parts - 1;
            chunks.push_back({block.rows[first].begin, block.rows[last].end});
        }
        const int margin = std::max(3, int(std::lround(0.5 * block.textHeight)));
        const auto cells = cellsBetween(block.cell, chunks, Qt::Vertical);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const QRect& cell = cells[i];
            const QRect ink = inkBounds(mask, cell);
            if (ink.isNull())
                continue;
            const std::size_t first = i * block.rows.size() / parts;
            const std::size_t last = (i + 1) * block.rows.size() / parts;
            std::vector<QRect> rows;
            for (std::size_t row = first; row < last; ++row) {
                const Run& run = block.rows[row];
                const QRect rowInk = inkBounds(mask, QRect(cell.left(), run.begin, cell.width(), run.length()));
                if (!rowInk.isNull())
                    rows.push_back(rowInk);
            }
            tiles.push_back(
                {ink.adjusted(-margin, -margin, margin, margin) & cell, int(last - first), std::move(rows)});
        }
    }
    return tiles;
}

std::vector<QRect> inkPieces(const QImage& image, const QRect& area, int gap)
{
    const QRect inside = area & image.rect();
    if (inside.isEmpty())
        return {};
    const InkMask mask(image.copy(inside));
    std::vector<QRect> pieces;
    for (const Run& run : joinedRuns(inkRuns(mask.profile(mask.bounds(), Qt::Horizontal), 0), gap)) {
        const QRect ink = inkBounds(mask, QRect(run.begin, 0, run.length(), inside.height()));
        if (!ink.isNull())
            pieces.push_back(ink.translated(inside.topLeft()));
    }
    return pieces;
}

} // namespace korvane::platform
