#include "capture/BlockLooks.h"

#include "platform/core/Concurrency.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

namespace korvane::BlockLooks {

namespace {

constexpr double foregroundDistance = 0.25;
// The recogniser's line boxes hug the glyphs, so a ring inside a paragraph's box lies on the strokes
// of its letters: for a line of bold capitals about half of it is ink, and the medians come out
// grey. The background is sampled on a ring around the box instead, as deep as the deepest ring,
// which touches no glyph of the paragraph. At the capture's edge it is cut to the bitmap.
constexpr double backgroundMargin = 3;
// Text on a patch of its own (selected text, a button, a badge) whose edges the recogniser's box
// follows: the ring around the box lies on the page instead. Pixels within this distance of a
// region's first pixel belong to its colour; a region that holds at least this share of the box and
// differs from the ring is what the letters sit on.
constexpr double patchTolerance = 0.1;
constexpr double patchShare = 0.5;
// A pixel this near the background is clear of rules, frames and text; a button's face shading a
// level a row stays within it for a few lines.
constexpr double clearTolerance = 0.12;
// Pixels looked at above a box, more than the patch reaches past it at any scale.
constexpr std::int64_t sideLook = 8;
// Lines of room looked for below a box, where a longer translation wraps, and beside it, where a
// one-line translation widens.
constexpr double belowLines = 3;
constexpr double besideLines = 12;
// A pixel this much of the way from the page to the ink is part of a stroke's smoothed edge.
constexpr double touched = 0.1;
// A run this share of the other way's run, or less, crosses a stroke.
constexpr double acrossShare = 0.5;
// Bold letters' strokes are at least this share of their line's height: regular ones of the common
// screen fonts measure 7 to 10 %, bold ones 11 to 25 %. At the smallest sizes a regular stroke smoothed
// over two pixels reaches 12 %, so a bold one is also at least this many pixels thick (a bold stroke
// is twice a regular one's single pixel there).
constexpr double boldShare = 0.104;
constexpr double boldStroke = 1.6;

RGBColor pixelColor(const SamplingBitmap& bitmap, std::int64_t x, std::int64_t y)
{
    const std::uint8_t* pixel = bitmap.bytes.data() + (y * bitmap.width + x) * 4;
    return {pixel[0] / 255.0, pixel[1] / 255.0, pixel[2] / 255.0};
}

RGBColor channelMedians(const std::vector<RGBColor>& colors)
{
    std::vector<double> reds, greens, blues;
    reds.reserve(colors.size());
    greens.reserve(colors.size());
    blues.reserve(colors.size());
    for (const RGBColor& color : colors) {
        reds.push_back(color.red);
        greens.push_back(color.green);
        blues.push_back(color.blue);
    }
    return {median(std::move(reds)), median(std::move(greens)), median(std::move(blues))};
}

double distance(const RGBColor& a, const RGBColor& b)
{
    return std::sqrt(std::pow(a.red - b.red, 2) + std::pow(a.green - b.green, 2) + std::pow(a.blue - b.blue, 2));
}

// How far, as a cosine, a pixel's way from the page may turn from the text's and still be of it.
constexpr double sameHue = 0.95;
// Groups of pixels whose mean ways from the page turn further apart than this are of two colours;
// nearer, they are one colour's pixels on either side of a step of the grouping.
constexpr double otherHue = 0.99;

using Way = std::array<double, 3>;

Way unit(const Way& way)
{
    const double length = std::sqrt(way[0] * way[0] + way[1] * way[1] + way[2] * way[2]);
    return length == 0 ? Way{} : Way{way[0] / length, way[1] / length, way[2] / length};
}

double cosine(const Way& a, const Way& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The way from the page to `color`, as a unit vector.
Way hueFrom(const RGBColor& background, const RGBColor& color)
{
    return unit({color.red - background.red, color.green - background.green, color.blue - background.blue});
}

// A hue is the text's only when some of its pixels reach this share of the farthest pixel's distance
// from the page: a patch behind some of the words (a selection) differs less from the page than the
// letters do.
constexpr double strongShare = 0.75;

// Keeps, in their order, the candidates of the text's colour. Candidates are grouped by their way
// from the page in steps of a quarter; of the groups that reach `strongShare`, the one with the most
// ink is the text's. Ink, not a count of the strongest pixels: a link's solid underline reaches its
// full colour in every pixel, while most pixels of body text are smoothed edges, so in a short
// paragraph a link nearly as far from the page would outnumber it. A candidate stays when its way
// turns less than `sameHue` from the text's mean way and no more than from another colour's: a dark
// link's purple lies within `sameHue` of the grey of body text, and being farther from the page, its
// pixels would take the text's place among the strongest.
template <typename Candidate> void keepCommonestHue(std::vector<Candidate>& candidates, const RGBColor& background)
{
    if (candidates.empty())
        return;
    const double farthest = std::ranges::max_element(candidates, {}, &Candidate::distance)->distance;
    struct Group
    {
        double peak = 0;
        double distances = 0;
        Way sum{};
    };
    std::map<std::array<int, 3>, Group> groups;
    for (const Candidate& candidate : candidates) {
        const Way hue = hueFrom(background, candidate.color);
        Group& group =
            groups[{int(std::lround(hue[0] * 4)), int(std::lround(hue[1] * 4)), int(std::lround(hue[2] * 4))}];
        group.peak = std::max(group.peak, candidate.distance);
        group.distances += candidate.distance;
        for (std::size_t i = 0; i < 3; ++i)
            group.sum[i] += hue[i];
    }
    // A pixel's ink is how far it goes towards its group's full colour: a smoothed edge counts for
    // the part of the pixel the stroke covers.
    const auto ink = [](const Group& group) { return group.distances / group.peak; };
    const Group* text = &groups.begin()->second;
    for (const auto& [key, group] : groups)
        if (group.peak >= strongShare * farthest && (text->peak < strongShare * farthest || ink(group) > ink(*text)))
            text = &group;
    const Way way = unit(text->sum);
    std::vector<Way> rivals;
    for (const auto& [key, group] : groups)
        if (const Way other = unit(group.sum); cosine(other, way) < otherHue)
            rivals.push_back(other);
    std::erase_if(candidates, [&](const Candidate& candidate) {
        const Way hue = hueFrom(background, candidate.color);
        const double near = cosine(hue, way);
        return near < sameHue
            || std::ranges::any_of(rivals, [&](const Way& rival) { return cosine(hue, rival) > near; });
    });
}

// A thin straight line running into a box through one of its sides: a frame's edge, a rule, a
// list's border. The recogniser's box reaches a few pixels past the letters, over such a line where
// it runs close beside them, and the translation painted over the box must stop short of it.
struct Crossing
{
    bool vertical = false;
    std::int64_t at = 0;   // its column (vertical) or row
    std::int64_t from = 0; // the part inside the box: rows (vertical) or columns from ..< to
    std::int64_t to = 0;
    bool fromStart = false; // it comes in through the top (vertical) or left side
};

// Pixels a line runs on outside the box, straight and of one colour, to count as one: more than a
// letter's stroke that happens to touch the box's edge.
std::int64_t crossingRun(double lineHeight)
{
    return std::max<std::int64_t>(4, std::int64_t(std::ceil(lineHeight / 2)));
}

// The lines that run into the box's pixels `b` from outside, each found where it enters.
std::vector<Crossing> crossings(const PixelBounds& b, const SamplingBitmap& bitmap, const RGBColor& background,
                                double lineHeight)
{
    constexpr std::int64_t thickest = 3;
    const std::int64_t run = crossingRun(lineHeight);
    // Lines through one side: `at(along, across)` reads the pixel `along` the line and `across` it;
    // outside the box a line runs from `outsideFirst` on in the direction of `step`, inside it from
    // `insideFirst` back towards `insideLast`.
    std::vector<Crossing> found;
    const auto look = [&](bool vertical, std::int64_t acrossFirst, std::int64_t acrossEnd, std::int64_t alongSize,
                          std::int64_t acrossSize, std::int64_t outsideFirst, int step, std::int64_t insideFirst,
                          std::int64_t insideLast) {
        const auto at = [&](std::int64_t along, std::int64_t across) {
            return vertical ? pixelColor(bitmap, across, along) : pixelColor(bitmap, along, across);
        };
        const std::int64_t outsideLast = outsideFirst + step * (run - 1);
        if (outsideLast < 0 || outsideLast >= alongSize)
            return;
        for (std::int64_t across = acrossFirst; across < acrossEnd; ++across) {
            const RGBColor colour = at(outsideFirst, across);
            if (distance(colour, background) <= clearTolerance)
                continue;
            bool straight = true;
            for (std::int64_t k = 0; k < run && straight; ++k)
                straight = distance(at(outsideFirst + step * k, across), colour) < patchTolerance;
            if (!straight)
                continue;
            const std::int64_t middle = outsideFirst + step * (run / 2);
            // Thin: a few pixels of its colour side by side where it runs outside (counted no further
            // than that, so a surface along the box is not walked across for every pixel).
            std::int64_t width = 1;
            for (std::int64_t d = across - 1;
                 width <= thickest && d >= 0 && distance(at(middle, d), colour) < patchTolerance; --d)
                ++width;
            for (std::int64_t d = across + 1;
                 width <= thickest && d < acrossSize && distance(at(middle, d), colour) < patchTolerance; ++d)
                ++width;
            if (width > thickest)
                continue;
            // How far it reaches into the box.
            std::int64_t inside = insideFirst;
            while ((step > 0 ? inside >= insideLast : inside <= insideLast)
                   && distance(at(inside, across), colour) < patchTolerance)
                inside -= step;
            if (inside == insideFirst)
                continue;
            const std::int64_t first = std::min(insideFirst, inside + step);
            const std::int64_t last = std::max(insideFirst, inside + step);
            found.push_back({vertical, across, first, last + 1, step < 0});
        }
    };
    // Vertical lines through the bottom and the top, horizontal ones through the right and the left.
    look(true, b.x0, b.x1, bitmap.height, bitmap.width, b.y1, 1, b.y1 - 1, b.y0);
    look(true, b.x0, b.x1, bitmap.height, bitmap.width, b.y0 - 1, -1, b.y0, b.y1 - 1);
    look(false, b.y0, b.y1, bitmap.width, bitmap.height, b.x1, 1, b.x1 - 1, b.x0);
    look(false, b.y0, b.y1, bitmap.width, bitmap.height, b.x0 - 1, -1, b.x0, b.x1 - 1);
    return found;
}

// The box cut to leave out every line running into it: each one is left out by moving the side that
// loses the least of the box, so a frame's edge just beside the letters takes a sliver, never a line
// of text. The box itself when nothing is left.
Rect withoutCrossings(const Rect& box, const std::vector<Crossing>& found)
{
    Rect inside = box;
    for (const Crossing& line : found) {
        const double at = double(line.at), from = double(line.from), to = double(line.to);
        // Lines across the box's width or height, and along what it still covers.
        const double acrossMin = line.vertical ? inside.minX() : inside.minY();
        const double acrossMax = line.vertical ? inside.maxX() : inside.maxY();
        const double alongMin = line.vertical ? inside.minY() : inside.minX();
        const double alongMax = line.vertical ? inside.maxY() : inside.maxX();
        if (at + 1 <= acrossMin || at >= acrossMax || to <= alongMin || from >= alongMax)
            continue;
        const double length = alongMax - alongMin;
        const double breadth = acrossMax - acrossMin;
        // Three ways to leave it out: past it on either side, or short of where it comes in.
        const double lowCost = (at + 1 - acrossMin) * length;
        const double highCost = (acrossMax - at) * length;
        const double endCost = (line.fromStart ? to - alongMin : alongMax - from) * breadth;
        double minX = inside.minX(), minY = inside.minY(), maxX = inside.maxX(), maxY = inside.maxY();
        double& low = line.vertical ? minX : minY;
        double& high = line.vertical ? maxX : maxY;
        double& start = line.vertical ? minY : minX;
        double& end = line.vertical ? maxY : maxX;
        if (lowCost <= highCost && lowCost <= endCost)
            low = at + 1;
        else if (highCost <= endCost)
            high = at;
        else if (line.fromStart)
            start = to;
        else
            end = from;
        if (maxX - minX < 1 || maxY - minY < 1)
            return box;
        inside = Rect(minX, minY, maxX - minX, maxY - minY);
    }
    return inside;
}

} // namespace

Rect lineBoxUnion(const QList<TextLine>& lines)
{
    Rect box = Rect::null();
    for (const TextLine& line : lines)
        box = box.united(line.boxInImagePixels);
    return box;
}

std::optional<SamplingBitmap> rgbaBitmap(const QImage& image)
{
    if (image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    // Every colour space Qt gives an image is an RGB one; an image without one (what X11 grabs give)
    // is drawn as sRGB, which is what its pixels are.
    const QColorSpace colorSpace = image.colorSpace().isValid() ? image.colorSpace() : QColorSpace(QColorSpace::SRgb);
    // Grabs arrive as 0xAARRGGBB words, blue first in memory on this machine: converting gives red,
    // green, blue, alpha in memory whatever the source layout.
    const QImage drawn = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (drawn.isNull())
        return std::nullopt;

    SamplingBitmap bitmap;
    bitmap.width = drawn.width();
    bitmap.height = drawn.height();
    bitmap.colorSpace = colorSpace;
    const std::size_t rowBytes = std::size_t(bitmap.width) * 4;
    bitmap.bytes.resize(rowBytes * std::size_t(bitmap.height));
    for (std::int64_t y = 0; y < bitmap.height; ++y)
        std::memcpy(bitmap.bytes.data() + std::size_t(y) * rowBytes, drawn.constScanLine(int(y)), rowBytes);
    return bitmap;
}

PixelBounds pixelBounds(const Rect& rect, std::int64_t width, std::int64_t height)
{
    // Paragraph rectangles are unions of line boxes and always finite; anything else holds no pixel
    // (converting an infinite edge to an integer would be undefined).
    if (!std::isfinite(rect.minX()) || !std::isfinite(rect.maxX()) || !std::isfinite(rect.minY())
        || !std::isfinite(rect.maxY()))
        return {};
    PixelBounds b;
    b.x0 = std::max<std::int64_t>(0, std::int64_t(std::floor(rect.minX())));
    b.y0 = std::max<std::int64_t>(0, std::int64_t(std::floor(rect.minY())));
    b.x1 = std::min<std::int64_t>(std::int64_t(std::ceil(rect.maxX())), width);
    b.y1 = std::min<std::int64_t>(std::int64_t(std::ceil(rect.maxY())), height);
    b.width = std::max<std::int64_t>(0, b.x1 - b.x0);
    b.height = std::max<std::int64_t>(0, b.y1 - b.y0);
    return b;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1)
        return values[middle];
    return (values[middle - 1] + values[middle]) / 2;
}

RGBColor sampleBackground(const Rect& rect, const SamplingBitmap& bitmap)
{
    const PixelBounds b = pixelBounds(rect, bitmap.width, bitmap.height);
    if (b.width < 1 || b.height < 1)
        return {1, 1, 1};
    const std::int64_t shorter = std::min(b.width, b.height);
    const std::int64_t ring = shorter < 2 ? 1 : std::min<std::int64_t>(shorter / 2, 3);

    std::vector<RGBColor> kept;
    for (std::int64_t y = b.y0; y < b.y1; ++y)
        for (std::int64_t x = b.x0; x < b.x1; ++x)
            if (x < b.x0 + ring || x >= b.x1 - ring || y < b.y0 + ring || y >= b.y1 - ring)
                kept.push_back(pixelColor(bitmap, x, y));
    return channelMedians(kept);
}

RGBColor sampleForeground(const Rect& rect, const SamplingBitmap& bitmap, const RGBColor& background)
{
    struct Candidate
    {
        double distance;
        std::size_t order; // visiting order, which breaks ties
        RGBColor color;
    };

    const PixelBounds b = pixelBounds(rect, bitmap.width, bitmap.height);
    std::vector<Candidate> kept;
    for (std::int64_t y = b.y0; y < b.y1; ++y) {
        for (std::int64_t x = b.x0; x < b.x1; ++x) {
            const RGBColor color = pixelColor(bitmap, x, y);
            const double d = distance(color, background);
            if (d >= foregroundDistance)
                kept.push_back({d, kept.size(), color});
        }
    }

    if (kept.empty()) {
        const double luminance = background.relativeLuminance();
        const double contrastWithWhite = 1.05 / (luminance + 0.05);
        const double contrastWithBlack = (luminance + 0.05) / 0.05;
        return contrastWithWhite <= contrastWithBlack ? RGBColor{0, 0, 0} : RGBColor{1, 1, 1};
    }

    // Only the pixels of the text's own hue: a spell checker's red underline lies farther from a
    // white page than dark grey letters do, and would otherwise give the whole paragraph its colour.
    // Every pixel of the letters, their smoothed edges too, lies on the way from the page to the
    // letters' colour.
    keepCommonestHue(kept, background);

    // The strongest 5 %: the same entries a stable sort by decreasing distance would put first, found
    // without sorting every pixel of a large paragraph. Their medians do not depend on their order.
    const std::size_t n = kept.size();
    const std::size_t k = n < 20 ? 1 : n / 20;
    const auto stronger = [](const Candidate& a, const Candidate& b) {
        return a.distance != b.distance ? a.distance > b.distance : a.order < b.order;
    };
    std::nth_element(kept.begin(), kept.begin() + std::ptrdiff_t(k - 1), kept.end(), stronger);
    std::vector<RGBColor> strongest;
    strongest.reserve(k);
    for (std::size_t i = 0; i < k; ++i)
        strongest.push_back(kept[i].color);
    return channelMedians(strongest);
}

std::optional<Patch> largestPatch(const Rect& rect, const SamplingBitmap& bitmap)
{
    const PixelBounds b = pixelBounds(rect, bitmap.width, bitmap.height);
    if (b.width < 1 || b.height < 1)
        return std::nullopt;
    // Letters are islands in what they sit on, so that is one connected region, however many
    // letters there are; each letter's strokes make small regions of their own. Pixels are numbered
    // row by row from the box's top-left corner; a box is at most a screen, so 32-bit numbers keep
    // the labels and the fill's stack small.
    const std::uint32_t width = std::uint32_t(b.width);
    const std::uint32_t count = width * std::uint32_t(b.height);
    const auto colorOf = [&](std::uint32_t i) { return pixelColor(bitmap, b.x0 + i % width, b.y0 + i / width); };
    std::vector<std::uint32_t> label(count, 0);
    std::uint32_t regions = 0, largest = 0, largestSize = 0;
    std::vector<std::uint32_t> pending;
    for (std::uint32_t start = 0; start < count; ++start) {
        if (label[start] != 0)
            continue;
        const std::uint32_t region = ++regions;
        const RGBColor seed = colorOf(start);
        std::uint32_t size = 0;
        label[start] = region;
        pending.assign(1, start);
        while (!pending.empty()) {
            const std::uint32_t i = pending.back();
            pending.pop_back();
            ++size;
            const std::uint32_t x = i % width;
            const auto visit = [&](std::uint32_t n) {
                if (label[n] == 0 && distance(colorOf(n), seed) < patchTolerance) {
                    label[n] = region;
                    pending.push_back(n);
                }
            };
            if (x > 0)
                visit(i - 1);
            if (x + 1 < width)
                visit(i + 1);
            if (i >= width)
                visit(i - width);
            if (i + width < count)
                visit(i + width);
        }
        if (size > largestSize) {
            largestSize = size;
            largest = region;
        }
    }
    // The region's median per channel, from counts of its byte values: a region may be most of a
    // screen, too many pixels to keep.
    std::array<std::array<std::uint32_t, 256>, 3> counts{};
    for (std::uint32_t i = 0; i < count; ++i) {
        if (label[i] != largest)
            continue;
        const std::uint8_t* pixel = bitmap.bytes.data() + ((b.y0 + i / width) * bitmap.width + b.x0 + i % width) * 4;
        for (std::size_t channel = 0; channel < 3; ++channel)
            ++counts[channel][pixel[channel]];
    }
    // The value at a rank (0-based) of the region's sorted values in one channel.
    const auto valueAt = [&](std::size_t channel, std::uint32_t rank) {
        std::uint32_t seen = 0;
        for (int value = 0; value < 256; ++value) {
            seen += counts[channel][std::size_t(value)];
            if (seen > rank)
                return value / 255.0;
        }
        return 1.0;
    };
    const auto channelMedian = [&](std::size_t channel) {
        const std::uint32_t middle = largestSize / 2;
        return largestSize % 2 == 1 ? valueAt(channel, middle)
                                    : (valueAt(channel, middle - 1) + valueAt(channel, middle)) / 2;
    };
    return Patch{{channelMedian(0), channelMedian(1), channelMedian(2)}, double(largestSize) / double(count)};
}

RGBColor textBackground(const Rect& box, const SamplingBitmap& bitmap)
{
    const Rect around(box.minX() - backgroundMargin, box.minY() - backgroundMargin, box.width() + 2 * backgroundMargin,
                      box.height() + 2 * backgroundMargin);
    const RGBColor ring = sampleBackground(around, bitmap);
    const std::optional<Patch> patch = largestPatch(box, bitmap);
    if (patch && patch->share >= patchShare && distance(patch->color, ring) >= foregroundDistance)
        return patch->color;
    return ring;
}

TextFitting::Clearance clearance(const Rect& box, const SamplingBitmap& bitmap, const RGBColor& background,
                                 double lineHeight)
{
    const PixelBounds whole = pixelBounds(box, bitmap.width, bitmap.height);
    if (whole.width < 1 || whole.height < 1)
        return {};
    // Beside the box without the lines running into it: a header's border along the box's top row
    // would otherwise stop every column beside it.
    const Rect inside = withoutCrossings(box, crossings(whole, bitmap, background, lineHeight));
    const PixelBounds b = pixelBounds(inside, bitmap.width, bitmap.height);
    const auto clear = [&](std::int64_t x, std::int64_t y) {
        return distance(pixelColor(bitmap, x, y), background) <= clearTolerance;
    };
    // Steps of `limit` at most from the box outward while the whole row or column is clear.
    const auto run = [&](std::int64_t limit, const auto& lineIsClear) {
        std::int64_t steps = 0;
        while (steps < limit && lineIsClear(steps))
            ++steps;
        return double(steps);
    };
    const auto rowClear = [&](std::int64_t y) {
        for (std::int64_t x = b.x0; x < b.x1; ++x)
            if (!clear(x, y))
                return false;
        return true;
    };
    const auto columnClear = [&](std::int64_t x) {
        for (std::int64_t y = b.y0; y < b.y1; ++y)
            if (!clear(x, y))
                return false;
        return true;
    };
    const auto lines = [&](double count) {
        return std::int64_t(std::ceil(std::max(double(sideLook), count * lineHeight)));
    };
    const std::int64_t below = lines(belowLines);
    const std::int64_t beside = lines(besideLines);
    TextFitting::Clearance room{
        run(std::min(beside, b.x0), [&](std::int64_t k) { return columnClear(b.x0 - 1 - k); }),
        run(std::min(sideLook, b.y0), [&](std::int64_t k) { return rowClear(b.y0 - 1 - k); }),
        run(std::min(beside, bitmap.width - b.x1), [&](std::int64_t k) { return columnClear(b.x1 + k); }),
        run(std::min(below, bitmap.height - b.y1), [&](std::int64_t k) { return rowClear(b.y1 + k); }),
    };
    // A side moved inside the box to leave out a line running into it is clear no further.
    if (inside.minX() > box.minX())
        room.left = box.minX() - inside.minX();
    if (inside.minY() > box.minY())
        room.top = box.minY() - inside.minY();
    if (inside.maxX() < box.maxX())
        room.right = inside.maxX() - box.maxX();
    if (inside.maxY() < box.maxY())
        room.bottom = inside.maxY() - box.maxY();
    return room;
}

double strokeWidth(const Rect& box, const SamplingBitmap& bitmap, const RGBColor& background,
                   const RGBColor& foreground)
{
    const PixelBounds b = pixelBounds(box, bitmap.width, bitmap.height);
    const std::array<double, 3> way{foreground.red - background.red, foreground.green - background.green,
                                    foreground.blue - background.blue};
    const double squared = way[0] * way[0] + way[1] * way[1] + way[2] * way[2];
    if (b.width < 1 || b.height < 1 || squared < foregroundDistance * foregroundDistance)
        return 0;
    // How much of each pixel the ink covers: smoothed edges lie on the way from the page to the ink.
    const auto width = std::size_t(b.width);
    std::vector<double> coverage(width * std::size_t(b.height));
    for (std::int64_t y = b.y0; y < b.y1; ++y)
        for (std::int64_t x = b.x0; x < b.x1; ++x) {
            const RGBColor c = pixelColor(bitmap, x, y);
            const double along = ((c.red - background.red) * way[0] + (c.green - background.green) * way[1]
                                  + (c.blue - background.blue) * way[2])
                / squared;
            coverage[std::size_t(y - b.y0) * width + std::size_t(x - b.x0)] = std::clamp(along, 0.0, 1.0);
        }
    // The ink along each pixel's row and along its column. Where one is much the shorter, it runs
    // across an upright or a level stroke, and is that stroke's thickness; where the two are alike,
    // the pixel lies on a slanting stroke (a "w", an "N") or a stroke's end, across which both runs
    // are longer than the stroke is thick.
    std::vector<double> alongRow(coverage.size()), alongColumn(coverage.size());
    const auto runs = [&](std::vector<double>& sums, std::size_t count, std::size_t length, auto index) {
        for (std::size_t line = 0; line < count; ++line) {
            std::size_t start = 0;
            while (start < length) {
                std::size_t end = start;
                double sum = 0;
                while (end < length && coverage[index(line, end)] > touched) {
                    sum += coverage[index(line, end)];
                    ++end;
                }
                for (std::size_t k = start; k < end; ++k)
                    sums[index(line, k)] = sum;
                start = end + 1;
            }
        }
    };
    const auto height = std::size_t(b.height);
    runs(alongRow, height, width, [&](std::size_t row, std::size_t column) { return row * width + column; });
    runs(alongColumn, width, height, [&](std::size_t column, std::size_t row) { return row * width + column; });
    std::vector<double> strokes;
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        const auto [thinner, thicker] = std::minmax(alongRow[i], alongColumn[i]);
        if (coverage[i] >= 0.5 && thinner <= acrossShare * thicker)
            strokes.push_back(thinner);
    }
    return median(std::move(strokes));
}

bool isBold(double strokeWidth, double lineHeight)
{
    return strokeWidth >= boldStroke && lineHeight > 0 && strokeWidth / lineHeight >= boldShare;
}

TextAlignmentHint alignmentHint(const QList<TextLine>& lines)
{
    if (lines.size() < 2)
        return TextAlignmentHint::leading;
    double heights = 0;
    double minMid = lines.first().boxInImagePixels.midX(), maxMid = minMid;
    double minLeft = lines.first().boxInImagePixels.minX(), maxLeft = minLeft;
    for (const TextLine& line : lines) {
        const Rect& box = line.boxInImagePixels;
        heights += box.height();
        minMid = std::min(minMid, box.midX());
        maxMid = std::max(maxMid, box.midX());
        minLeft = std::min(minLeft, box.minX());
        maxLeft = std::max(maxLeft, box.minX());
    }
    const double tolerance = std::max(2.0, 0.5 * (heights / double(lines.size())));
    return maxMid - minMid <= tolerance && maxLeft - minLeft > tolerance ? TextAlignmentHint::center
                                                                         : TextAlignmentHint::leading;
}

Sampled sample(const QList<TextBlock>& blocks, const QImage& image)
{
    Sampled result;
    if (blocks.isEmpty())
        return result;
    const std::optional<SamplingBitmap> bitmap = rgbaBitmap(image);
    for (const TextBlock& block : blocks) {
        Look look;
        look.alignment = alignmentHint(block.lines);
        if (bitmap) {
            const Rect box = lineBoxUnion(block.lines);
            look.background = textBackground(box, *bitmap);
            look.foreground = sampleForeground(box, *bitmap, look.background);
            const double lineHeight = TextBlock::medianLineHeight(block.lines);
            look.clearance = clearance(box, *bitmap, look.background, lineHeight);
            look.bold = isBold(strokeWidth(box, *bitmap, look.background, look.foreground), lineHeight);
        } else {
            look.background = {1, 1, 1};
            look.foreground = {0, 0, 0};
        }
        result.looks.push_back(look);
    }
    if (bitmap)
        result.colorSpace = bitmap->colorSpace;
    return result;
}

QCoro::Task<Sampled> sampleOffMain(QList<TextBlock> blocks, QImage image, QThreadPool* pool)
{
    co_return co_await platform::runOffMain(
        [blocks = std::move(blocks), image = std::move(image)] { return sample(blocks, image); }, pool);
}

bool isMostlyBlack(std::span<const std::uint8_t> pixels, std::int64_t width, std::int64_t height, int threshold,
                   std::int64_t steps, double fraction)
{
    if (width < 1 || height < 1 || steps < 1 || pixels.size() < std::size_t(width * height * 4))
        return false;
    const std::int64_t stepX = std::max<std::int64_t>(1, width / steps);
    const std::int64_t stepY = std::max<std::int64_t>(1, height / steps);
    std::int64_t sampled = 0;
    std::int64_t dark = 0;
    for (std::int64_t y = stepY / 2; y < height; y += stepY) {
        for (std::int64_t x = stepX / 2; x < width; x += stepX) {
            const std::uint8_t* pixel = pixels.data() + (y * width + x) * 4;
            ++sampled;
            if (pixel[0] <= threshold && pixel[1] <= threshold && pixel[2] <= threshold)
                ++dark;
        }
    }
    if (sampled == 0)
        return false;
    return double(dark) / double(sampled) >= fraction;
}

} // namespace korvane::BlockLooks
