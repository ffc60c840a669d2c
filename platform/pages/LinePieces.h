#pragma once

// Where a line of recognised words falls apart into separate pieces of text: menu items, table
// cells, columns set side by side. A gap much wider than a word space is not enough on its own:
// justified lines and sentences followed by two spaces have such gaps inside running text, and a
// piece cut out of a paragraph would be translated and painted on its own, over the paragraph's
// translation. Inside a block of lines, a gap separates pieces only where the lines around it agree.

#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

namespace korvane::platform {

// One of a word's glyphs, as the engine placed it.
struct Glyph
{
    qsizetype end = 0; // characters of the word's text up to its end
    int centre = 0;    // its middle column, in pixels
};

struct ReadWord
{
    QString text;
    QRect box;                      // its ink, in pixels
    float confidence = 0;           // 0 … 1
    std::vector<Glyph> glyphs = {}; // left to right
};

struct ReadLine
{
    std::vector<ReadWord> words; // left to right
    double fontSize = 0;         // in pixels
};

// For each of `lines` (one block of text, in any order), the indices of the words that begin a new
// piece, ascending (never 0). A gap separates pieces when it is wider than the font's size and is
// neither a sentence's end followed by two spaces nor, on a line of a paragraph, a justified
// line's widened word space (no more than about twice the line's narrowest gap). On a line right
// above or below another, it must also leave a channel that those neighbours keep blank: each of
// them is cut there too or lies wholly to one side of it, and at least one is cut there or
// continues on its right (the next cell, a hanging indent). A line without such neighbours (a row
// of buttons) is cut at every such gap; one that looks like a menu bar (three or more items of a
// word or two, no sentence punctuation, set clearly further apart than a word space) is cut between
// its items even where they are closer than the font's size.
//
// With `image` (RGB888, the lines' pixels) the page's structure counts too: lines parted by a rule
// or a frame are no neighbours, and a line is cut wherever a rule or a frame's side stands in a gap,
// or a channel runs blank down three rows or more with each row's gap there clearly wider than its
// word spaces (a list's columns).
std::vector<std::vector<std::size_t>> pieceBreaks(const std::vector<ReadLine>& lines, const QImage& image = {});

// A word on its row: its box, its line and its place in that line.
struct RowWord
{
    QRect box;
    std::size_t line = 0;
    std::size_t word = 0;
};

// Lines side by side (sharing over half the lower one's height with the row's first line), their
// words left to right, with the row's ink and its largest font.
struct WordRow
{
    std::vector<RowWord> words;
    QRect ink;
    double fontSize = 0;
};

// The rows `lines` stand on, top to bottom.
std::vector<WordRow> wordRowsOf(const std::vector<ReadLine>& lines);

// A table header's or a status bar's separator read as a sign of its own: "|", "_|", "│".
bool isBarSign(const QString& word);

} // namespace korvane::platform
