#pragma once

// The engine's box of a word holds more than the word's glyphs on a widget: a table heading's cell
// borders, a tab's sides, a button's frame, and for letters its network could not match to ink,
// the whole height of the line. Measured from such a box, a line's font comes out about twice its
// size (and its translation is painted so), and tabs side by side read as the words of one line.
// On a screen those lines are exact: one colour, unlike the surface, a pixel or two thick and
// longer than the glyphs are tall. Without them, a word's box is its glyphs' own.

#include <QImage>
#include <QRect>

namespace korvane::platform {

// The glyphs' ink in `box` of `image` (Format_RGB888): what differs from the box's commonest colour,
// without the upright lines that run on above and below it, and only the band of rows the glyphs
// stand in (with their accents and dots), not what blank rows part from it. `box` itself where
// nothing sensible is left.
QRect glyphBox(const QImage& image, const QRect& box);

} // namespace korvane::platform
