#pragma once

#include "capture/TextFitting.h"
#include "geometry/Geometry.h"
#include "reading/RGBColor.h"
#include "reading/StyledBlock.h"
#include "reading/TextBlock.h"
#include "reading/TextLine.h"

#include <QColorSpace>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QThreadPool>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The looks of a run's paragraphs (background, text colour, weight, alignment) sampled from its capture,
// and the test for a capture that came out black. Pure computation on values, so that it can run
// off the main thread.
namespace korvane::BlockLooks {

// One paragraph's colours and alignment as sampled from the capture.
using Look = TextFitting::Look;

// An image drawn for sampling: rows from the top, exactly width × 4 bytes each, red, green, blue,
// alpha (premultiplied) per pixel.
struct SamplingBitmap
{
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> bytes;
    QColorSpace colorSpace;
};

// A pixel rectangle cut to a bitmap: columns x0 ..< x1, rows y0 ..< y1.
struct PixelBounds
{
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const PixelBounds&, const PixelBounds&) = default;
};

// The looks of a run's paragraphs, and the colour space their colours are in (none when no bitmap
// could be drawn).
struct Sampled
{
    QList<Look> looks;
    std::optional<QColorSpace> colorSpace;
};

// The largest connected region of one colour inside a rectangle: its per-channel median colour and
// the share of the rectangle's pixels it covers.
struct Patch
{
    RGBColor color;
    double share = 0;
};

// Paragraph looks, computed on `pool` from values only: one look per block and the bitmap's colour
// space. No blocks: no looks and no bitmap.
QCoro::Task<Sampled> sampleOffMain(QList<TextBlock> blocks, QImage image,
                                   QThreadPool* pool = QThreadPool::globalInstance());
// The same, on the calling thread.
Sampled sample(const QList<TextBlock>& blocks, const QImage& image);

// Whether at least `fraction` of a grid of pixels (one in the middle of each of about `steps` ×
// `steps` cells) has red, green and blue each at most `threshold`.
bool isMostlyBlack(std::span<const std::uint8_t> pixels, std::int64_t width, std::int64_t height, int threshold,
                   std::int64_t steps, double fraction);

// The image drawn as a sampling bitmap, in its own RGB colour space or else sRGB; none for an empty
// image or one that cannot be drawn.
std::optional<SamplingBitmap> rgbaBitmap(const QImage& image);
PixelBounds pixelBounds(const Rect& rect, std::int64_t width, std::int64_t height);
// 0 for no values; the mean of the middle two for an even count.
double median(std::vector<double> values);
// Per-channel median of a ring 1 to 3 pixels deep along the rectangle's border; white when the
// rectangle holds no pixel.
RGBColor sampleBackground(const Rect& rect, const SamplingBitmap& bitmap);
// Per-channel median of the 5 % of pixels that differ most from the background (at least 0.25
// apart); black or white by contrast when none differs enough.
RGBColor sampleForeground(const Rect& rect, const SamplingBitmap& bitmap, const RGBColor& background);
// None when the rectangle holds no pixel.
std::optional<Patch> largestPatch(const Rect& rect, const SamplingBitmap& bitmap);
// What the text in the box sits on: the ring around the box, or, when the box is mostly one region
// of another colour (selected text, a button), that region's colour.
RGBColor textBackground(const Rect& box, const SamplingBitmap& bitmap);
// How far `background` runs on clear past each side of `box` (image pixels): a few pixels above,
// where the patch painted over the box reaches, below as far as a longer translation may wrap
// (about three lines of `lineHeight`), and beside it as far as a one-line one may widen (twelve). A row or column counts while each of its
// pixels beside the box is near the background; the bitmap's edge ends it. A side over which a thin
// straight line (a frame's edge, a rule) runs into the box gets how far in it must move to leave the
// line out, as a negative clearance: the side that loses the least of the box.
TextFitting::Clearance clearance(const Rect& box, const SamplingBitmap& bitmap, const RGBColor& background,
                                 double lineHeight);
// The usual thickness of the strokes of `foreground` letters on `background` in the box, in pixels; 0
// when the box holds no ink.
double strokeWidth(const Rect& box, const SamplingBitmap& bitmap, const RGBColor& background,
                   const RGBColor& foreground);
// Whether strokes `strokeWidth` thick (pixels) are of a bold font on lines `lineHeight` high.
bool isBold(double strokeWidth, double lineHeight);
// Centred when the lines share a centre but not a left edge.
TextAlignmentHint alignmentHint(const QList<TextLine>& lines);
// The union of the lines' boxes, in image pixels.
Rect lineBoxUnion(const QList<TextLine>& lines);

} // namespace korvane::BlockLooks
