#pragma once

// A selection whose top or bottom edge runs through a line of text keeps only the upper or lower
// half of its letters, which the engine reads as confident nonsense ("Maet wieitnre eama"). Such a
// line is told by its ink: its strokes cross the edge row as densely as they fill the line's
// busiest row, where a whole line touches the edge at most with the tops of its tall letters or the
// tails of its descenders.

#include <QImage>
#include <QRect>

namespace korvane::platform {

enum class CutEdge { none, top, bottom };

// Which edge of `image` (RGB888), if any, cuts through the line whose ink is `ink` (image pixels).
CutEdge cutEdge(const QImage& image, const QRect& ink);

} // namespace korvane::platform
