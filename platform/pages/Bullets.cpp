#include "platform/pages/Bullets.h"

#include "platform/pages/RgbPixels.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace korvane::platform {

namespace {

// A disc fills π/4 of its box; its smoothed edge, taken half in, a little less. A plus sign, an
// asterisk or a ring fill less than half.
constexpr double solidShare = 0.6;
constexpr double squarest = 0.6; // the narrower side over the wider
// A bullet is set at the middle of the small letters, clear of the baseline.
constexpr double clearOfBaseline = 0.2; // of its own height
constexpr int smallestDot = 3;
// Less than this apart, page and ink are one shade.
constexpr int leastContrast = 64;

int lightness(const QImage& image, int x, int y)
{
    const uchar* p = image.constScanLine(y) + std::ptrdiff_t(x) * 3;
    return platform::lightness(qRgb(p[0], p[1], p[2]));
}

} // namespace

bool isBulletDot(const QImage& image, const QRect& area, double baseline)
{
    if (image.format() != QImage::Format_RGB888)
        return false;
    const QRect inside = area & image.rect().adjusted(1, 1, -1, -1);
    if (inside.width() < smallestDot || inside.height() < smallestDot)
        return false;

    // The page is the ring just outside the area; ink is what lies over halfway from it to the
    // pixel furthest from it inside.
    std::vector<int> ring;
    for (int x = inside.left() - 1; x <= inside.right() + 1; ++x) {
        ring.push_back(lightness(image, x, inside.top() - 1));
        ring.push_back(lightness(image, x, inside.bottom() + 1));
    }
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        ring.push_back(lightness(image, inside.left() - 1, y));
        ring.push_back(lightness(image, inside.right() + 1, y));
    }
    std::ranges::nth_element(ring, ring.begin() + std::ptrdiff_t(ring.size() / 2));
    const int page = ring[ring.size() / 2];
    int furthest = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            furthest = std::max(furthest, std::abs(lightness(image, x, y) - page));
    if (furthest < leastContrast)
        return false;
    const auto isInk = [&](int x, int y) { return 2 * std::abs(lightness(image, x, y) - page) > furthest; };
    QRect dot;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (isInk(x, y))
                dot |= QRect(x, y, 1, 1);

    if (dot.width() < smallestDot || dot.height() < smallestDot)
        return false;
    if (std::min(dot.width(), dot.height()) < squarest * std::max(dot.width(), dot.height()))
        return false;
    if (dot.bottom() + 1 > baseline - clearOfBaseline * dot.height())
        return false;
    int ink = 0;
    for (int y = dot.top(); y <= dot.bottom(); ++y)
        for (int x = dot.left(); x <= dot.right(); ++x)
            ink += isInk(x, y) ? 1 : 0;
    return ink >= solidShare * dot.width() * dot.height();
}

} // namespace korvane::platform
