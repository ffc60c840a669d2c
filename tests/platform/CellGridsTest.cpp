/*
 * Checks which lines of positioned words cellBreaks splits into grid cells. Two helpers lay text
 * out as pixel rectangles, one centring words in fixed-width cells and the other placing
 * characters on a terminal's raster, and the test compares the breaks found with those expected
 * for each line. Only the centred layout may be split; the terminal layouts look like tables but
 * must stay whole.
 */
#include "platform/pages/CellGrids.h"

#include <gtest/gtest.h>

#include <string>

using namespace korvane::platform;
using namespace Qt::StringLiterals;

namespace {

// Letters and digits 7 px wide, a font of about 12 px, rows 17 px apart.
constexpr int letter = 7;
constexpr double fontSize = 12;

ReadWord wordAt(const QString& text, int left, int row)
{
    return {text, QRect(left, row * 17 + 3, int(text.size()) * letter, 10), 0.9f};
}

// Each row's words centred in cells `cell` pixels wide; an empty word leaves its cell empty.
std::vector<ReadLine> centredCells(const std::vector<std::vector<QString>>& rows, int cell)
{
    std::vector<ReadLine> lines;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        ReadLine line{.words = {}, .fontSize = fontSize};
        for (std::size_t column = 0; column < rows[row].size(); ++column) {
            const QString& text = rows[row][column];
            // An empty text adds no word but still uses up its column, so later words keep their
            // place. With 18 px cells, "10" in column 4 starts at 72 + (18 - 14) / 2 = 74.
            if (!text.isEmpty())
                line.words.push_back(
                    wordAt(text, int(column) * cell + (cell - int(text.size()) * letter) / 2, int(row)));
        }
        lines.push_back(line);
    }
    return lines;
}

// Rows as a terminal sets them, a character to a cell.
std::vector<ReadLine> terminal(const std::vector<std::string>& rows)
{
    std::vector<ReadLine> lines;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        ReadLine line{.words = {}, .fontSize = fontSize};
        const QStringList words = QString::fromStdString(rows[row]).split(u' ', Qt::SkipEmptyParts);
        qsizetype from = 0;
        for (const QString& text : words) {
            const qsizetype at = QString::fromStdString(rows[row]).indexOf(text, from);
            line.words.push_back(wordAt(text, int(at) * letter, int(row)));
            // Searching on from the end of the last word finds repeats at their own place: the
            // first "root" of a listing is at character 13, the second at 18, not 13 again.
            from = at + text.size();
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(CellGrids, OnlyCellsCentredInColumnsArePartedAsAGrid)
{
    const struct
    {
        const char* name;
        std::vector<ReadLine> lines;
        // For each line, the indexes of the words that start a new cell. They count words, not
        // columns: the month's first row skips two columns, yet its five words break at 1 to 4.
        std::vector<std::vector<std::size_t>> breaks;
    } cases[] = {
        {"a month's days, each centred in its weekday's column, a few pixels apart",
         centredCells({{u""_s, u""_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s},
                       {u"6"_s, u"7"_s, u"8"_s, u"9"_s, u"10"_s, u"11"_s, u"12"_s},
                       {u"13"_s, u"14"_s, u"15"_s, u"16"_s, u"17"_s, u"18"_s, u"19"_s},
                       {u"27"_s, u"28"_s, u"29"_s, u"30"_s, u"31"_s}},
                      18),
         {{1, 2, 3, 4}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4}}},
        {"a terminal's listing, whose columns of one width line up at their middles too",
         terminal({"-rw-r--r-- 1 root root 13191 Nov 13  2003 README.gz",
                   "-rw-r--r-- 1 root root 43356 Feb 12  2023 ctlseq.gz",
                   "-rw-r--r-- 1 root root 40349 Feb 17  2023 termcap.z",
                   "-rw-r--r-- 1 root root 14475 Feb 17  2023 xterm.faq"}),
         {{}, {}, {}, {}}},
        {"a list of names of all widths, set left",
         terminal({"Backup   Copy    2", "Cleanup  Remove  350", "Update   Install 120", "Index    Rebuild 40"}),
         {{}, {}, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cellBreaks(c.lines), c.breaks);
    }
}
