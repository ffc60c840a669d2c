#pragma once

#include "geometry/Geometry.h"
#include "reading/RGBColor.h"
#include "reading/StyledBlock.h"
#include "reading/TextMeasuringService.h"
#include "reading/TranslatedBlock.h"

#include <QList>
#include <QString>

#include <optional>

// Fits each translation over its original paragraph: a font size from the recognised line height
// (shared by paragraphs of similar height); a one-line paragraph widened into free space beside it,
// else the text wrapped at its words within the paragraph's width, the rectangle grown down into the
// clear background below it; only what still does not fit is shrunk, in half-point steps (trying both
// again at each step) down to the minimum; a one-line label comes down a little further on one line,
// and only then are words broken, the rectangle grown into the free space below. Nothing is painted
// over a frame's edge the recognised box reaches over.
namespace korvane::TextFitting {

inline constexpr double sizeFactor = 0.78; // font size per point of recognised line height
inline constexpr double sizeStep = 0.5;    // sizes are multiples of it
inline constexpr double minimumSize = 9;
inline constexpr double singleLineAllowance = 1.5; // a one-line text may be this much taller than its paragraph
inline constexpr double gap = 6;                   // kept free beside a widened line
inline constexpr double edgeTolerance = 0.5;       // a neighbour may reach this far over an edge
// A one-line label too long for its room at the minimum size comes down to this size on one line
// before a word of it is broken.
inline constexpr double smallestLabelSize = 7;

// How far a paragraph's background runs on past each side of its box, in image pixels, before a
// rule, a frame, another surface or other text; negative where a frame's edge runs into the box, by
// how far the side must move in to leave it out.
struct Clearance
{
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    friend bool operator==(const Clearance&, const Clearance&) = default;
};

// What a paragraph looks like in the capture: the colours and alignment to paint it with, and the
// clear background around it (none when the capture was not sampled).
struct Look
{
    RGBColor background;
    RGBColor foreground;
    TextAlignmentHint alignment = TextAlignmentHint::leading;
    std::optional<Clearance> clearance = std::nullopt;
    // The letters' strokes are bold.
    bool bold = false;
};

// Line heights within this ratio of each other are taken for one size of text: a line's box is as
// tall as its letters reach (a line without descenders is lower), and a capture read at a reduced
// size comes back a pixel taller or lower.
inline constexpr double similarHeights = 1.25;
// Lines with descenders span their font's whole height: theirs differ only by the pixel a capture
// read at a reduced size adds or takes.
inline constexpr double sameFullHeights = 1.12;

// 78 % of the paragraph's median line height in points, rounded down to a half point, at least 9.
double startingSize(const TextBlock& block, double scale);
// The starting size of each paragraph, one size for painted paragraphs of similar line height (those
// with descenders held to `sameFullHeights`, a heading apart from its text): 78 % of the median
// height of all their lines that have descenders, else of all their lines. So the short last line of a paragraph, a row of
// labels and lines that repeat one another are painted alike; a paragraph kept as it is keeps its
// own size and takes no part.
QList<double> startingSizes(const QList<TranslatedBlock>& blocks, double scale);

// The rectangle a one-line translation needs when widened sideways into free space within `bounds`;
// `rect`'s width when it already fits; none when the text is too tall or there is no room. A leading
// line blocked on the right is moved left into free space rather than refused. A line taller than
// `rect` (by up to half its height) gets its height, about `rect`'s middle.
std::optional<Rect> widenedSingleLineRect(const QString& text, TextAlignmentHint alignment, const QList<Rect>& others,
                                          const Rect& rect, double fontSize, const Rect& bounds,
                                          const TextMeasuringService& measurer);

// One entry per paragraph, in order: none for a paragraph kept as recognised (it is not painted
// over). `rects` (display-local points) and `looks` are index-aligned with `blocks`; `bounds` is the
// selected region in the same space; `scale` is image pixels per point. `keepClear` (same space)
// holds parts of the region no translation may grow into, as if they were other paragraphs.
QList<std::optional<StyledBlock>> styledBlocks(const QList<TranslatedBlock>& blocks, const QList<Rect>& rects,
                                               const QList<Look>& looks, const Rect& bounds, double scale,
                                               const TextMeasuringService& measurer, const QList<Rect>& keepClear = {});

} // namespace korvane::TextFitting
