#pragma once

// Cutting a screen image into tiles that can be read independently and in parallel: pieces of text
// separated by blank columns or rows wider than the text around them, large blocks cut further
// between their lines. Tiles never share ink, and each keeps a margin of its own background.

#include <QImage>
#include <QRect>

#include <vector>

namespace korvane::platform {

struct TextTile
{
    QRect rect;    // in image pixels
    int lines = 0; // text rows found inside (a rough measure of the work)
    // The ink of each of those rows, in image pixels, top to bottom: each should come back as a
    // line of text, or else be said to be unread.
    std::vector<QRect> rows;
};

// Tiles in reading order (top to bottom, then left to right within a band). `targetTiles` is how
// many pieces the caller could read at once: big blocks are cut between lines until there are
// about twice that many, never below a few lines per tile. An image without ink gives no tiles.
std::vector<TextTile> textTiles(const QImage& image, int targetTiles);

// The pieces of ink in `area` of `image` that blank columns at least `gap` wide part, each as the
// bounds of its ink, left to right.
std::vector<QRect> inkPieces(const QImage& image, const QRect& area, int gap);

} // namespace korvane::platform
