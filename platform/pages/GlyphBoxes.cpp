#include "platform/pages/GlyphBoxes.h"

#include "platform/pages/RgbPixels.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace korvane::platform {

namespace {

// An upright line runs on past the glyphs' rows at both ends by this share of their height, and two
// pixels at least: the strokes of letters, bars and brackets reach no further than the tallest and
// lowest letters beside them, a frame's or a separator's side does.
constexpr double runsOn = 1.0 / 6;
constexpr int leastRunOn = 2;
// Accents, the dots of "i" and "j" and the parts of a colon stand this close to the letters, in
// shares of the letters' height; the text of another line and a cell's border stand further.
constexpr double markGap = 0.25;
constexpr int leastMarkGap = 2;
// A mark runs across less of the glyphs' width than this; a border runs across all of it.
constexpr double markWidth = 0.8;
// A line that may be a frame's side spans this share of the box's rows at least.
constexpr double frameSide = 0.75;
// Less than this is no glyph.
constexpr int leastGlyph = 3;

struct Rows
{
    int top = 0;
    int bottom = 0; // inclusive
    int height() const { return bottom - top + 1; }
};

class WordArea
{
public:
    WordArea(const QImage& image, const QRect& area) : pixels_(image), area_(area), paper_(commonest()) {}

    int width() const { return area_.width(); }
    int height() const { return area_.height(); }

    // Whether the pixel at (x, y), in the area's own coordinates, is ink.
    bool ink(int x, int y) const { return !nearColour(pixels_.at(area_.left() + x, area_.top() + y), paper_); }

    // Whether the area's column `x` is ink all the way from `from` to `to` (rows of the area, which
    // may lie outside it: a frame's side runs on past the word's box).
    bool inkThrough(int x, int from, int to) const
    {
        from = std::max(from, -area_.top());
        to = std::min(to, pixels_.height() - 1 - area_.top());
        for (int y = from; y <= to; ++y)
            if (!ink(x, y))
                return false;
        return true;
    }

    // Whether the column's longest run of ink spans at least `rows` of the area.
    bool runsDown(int x, int rows) const
    {
        int run = 0;
        for (int y = 0; y < height(); ++y) {
            run = ink(x, y) ? run + 1 : 0;
            if (run >= rows)
                return true;
        }
        return false;
    }

    // How many ink pixels each row holds, leaving out the columns in `skip`.
    std::vector<int> inkPerRow(const std::vector<char>& skip) const
    {
        std::vector<int> counts(std::size_t(height()), 0);
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                counts[std::size_t(y)] += !skip[std::size_t(x)] && ink(x, y) ? 1 : 0;
        return counts;
    }

private:
    QRgb commonest() const
    {
        std::vector<QRgb> colours;
        colours.reserve(std::size_t(area_.width()) * std::size_t(area_.height()));
        for (int y = area_.top(); y <= area_.bottom(); ++y)
            for (int x = area_.left(); x <= area_.right(); ++x)
                colours.push_back(pixels_.at(x, y));
        std::ranges::sort(colours);
        QRgb best = colours.front();
        std::ptrdiff_t bestCount = 0;
        for (auto it = colours.begin(); it != colours.end();) {
            const auto end = std::ranges::find_if(it, colours.end(), [&](QRgb colour) { return colour != *it; });
            if (end - it > bestCount) {
                best = *it;
                bestCount = end - it;
            }
            it = end;
        }
        return best;
    }

    RgbPixels pixels_;
    QRect area_;
    QRgb paper_;
};

// The columns of the ink in `rows`, leaving out those in `skip`, and its longest run along a row.
struct Spread
{
    int left = 0;
    int right = -1; // inclusive; left of `left` for none
    int longestRun = 0;
};

Spread spreadOf(const WordArea& word, const std::vector<char>& skip, Rows rows)
{
    Spread spread{word.width(), -1, 0};
    for (int y = rows.top; y <= rows.bottom; ++y) {
        int run = 0;
        for (int x = 0; x < word.width(); ++x) {
            const bool ink = !skip[std::size_t(x)] && word.ink(x, y);
            run = ink ? run + 1 : 0;
            spread.longestRun = std::max(spread.longestRun, run);
            if (ink) {
                spread.left = std::min(spread.left, x);
                spread.right = std::max(spread.right, x);
            }
        }
    }
    return spread;
}

// The rows the glyphs stand in, leaving out the columns in `skip`: the tallest band of rows with ink
// (of equals, the one with more), with the marks just above and below it that stand over its own
// glyphs (accents, dots). A corner of a tab beside the letters, or a border across the word, is no
// mark of them.
std::optional<Rows> glyphRows(const WordArea& word, const std::vector<char>& skip)
{
    const std::vector<int> inkPerRow = word.inkPerRow(skip);
    std::vector<Rows> bands;
    std::vector<int> weights;
    const int rows = int(inkPerRow.size());
    for (int y = 0; y < rows;) {
        if (inkPerRow[std::size_t(y)] == 0) {
            ++y;
            continue;
        }
        int weight = 0;
        int end = y;
        for (; end < rows && inkPerRow[std::size_t(end)] > 0; ++end)
            weight += inkPerRow[std::size_t(end)];
        bands.push_back({y, end - 1});
        weights.push_back(weight);
        y = end;
    }
    if (bands.empty())
        return std::nullopt;
    std::size_t main = 0;
    for (std::size_t i = 1; i < bands.size(); ++i)
        if (bands[i].height() > bands[main].height()
            || (bands[i].height() == bands[main].height() && weights[i] > weights[main]))
            main = i;
    const int height = bands[main].height();
    const int gap = std::max(leastMarkGap, int(std::lround(markGap * height)));
    const Spread glyphs = spreadOf(word, skip, bands[main]);
    // `band` is a mark when it is `blank` rows from the glyphs or the mark before it.
    const auto isMark = [&](const Rows& band, int blank) {
        if (blank > gap || band.height() >= height)
            return false;
        const Spread mark = spreadOf(word, skip, band);
        return mark.left >= glyphs.left - 1 && mark.right <= glyphs.right + 1
            && mark.longestRun < markWidth * (glyphs.right - glyphs.left + 1);
    };
    Rows found = bands[main];
    for (std::size_t i = main; i > 0 && isMark(bands[i - 1], bands[i].top - bands[i - 1].bottom - 1); --i)
        found.top = bands[i - 1].top;
    for (std::size_t i = main; i + 1 < bands.size() && isMark(bands[i + 1], bands[i + 1].top - bands[i].bottom - 1);
         ++i)
        found.bottom = bands[i + 1].bottom;
    return found;
}

} // namespace

QRect glyphBox(const QImage& image, const QRect& box)
{
    const QRect area = box & image.rect();
    if (image.format() != QImage::Format_RGB888 || area.width() < leastGlyph || area.height() < leastGlyph)
        return box;
    const WordArea word(image, area);

    // Upright lines are left out before the rows are told apart, as they join them all. Those that
    // span most of the box are likely ones; those that run on past the glyphs' rows found without
    // them are sure ones, and with them left out instead the rows are found again.
    std::vector<char> lines(std::size_t(word.width()), 0);
    const int frameRows = int(std::ceil(frameSide * word.height()));
    for (int x = 0; x < word.width(); ++x)
        lines[std::size_t(x)] = word.runsDown(x, frameRows) ? 1 : 0;
    std::optional<Rows> rows;
    for (int round = 0; round < 3; ++round) {
        rows = glyphRows(word, lines);
        if (!rows)
            return box;
        const int reach = std::max(leastRunOn, int(std::ceil(runsOn * rows->height())));
        std::vector<char> sure(lines.size(), 0);
        for (int x = 0; x < word.width(); ++x)
            sure[std::size_t(x)] = word.inkThrough(x, rows->top - reach, rows->bottom + reach) ? 1 : 0;
        if (sure == lines)
            break;
        lines = std::move(sure);
        rows.reset();
    }
    if (!rows)
        rows = glyphRows(word, lines);
    if (!rows || rows->height() < leastGlyph)
        return box;

    int left = word.width();
    int right = -1;
    for (int x = 0; x < word.width(); ++x) {
        if (lines[std::size_t(x)])
            continue;
        for (int y = rows->top; y <= rows->bottom; ++y) {
            if (word.ink(x, y)) {
                left = std::min(left, x);
                right = x;
                break;
            }
        }
    }
    if (right < left)
        return box;
    return QRect(QPoint(left, rows->top), QPoint(right, rows->bottom)).translated(area.topLeft());
}

} // namespace korvane::platform
