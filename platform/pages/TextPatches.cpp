#include "platform/pages/TextPatches.h"

#include "platform/pages/RgbPixels.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace korvane::platform {

namespace {

// A patch is a run of one exact colour: a filled rectangle behind text. Its colour shows in
// unbroken runs at least this long somewhere on its rows.
constexpr int longRun = 8;
// Smaller than this it holds no word.
constexpr int fewestPixels = 150;
constexpr int lowestPatch = 8;
// The colour around a patch must be this much lighter than it (darker, for a light patch on a dark
// page), and its letters this far from it, lighter or darker.
constexpr int clearlyLighter = 40;
// A word's letters, not the counters of one large glyph (an "O", a "B").
constexpr int fewestLetters = 3;
constexpr double mostLetterShare = 0.6;
// The least share of its bounds a patch fills: its letters and, past a selection's ragged ends,
// the page take the rest.
constexpr double leastSolid = 0.35;

// The image as it came, read while what is repainted goes to a copy.
using Pixels = RgbPixels;

struct ColourRun
{
    int y = 0;
    int x = 0;
    QRgb colour = 0;
};

// One patch: a 4-connected area of its colour, marked `inPatch` in the mask.
struct Patch
{
    QRgb colour = 0;
    QRect bounds;
    qint64 pixels = 0;
};

constexpr std::uint8_t unseen = 0;
constexpr std::uint8_t seen = 1;
constexpr std::uint8_t inPatch = 2;

// Marks the patch of `colour` that holds `seed`, a row's span at a time.
Patch floodPatch(const Pixels& pixels, std::vector<std::uint8_t>& mask, QPoint seed, QRgb colour)
{
    const int width = pixels.width();
    const int height = pixels.height();
    const auto state = [&](int x, int y) -> std::uint8_t& {
        return mask[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    };
    const auto joins = [&](int x, int y) { return state(x, y) == unseen && pixels.at(x, y) == colour; };
    Patch patch{colour, QRect(seed, seed), 0};
    const auto mark = [&](int x, int y) {
        state(x, y) = inPatch;
        ++patch.pixels;
    };
    int left = seed.x(), right = seed.x(), top = seed.y(), bottom = seed.y();
    std::vector<QPoint> pending{seed};
    mark(seed.x(), seed.y());
    while (!pending.empty()) {
        const QPoint at = pending.back();
        pending.pop_back();
        // The rest of the span of the row this pixel lies in.
        int from = at.x(), to = at.x();
        while (from > 0 && joins(from - 1, at.y()))
            mark(--from, at.y());
        while (to + 1 < width && joins(to + 1, at.y()))
            mark(++to, at.y());
        left = std::min(left, from);
        right = std::max(right, to);
        top = std::min(top, at.y());
        bottom = std::max(bottom, at.y());
        // One seed for each span of the rows above and below that touches it; the seed's own
        // turn takes in the rest of its span.
        for (const int y : {at.y() - 1, at.y() + 1}) {
            if (y < 0 || y >= height)
                continue;
            for (int x = from; x <= to; ++x) {
                if (!joins(x, y))
                    continue;
                mark(x, y);
                pending.push_back({x, y});
                while (x + 1 <= to && joins(x + 1, y))
                    ++x;
            }
        }
    }
    patch.bounds = QRect(QPoint(left, top), QPoint(right, bottom));
    return patch;
}

// Repaints `patch` (its pixels marked `inPatch` in the mask) as the page when the colour around it
// is clearly lighter and it holds letters, light or dark.
void repaintAsPage(const Pixels& pixels, const std::vector<std::uint8_t>& mask, const Patch& patch, QImage& out)
{
    const int width = pixels.width();
    // A pixel's margin around the patch, where the colour around it lies.
    const QRect box = patch.bounds.adjusted(-1, -1, 1, 1) & QRect(0, 0, width, pixels.height());
    const auto local = [&](int x, int y) {
        return std::size_t(y - box.top()) * std::size_t(box.width()) + std::size_t(x - box.left());
    };
    const auto isPatch = [&](int x, int y) {
        return mask[std::size_t(y) * std::size_t(width) + std::size_t(x)] == inPatch;
    };
    // What lies outside the patch: reached from the box's edge without crossing it. The rest of
    // the box is the patch and what it encloses, its letters.
    std::vector<std::uint8_t> outside(std::size_t(box.width()) * std::size_t(box.height()), 0);
    std::vector<QPoint> pending;
    const auto reach = [&](int x, int y) {
        if (!box.contains(x, y) || outside[local(x, y)] || isPatch(x, y))
            return;
        outside[local(x, y)] = 1;
        pending.push_back({x, y});
    };
    for (int x = box.left(); x <= box.right(); ++x) {
        reach(x, box.top());
        reach(x, box.bottom());
    }
    for (int y = box.top(); y <= box.bottom(); ++y) {
        reach(box.left(), y);
        reach(box.right(), y);
    }
    std::unordered_map<QRgb, int> around;
    while (!pending.empty()) {
        const QPoint at = pending.back();
        pending.pop_back();
        bool touches = false;
        for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const QPoint next = at + step;
            if (box.contains(next) && isPatch(next.x(), next.y()))
                touches = true;
            reach(next.x(), next.y());
        }
        if (touches)
            ++around[pixels.at(at.x(), at.y())];
    }
    // A patch with little around it is the page itself (a letter at the image's edge aside).
    int aroundPixels = 0;
    for (const auto& [colour, count] : around)
        aroundPixels += count;
    if (4 * aroundPixels < 2 * (patch.bounds.width() + patch.bounds.height()))
        return;
    const QRgb page = std::ranges::max_element(around, {}, &std::pair<const QRgb, int>::second)->first;
    const int patchLight = lightness(patch.colour);
    const int pageLight = lightness(page);
    // On a dark page, a light patch with dark letters (a terminal's reverse video, a light badge)
    // is read as the page's own light text: the engine takes one polarity per line, and a light bar
    // beside dark paper is a blot to it.
    const bool lightOnDark = pageLight < 128 && patchLight >= pageLight + clearlyLighter;
    if (!lightOnDark && pageLight < patchLight + clearlyLighter)
        return;

    // The letters: enclosed pixels not of the patch, counted as 8-connected pieces.
    std::vector<std::uint8_t> letter(outside.size(), 0);
    int letters = 0;
    qint64 letterPixels = 0;
    int lightest = 0;
    int darkest = 255;
    int tallest = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            if (outside[local(x, y)] || isPatch(x, y) || letter[local(x, y)])
                continue;
            ++letters;
            letter[local(x, y)] = 1;
            pending.push_back({x, y});
            int top = y, bottom = y;
            while (!pending.empty()) {
                const QPoint at = pending.back();
                pending.pop_back();
                ++letterPixels;
                top = std::min(top, at.y());
                bottom = std::max(bottom, at.y());
                const int light = lightness(pixels.at(at.x(), at.y()));
                lightest = std::max(lightest, light);
                darkest = std::min(darkest, light);
                for (int ny = at.y() - 1; ny <= at.y() + 1; ++ny)
                    for (int nx = at.x() - 1; nx <= at.x() + 1; ++nx)
                        if (box.contains(nx, ny) && !outside[local(nx, ny)] && !isPatch(nx, ny)
                            && !letter[local(nx, ny)]) {
                            letter[local(nx, ny)] = 1;
                            pending.push_back({nx, ny});
                        }
            }
            tallest = std::max(tallest, bottom - top + 1);
        }
    // Light letters (a selection's white on blue) or dark ones (an unfocused selection's grey);
    // whichever lie further from the patch's colour.
    const bool lightLetters = lightest - patchLight >= patchLight - darkest;
    const int letterLight = lightLetters ? lightest : darkest;
    if (lightOnDark && lightLetters)
        return;
    if (letters < fewestLetters || std::abs(letterLight - patchLight) < clearlyLighter
        || double(letterPixels) > mostLetterShare * double(letterPixels + patch.pixels))
        return;

    // A letter on the patch's edge (the first of a selection, whose patch begins where its glyph
    // does) touches the page beside it and is not enclosed; the patch lies above and below it in
    // its columns, closer than a line's height. Gaps no taller than the tallest enclosed letter
    // are the patch's; a line of page between two selected lines is taller.
    std::vector<std::uint8_t>& inside = letter;
    for (std::size_t i = 0; i < inside.size(); ++i)
        inside[i] = !outside[i];
    for (int x = box.left(); x <= box.right(); ++x) {
        int lastPatch = -1;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            if (!isPatch(x, y))
                continue;
            if (lastPatch >= 0 && y - lastPatch - 1 <= tallest)
                for (int between = lastPatch + 1; between < y; ++between)
                    inside[local(x, between)] = 1;
            lastPatch = y;
        }
    }

    // The patch to the page's colour, full letter to black (white on a dark page), antialiased
    // edges between. What lies on the patch's other side (ink of the page's own, a descender
    // reaching in from the line above) stays.
    const double span = letterLight - patchLight;
    const double letterLevel = lightOnDark ? 255 : 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        uchar* row = out.scanLine(y);
        for (int x = box.left(); x <= box.right(); ++x) {
            const double ink = (lightness(pixels.at(x, y)) - patchLight) / span;
            if (!inside[local(x, y)] || ink < 0)
                continue;
            const double share = std::min(ink, 1.0);
            uchar* p = row + std::ptrdiff_t(x) * 3;
            // The levels lie in 0…255, never below: adding a half and cutting rounds them.
            // NOLINTBEGIN(bugprone-incorrect-roundings)
            p[0] = uchar(qRed(page) * (1 - share) + letterLevel * share + 0.5);
            p[1] = uchar(qGreen(page) * (1 - share) + letterLevel * share + 0.5);
            p[2] = uchar(qBlue(page) * (1 - share) + letterLevel * share + 0.5);
            // NOLINTEND(bugprone-incorrect-roundings)
        }
    }
}

} // namespace

QImage withPatchesAsPage(QImage image)
{
    if (image.isNull())
        return image;
    if (image.format() != QImage::Format_RGB888)
        image = image.convertToFormat(QImage::Format_RGB888);
    const Pixels pixels(image);
    const int width = image.width();
    const int height = image.height();

    // Where each colour shows in long runs, and how much of it does.
    std::vector<ColourRun> runs;
    std::unordered_map<QRgb, qint64> covered;
    for (int y = 0; y < height; ++y) {
        int start = 0;
        QRgb colour = pixels.at(0, y);
        for (int x = 1; x <= width; ++x) {
            const QRgb next = x < width ? pixels.at(x, y) : ~colour;
            if (next == colour)
                continue;
            if (x - start >= longRun) {
                runs.push_back({y, start, colour});
                covered[colour] += x - start;
            }
            start = x;
            colour = next;
        }
    }
    // A colour nothing can be clearly lighter than is a patch only on a dark page: on a light one
    // it is the page, or paper like it, and finding it out would cost a pass over the page.
    qint64 all = 0, dark = 0;
    for (const auto& [colour, count] : covered) {
        all += count;
        if (lightness(colour) < 128)
            dark += count;
    }
    const bool darkPage = 4 * dark >= all;
    std::erase_if(runs, [&](const ColourRun& run) {
        return covered[run.colour] < fewestPixels || (lightness(run.colour) + clearlyLighter > 255 && !darkPage);
    });
    if (runs.empty())
        return image;

    std::vector<std::uint8_t> mask(std::size_t(width) * std::size_t(height), unseen);
    for (const ColourRun& run : runs) {
        if (mask[std::size_t(run.y) * std::size_t(width) + std::size_t(run.x)] != unseen)
            continue;
        const Patch patch = floodPatch(pixels, mask, {run.x, run.y}, run.colour);
        const QRect& bounds = patch.bounds;
        // Small, spindly (a large glyph's strokes) or the page itself: no patch of text. A page
        // framed by a window's border and title bar is no patch either: repainted in the colour
        // of that frame, the border beside its first column would read as a letter.
        const bool page = (bounds.left() == 0 && bounds.top() == 0 && bounds.right() == width - 1
                           && bounds.bottom() == image.height() - 1)
            || 2 * patch.pixels > qint64(width) * height;
        const qint64 area = qint64(bounds.width()) * bounds.height();
        if (patch.pixels >= fewestPixels && bounds.height() >= lowestPatch && bounds.width() >= lowestPatch
            && double(patch.pixels) >= leastSolid * double(area) && !page)
            repaintAsPage(pixels, mask, patch, image);
        for (int y = patch.bounds.top(); y <= patch.bounds.bottom(); ++y)
            for (int x = patch.bounds.left(); x <= patch.bounds.right(); ++x)
                if (std::uint8_t& state = mask[std::size_t(y) * std::size_t(width) + std::size_t(x)]; state == inPatch)
                    state = seen;
    }
    return image;
}

} // namespace korvane::platform
