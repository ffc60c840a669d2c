#pragma once

#include "geometry/Geometry.h"
#include "geometry/SelectionResult.h"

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

// `image` with `rects` (its pixels) filled with the colour most of the rest of it shows (its
// background, as a rule), or white when nothing else shows.
QImage paintedOver(QImage image, const QList<QRect>& rects);

} // namespace korvane::CoveredParts
