#pragma once

// Underlined words, as manual pages and links show them. The engine takes an underline for part of
// the letters above it: their baseline comes out at the underline, their boxes run through it to
// what it touches, and letters standing on it are misread ("C" as "€"). The line's size, and so the
// size its translation is painted at, is then measured too large. Read without its underlines, the
// text reads as the text around it.

#include <QImage>

namespace korvane::platform {

// `image` with each underline painted in the colour under it: a bar of one colour two or more
// letters long and at most three pixels thick, on a clear row, with letters right above it.
// Descenders that cross it are kept. An image without underlines comes back uncopied. Gives
// Format_RGB888.
QImage withoutUnderlines(QImage image);

} // namespace korvane::platform
