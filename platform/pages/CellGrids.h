#pragma once

// A calendar's weekdays and days, a keypad's keys: cells of a word each, centred in columns, with
// gaps between them no wider than a word space (and on a calendar's heading, narrower than the
// engine takes a space to be: "SunMon"). Neither the gaps nor channels blank down the rows tell the
// cells apart there, as a centred column's cells are of different widths; the columns their
// centres line up in do.

#include "platform/pages/LinePieces.h"

#include <QImage>

#include <vector>

namespace korvane::platform {

// Splits the words of `lines` (one page's, in any order) that the engine read as one across the gap
// between two columns of a grid into the cells they are, at blank columns of `image` (RGB888)
// between their glyphs, each part's box the ink of its own. A word is split only where the grid's
// other rows set its parts each in a column of their own, beside the rest of its row's cells.
void splitAcrossColumns(std::vector<ReadLine>& lines, const QImage& image = {});

// For each of `lines`, the indices of its words that begin a new cell of a grid, ascending (never
// 0): where three rows or more, one right under the other, hold words each centred in a column of
// its own, the same columns down the rows, and words of different widths share most of those
// columns (a listing's words of one width line up whether set left, right or centred).
std::vector<std::vector<std::size_t>> cellBreaks(const std::vector<ReadLine>& lines);

// For each of `lines`, whether it stands in such a row of a grid: a cell on its own, beside cells
// of other lines, or cells that cellBreaks() parts.
std::vector<char> inRowsOfCells(const std::vector<ReadLine>& lines);

} // namespace korvane::platform
