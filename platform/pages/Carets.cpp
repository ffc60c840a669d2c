#include "platform/pages/Carets.h"

#include "platform/pages/RgbPixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace korvane::platform {

namespace {

// Carets of text from 8 pixels to a 4K screen's headings; longer bars are frames and rules, which
// part the text around them.
constexpr int shortestBar = 10;
constexpr int longestBar = 64;
constexpr int widestBar = 2;
// The page shows beside it over this share of its rows at least.
constexpr double pageBeside = 0.9;
// A terminal's cell is taller than it is wide; a check box or a swatch is square.
constexpr double narrowestCell = 0.35;
constexpr double widestCell = 0.75;
// How far to either side, in the bar's heights, its line's letters are looked at: far enough to
// meet a capital or a tall letter, which a caret still reaches above.
constexpr int lineReach = 8;
// A stroke this share of the bar's height or more is a bar too, no letter: "|" stands 0.85 of a
// caret, "l" and "d" 0.65.
constexpr double otherBar = 0.9;

struct Bar
{
    int left = 0;
    int width = 0;
    int top = 0;
    int bottom = 0; // inclusive
    QRgb page = 0;
};

// The page beside the bar in column `x`: its colour when that column is one colour, unlike the bar,
// over nearly all of the bar's rows.
std::optional<QRgb> pageIn(const RgbPixels& pixels, int x, const Bar& bar, QRgb colour)
{
    if (x < 0 || x >= pixels.width())
        return std::nullopt;
    std::map<QRgb, int> counts;
    for (int y = bar.top; y <= bar.bottom; ++y)
        ++counts[pixels.at(x, y)];
    const auto commonest = std::ranges::max_element(counts, {}, [](const auto& entry) { return entry.second; });
    if (!clearlyDifferent(commonest->first, colour))
        return std::nullopt;
    int same = 0;
    for (int y = bar.top; y <= bar.bottom; ++y)
        same += nearColour(pixels.at(x, y), commonest->first) ? 1 : 0;
    if (same < pageBeside * (bar.bottom - bar.top + 1))
        return std::nullopt;
    return commonest->first;
}

// Whether the page beside the bar is the page around it, within the bar's height to either side,
// not the stroke of a letter beside a gap between two letters.
bool pageAround(const RgbPixels& pixels, const Bar& bar)
{
    const int height = bar.bottom - bar.top + 1;
    const int from = std::max(0, bar.left - height);
    const int to = std::min(pixels.width(), bar.left + bar.width + height);
    std::map<QRgb, int> counts;
    for (int y = bar.top; y <= bar.bottom; ++y)
        for (int x = from; x < to; ++x)
            if (x < bar.left || x >= bar.left + bar.width)
                ++counts[pixels.at(x, y)];
    return !counts.empty()
        && nearColour(std::ranges::max_element(counts, {}, [](const auto& entry) { return entry.second; })->first,
                      bar.page);
}

// Whether the bar is no letter of the line beside it: it reaches above that line's ink and below
// the row its letters stand on.
// The line is the ink within the bar's height to either side that crosses the bar's middle row.
bool tallerThanItsLine(const RgbPixels& pixels, const Bar& bar)
{
    const int height = bar.bottom - bar.top + 1;
    const int middle = (bar.top + bar.bottom) / 2;
    if (!pageAround(pixels, bar))
        return false;
    const auto ink = [&](int x, int y) { return clearlyDifferent(pixels.at(x, y), bar.page); };
    const int gapInLetter = std::max(1, height / 5);
    // The strokes of the letters within `reach` bar heights to either side that cross its middle
    // row (without other bars nearly as tall when `lettersOnly`): the row the highest begins on,
    // and the rows they end on. Most end on the row the letters stand on; the bar of "H" ends
    // higher, descenders lower, and only a few columns take either.
    struct Letters
    {
        int highest = 0;
        std::vector<int> feet;
    };
    const auto lettersWithin = [&](int reach, bool lettersOnly) {
        Letters letters{pixels.height(), {}};
        const int from = std::max(0, bar.left - reach * height);
        const int to = std::min(pixels.width(), bar.left + bar.width + reach * height);
        for (int x = from; x < to; ++x) {
            if ((x >= bar.left && x < bar.left + bar.width) || !ink(x, middle))
                continue;
            int top = middle, bottom = middle;
            while (top > 0 && ink(x, top - 1))
                --top;
            // Down to the stroke's end, over the gaps inside a letter ("e" between its bar and its
            // foot), not across the gap to the next line.
            for (int y = middle + 1, blank = 0; y <= bar.bottom && blank <= gapInLetter; ++y) {
                if (ink(x, y)) {
                    bottom = y;
                    blank = 0;
                } else {
                    ++blank;
                }
            }
            // Another bar nearly as tall (a tab's side, the next caret) is no letter to measure it by.
            if (lettersOnly && bottom - top + 1 >= otherBar * height)
                continue;
            letters.highest = std::min(letters.highest, top);
            letters.feet.push_back(bottom);
        }
        return letters;
    };
    Letters beside = lettersWithin(1, false);
    // Nothing beside it to measure it by: a "1" or "I" alone in a cell is left as it is.
    if (beside.feet.empty())
        return false;
    std::ranges::sort(beside.feet);
    const int standsOn = beside.feet[beside.feet.size() * 7 / 10];
    const int below = bar.bottom - standsOn;
    // A caret reaches from the font's ascent, above its tallest letters, to its descent below
    // that row, where a letter's smoothed top or foot may reach a pixel or two past its
    // neighbours' ("p" beside round letters).
    if (below < std::max(3, height / 6))
        return false;
    const int above = beside.highest - bar.top;
    if (above >= std::max(3, height / 5))
        return true;
    // A GTK 4 caret reaches only a pixel or two above the tallest letters, no higher than a typed
    // "|" stands above short ones: it is one where no letter of its line reaches as high.
    const int minimal = std::max(2, height / 10);
    return above >= minimal && lettersWithin(lineReach, true).highest - bar.top >= minimal;
}

// A terminal's cursor whose left side is the run `bar` (its page found to its left): a cell as tall
// as the run, of one colour, or its outline on the page where the window has no focus. Its
// width, or none.
std::optional<int> cursorWidth(const RgbPixels& pixels, const Bar& bar, QRgb colour)
{
    const int height = bar.bottom - bar.top + 1;
    const auto all = [&](int x0, int x1, int y0, int y1, QRgb of) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (!nearColour(pixels.at(x, y), of))
                    return false;
        return true;
    };
    const int narrowest = int(std::ceil(narrowestCell * height));
    const int widest = std::min(int(widestCell * height), pixels.width() - bar.left);
    for (int width = narrowest; width <= widest; ++width) {
        const int right = bar.left + width - 1;
        if (!all(bar.left, right, bar.top, bar.top, colour) || !all(bar.left, right, bar.bottom, bar.bottom, colour))
            return std::nullopt;
        if (!all(right, right, bar.top, bar.bottom, colour) || !pageIn(pixels, right + 1, bar, colour))
            continue;
        const bool filled = all(bar.left, right, bar.top, bar.bottom, colour);
        const bool outlined = width > 2 && all(bar.left + 1, right - 1, bar.top + 1, bar.bottom - 1, bar.page);
        // The line's gap above and below it, where the inside of a letter ("u", "n") opens onto ink.
        const auto openOnto = [&](int y) {
            return y < 0 || y >= pixels.height() || nearColour(pixels.at(bar.left + width / 2, y), bar.page);
        };
        if ((!filled && !outlined) || !openOnto(bar.top - 1) || !openOnto(bar.bottom + 1))
            return std::nullopt;
        return pageAround(pixels, Bar{bar.left, width, bar.top, bar.bottom, bar.page}) ? std::optional(width)
                                                                                       : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

QImage withoutCarets(QImage image)
{
    if (image.format() != QImage::Format_RGB888)
        image = image.convertToFormat(QImage::Format_RGB888);
    QImage original = image;
    const RgbPixels pixels(original);
    const int width = pixels.width();
    const int height = pixels.height();
    // A column's run of one colour, unlike the pixel to its left or right on every row.
    const auto edgeOfInk = [&](int x, int y, QRgb colour) {
        return (x > 0 && clearlyDifferent(pixels.at(x - 1, y), colour))
            || (x + 1 < width && clearlyDifferent(pixels.at(x + 1, y), colour));
    };
    std::vector<Bar> bars;
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height;) {
            const QRgb colour = pixels.at(x, y);
            int end = y;
            while (end < height && nearColour(pixels.at(x, end), colour) && edgeOfInk(x, end, colour))
                ++end;
            if (end - y < shortestBar || end - y > longestBar) {
                y = std::max(end, y + 1);
                continue;
            }
            Bar bar{x, 1, y, end - 1, 0};
            // A bar two pixels wide is found once, from its left column.
            const auto sameRun = [&](int column) {
                if (column < 0 || column >= width)
                    return false;
                int same = 0;
                for (int row = bar.top; row <= bar.bottom; ++row)
                    same += nearColour(pixels.at(column, row), colour) ? 1 : 0;
                return same >= pageBeside * (bar.bottom - bar.top + 1);
            };
            y = end;
            if (sameRun(x - 1))
                continue;
            if (const auto left = pageIn(pixels, bar.left - 1, bar, colour)) {
                bar.page = *left;
                if (const auto cell = cursorWidth(pixels, bar, colour)) {
                    bar.width = *cell;
                    bars.push_back(bar);
                    continue;
                }
            }
            while (bar.width <= widestBar && sameRun(bar.left + bar.width))
                ++bar.width;
            if (bar.width > widestBar)
                continue;
            const auto left = pageIn(pixels, bar.left - 1, bar, colour);
            const auto right = pageIn(pixels, bar.left + bar.width, bar, colour);
            if (!left && !right)
                continue;
            bar.page = left ? *left : *right;
            if (tallerThanItsLine(pixels, bar))
                bars.push_back(bar);
        }
    }
    if (bars.empty())
        return original;
    for (const Bar& bar : bars) {
        for (int y = bar.top; y <= bar.bottom; ++y) {
            for (int x = bar.left; x < bar.left + bar.width; ++x) {
                uchar* p = image.scanLine(y) + std::ptrdiff_t(x) * 3;
                p[0] = uchar(qRed(bar.page));
                p[1] = uchar(qGreen(bar.page));
                p[2] = uchar(qBlue(bar.page));
            }
        }
    }
    return image;
}

} // namespace korvane::platform
