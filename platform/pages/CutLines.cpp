#include "platform/pages/CutLines.h"

#include "platform/pages/RgbPixels.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace korvane::platform {

namespace {

// The engine's boxes leave out the faint pixels at the end of a stroke: ink this close to an edge
// may reach it.
constexpr int nearEdge = 2;
// Ink is at least this far from the page in lightness, and at least this share of the line's
// strongest contrast.
constexpr int leastContrast = 32;
constexpr double contrastShare = 0.45;
// The edge row holds at least this share of the ink columns of the line's busiest row. Where a
// whole line touches the edge, with the tops of its capitals and ascenders or the tails of its
// descenders, it holds a tenth at most; a line cut anywhere between those holds a third and more.
constexpr double crossedShare = 0.3;

} // namespace

CutEdge cutEdge(const QImage& image, const QRect& ink)
{
    const int height = image.height();
    const bool atTop = ink.top() <= nearEdge;
    const bool atBottom = ink.bottom() >= height - 1 - nearEdge;
    if ((!atTop && !atBottom) || ink.isEmpty())
        return CutEdge::none;
    const RgbPixels pixels(image);
    const int left = std::max(0, ink.left());
    const int right = std::min(image.width() - 1, ink.right());
    const int top = atTop ? 0 : std::max(0, ink.top());
    const int bottom = atBottom ? height - 1 : std::min(height - 1, ink.bottom());
    if (left > right || top > bottom)
        return CutEdge::none;

    // The page: the commonest colour of the line's rows.
    std::unordered_map<QRgb, int> counts;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            ++counts[pixels.at(x, y)];
    const int page =
        lightness(std::ranges::max_element(counts, {}, [](const auto& entry) { return entry.second; })->first);
    int strongest = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            strongest = std::max(strongest, std::abs(lightness(pixels.at(x, y)) - page));
    const int threshold = std::max(leastContrast, int(contrastShare * strongest));
    if (strongest < threshold)
        return CutEdge::none;

    const auto inkColumns = [&](int y) {
        int count = 0;
        for (int x = left; x <= right; ++x)
            count += std::abs(lightness(pixels.at(x, y)) - page) >= threshold ? 1 : 0;
        return count;
    };
    int busiest = 0;
    for (int y = top; y <= bottom; ++y)
        busiest = std::max(busiest, inkColumns(y));
    if (busiest == 0)
        return CutEdge::none;
    if (atBottom && inkColumns(height - 1) >= crossedShare * busiest)
        return CutEdge::bottom;
    if (atTop && inkColumns(0) >= crossedShare * busiest)
        return CutEdge::top;
    return CutEdge::none;
}

} // namespace korvane::platform
