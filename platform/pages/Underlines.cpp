#include "platform/pages/Underlines.h"

#include "platform/pages/RgbPixels.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unordered_map>

namespace korvane::platform {

namespace {

// An underline is longer than the bars of single letters ("E", "L", "_") at the sizes screens show.
constexpr int shortestBar = 20;
constexpr int thickestBar = 3;
// Under the bar the page is clear but for a few descenders; above it, a gap or the letters' feet.
constexpr double clearBelow = 0.8;
constexpr double clearAbove = 0.5;
// Letters stand this close above it, over this share of its length at least.
constexpr int lettersWithin = 4;
constexpr double lettersOver = 0.2;

using Pixels = RgbPixels;

// The share of columns `from` ..< `to` of row `y` for which `test` holds.
template <typename Test> double shareOfRow(int from, int to, Test test)
{
    int count = 0;
    for (int x = from; x < to; ++x)
        count += test(x) ? 1 : 0;
    return double(count) / double(to - from);
}

// The colour most of columns `from` ..< `to` of row `y` have.
QRgb mostCommon(const Pixels& pixels, int from, int to, int y)
{
    std::unordered_map<QRgb, int> counts;
    for (int x = from; x < to; ++x)
        ++counts[pixels.at(x, y)];
    return std::ranges::max_element(counts, {}, [](const auto& entry) { return entry.second; })->first;
}

// The thickness of the underline whose top row is columns `from` ..< `to` of row `y`, in colour
// `colour`; none when it is not one.
std::optional<int> underlineAt(const Pixels& pixels, int from, int to, int y, QRgb colour)
{
    if (y < lettersWithin)
        return std::nullopt;
    int thickness = 1;
    while (
        thickness <= thickestBar && y + thickness < pixels.height()
        && shareOfRow(from, to, [&](int x) { return nearColour(pixels.at(x, y + thickness), colour); }) >= clearBelow)
        ++thickness;
    const int below = y + thickness;
    if (thickness > thickestBar || below >= pixels.height())
        return std::nullopt;
    if (shareOfRow(from, to, [&](int x) { return clearlyDifferent(pixels.at(x, below), colour); }) < clearBelow)
        return std::nullopt;
    // The page shows on both sides of it: not a gap between two strokes of ink.
    const auto pageAbove = [&](int x) {
        const QRgb above = pixels.at(x, y - 1);
        return clearlyDifferent(above, colour) && nearColour(above, pixels.at(x, below));
    };
    if (shareOfRow(from, to, pageAbove) < clearAbove)
        return std::nullopt;
    const double letters = shareOfRow(from, to, [&](int x) {
        for (int k = 1; k <= lettersWithin; ++k)
            if (nearColour(pixels.at(x, y - k), colour))
                return true;
        return false;
    });
    if (letters < lettersOver)
        return std::nullopt;
    return thickness;
}

} // namespace

QImage withoutUnderlines(QImage image)
{
    if (image.format() != QImage::Format_RGB888)
        image = image.convertToFormat(QImage::Format_RGB888);
    const QImage original = image;
    const Pixels pixels(original);
    bool changed = false;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width();) {
            const QRgb colour = pixels.at(x, y);
            int end = x + 1;
            while (end < pixels.width() && nearColour(pixels.at(end, y), colour))
                ++end;
            if (end - x >= shortestBar) {
                if (const auto thickness = underlineAt(pixels, x, end, y, colour)) {
                    // Each column takes the page's colour under the bar; a descender crossing it
                    // keeps its ink.
                    const int below = y + *thickness;
                    const QRgb page = mostCommon(pixels, x, end, below);
                    for (int column = x; column < end; ++column) {
                        const QRgb under = pixels.at(column, below);
                        if (!nearColour(under, page))
                            continue;
                        for (int row = y; row < below; ++row) {
                            uchar* p = image.scanLine(row) + std::ptrdiff_t(column) * 3;
                            p[0] = uchar(qRed(under));
                            p[1] = uchar(qGreen(under));
                            p[2] = uchar(qBlue(under));
                        }
                    }
                    changed = true;
                }
            }
            x = end;
        }
    }
    return changed ? image : original;
}

} // namespace korvane::platform
