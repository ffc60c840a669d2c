#pragma once

#include "geometry/Geometry.h"
#include "geometry/SelectionResult.h"
#include "reading/TextBlock.h"

#include <QImage>
#include <QList>
#include <QRect>

// A window picked while other windows cover part of it is read as it shows: the covered parts of
// its capture are painted over before recognition, so that nothing of the windows in front is read
// or merged with its own text.
namespace korvane::CoveredParts {

// The parts of an image of `selection` (of `imageSize` pixels) that `covered` (global points)
// hides, in the image's pixels: rounded outwards to whole pixels and kept inside the image; the
// ones without area are left out.
QList<QRect> imageRects(const SelectionResult& selection, QSize imageSize, const QList<Rect>& covered);

// The same parts in display-local points, within the selected region.
QList<Rect> localRects(const SelectionResult& selection, const QList<Rect>& covered);

// Whether the recognised line whose box is `lineBox` (image pixels) may run on under one of `hidden`
// (the image's pixels, as imageRects gives them): it comes within about a word space of one beside
// it or a quarter of its height of one above or below, or within a painted patch's reach. The
// recogniser reads what shows of such a line as a whole one ("ingement bajo nputer").
bool cutsLine(const QList<QRect>& hidden, const Rect& lineBox, double pixelsPerPoint);

// `blocks` with every paragraph whose painted patch would reach into one of `hidden` split before
// each line that takes it there: a paragraph running round a window in front is painted in parts.
QList<TextBlock> keptClear(const QList<TextBlock>& blocks, const QList<QRect>& hidden, double pixelsPerPoint);

// `rects` grown by `by` on every side: what no painted patch's rectangle may enter for its
// background to stay off them.
QList<Rect> grown(const QList<Rect>& rects, double by);

// `image` with `rects` (its pixels) filled with the colour most of the rest of it shows (its
// background, as a rule), or white when nothing else shows.
QImage paintedOver(QImage image, const QList<QRect>& rects);

} // namespace korvane::CoveredParts
