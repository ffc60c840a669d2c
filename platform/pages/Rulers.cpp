#include "platform/pages/Rulers.h"

#include "platform/pages/RgbPixels.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

namespace korvane::platform {

namespace {

// A column holds a mark where one of its pixels is this much darker or lighter than its lightest
// or darkest, whatever the ruler's background (a margin's grey, the page's white) is there.
constexpr int markContrast = 60;
constexpr int widestTick = 2;
// Enough ticks to tell a step, and most of the marks ticks.
constexpr int fewestTicks = 10;
constexpr double tickShare = 0.5;
// Most steps between ticks are the commonest step, or twice it where a number stands instead.
constexpr double steadyShare = 0.6;
// Ticks of two lengths: dots at most this tall, ticks at least twice that.
constexpr int dotHeight = 2;
constexpr int fewestOfEachLength = 2;

struct Mark
{
    int left = 0;
    int width = 0;
    int height = 0;
};

} // namespace

bool liesOnRuler(const QImage& image, const QRect& ink)
{
    const RgbPixels pixels(image);
    const int top = std::max(0, ink.top() - 2);
    const int bottom = std::min(image.height() - 1, ink.bottom() + 2);
    if (top > bottom)
        return false;
    // Each column's ink rows, against the column's own lightest and darkest pixel of these rows.
    const auto markRows = [&](int x) {
        int lightest = 0, darkest = 255;
        for (int y = top; y <= bottom; ++y) {
            const int l = lightness(pixels.at(x, y));
            lightest = std::max(lightest, l);
            darkest = std::min(darkest, l);
        }
        if (lightest - darkest < markContrast)
            return std::pair(-1, -1);
        // Ink is the minority of a column: dark on a light background, or light on a dark one.
        int dark = 0;
        for (int y = top; y <= bottom; ++y)
            dark += lightest - lightness(pixels.at(x, y)) >= markContrast ? 1 : 0;
        const bool darkInk = 2 * dark <= bottom - top + 1;
        int first = -1, last = -1;
        for (int y = top; y <= bottom; ++y) {
            const int l = lightness(pixels.at(x, y));
            if (darkInk ? lightest - l >= markContrast : l - darkest >= markContrast) {
                if (first < 0)
                    first = y;
                last = y;
            }
        }
        return std::pair(first, last);
    };
    std::vector<Mark> marks;
    for (int x = 0; x < image.width(); ++x) {
        const auto [first, last] = markRows(x);
        if (first < 0)
            continue;
        if (!marks.empty() && marks.back().left + marks.back().width == x) {
            ++marks.back().width;
            marks.back().height = std::max(marks.back().height, last - first + 1);
        } else {
            marks.push_back({x, 1, last - first + 1});
        }
    }
    std::vector<Mark> ticks;
    for (const Mark& mark : marks)
        if (mark.width <= widestTick)
            ticks.push_back(mark);
    if (int(ticks.size()) < fewestTicks || double(ticks.size()) < tickShare * double(marks.size()))
        return false;
    const auto dots = std::ranges::count_if(ticks, [](const Mark& tick) { return tick.height <= dotHeight; });
    const auto tall = std::ranges::count_if(ticks, [](const Mark& tick) { return tick.height >= 2 * dotHeight; });
    if (dots < fewestOfEachLength || tall < fewestOfEachLength)
        return false;
    std::map<int, int> steps;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        ++steps[ticks[i].left - ticks[i - 1].left];
    const int step = std::ranges::max_element(steps, {}, [](const auto& entry) { return entry.second; })->first;
    if (step < 2)
        return false;
    int steady = 0;
    for (const auto& [gap, count] : steps)
        if (std::abs(gap - step) <= 1 || std::abs(gap - 2 * step) <= 1)
            steady += count;
    return steady >= steadyShare * double(ticks.size() - 1);
}

} // namespace korvane::platform
