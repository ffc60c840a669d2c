/*
 * Checks where `pieceBreaks` cuts a line of recognised words into separate pieces, such as menu
 * entries, table cells or columns. Its result has one list for each line, holding the indices of
 * the words that start a new piece; an empty list leaves the line whole. The helpers compute the
 * word boxes from character counts or x positions, so every gap is known to the pixel. The cases
 * then vary what speaks for or against a cut: the width of a gap, the lines around it, the words
 * themselves and, where an image is passed too, the rules drawn between them.
 */
#include "platform/pages/LinePieces.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <string>

using namespace korvane::platform;
using namespace Qt::StringLiterals;

namespace {

// Lines as a terminal sets them: every character 8 px wide (a font of about 13 px), rows 16 px apart.
constexpr int cell = 8;
// Takes a character as 0.6 of the font size wide, so 8 px give a font of about 13.3 px.
constexpr double fontSize = cell / 0.6;

// Each string becomes one line and each run of characters other than spaces one word, so the
// spaces typed in a case set its gaps. An empty string still gives a line, without words, and
// takes up its 16 px of height.
std::vector<ReadLine> terminal(const std::vector<std::string>& rows)
{
    std::vector<ReadLine> lines;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        ReadLine line{.words = {}, .fontSize = fontSize};
        const QString text = QString::fromStdString(rows[row]);
        for (qsizetype column = 0; column < text.size();) {
            if (text[column] == u' ') {
                ++column;
                continue;
            }
            qsizetype end = column;
            while (end < text.size() && text[end] != u' ')
                ++end;
            // The box is 1 px narrower than its cells on both sides, so n spaces leave 8n + 2 px
            // of blank: 10 px for one space, below the font size, and 18 px for two, above it.
            // Width alone therefore can't tell a column from a justified line. Boxes are 11 px
            // high, which leaves 5 px between rows.
            line.words.push_back({text.mid(column, end - column),
                                  QRect(int(column) * cell + 1, int(row) * 16 + 3, int(end - column) * cell - 2, 11),
                                  0.9f});
            column = end;
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(LinePieces, AGapSplitsALineOnlyWhereTheLinesAroundItAgree)
{
    const struct
    {
        const char* name;
        std::vector<std::string> rows;
        // In the two-column case "the left column" is words 0 to 2, so the right column starts at
        // word 3. The third row has only "and ends" on the left and expects 2. All three
        // right-hand parts start at character 20.
        std::vector<std::vector<std::size_t>> breaks;
    } cases[] = {
        {"a menu bar, alone on its row", {"File  Edit  View  Help"}, {{1, 2, 3}}},
        {"a justified paragraph",
         {"The  harbour town wakes slowly in  winter, and the", "boats stay  tied to the  quay until the fog  lifts,",
          "long before the first bus."},
         {{}, {}, {}}},
        {"two spaces after a sentence, inside a paragraph",
         {"It rained all night.  The streets were still wet", "at noon.  Nobody went out.  The shops stayed shut",
          "until the evening."},
         {{}, {}, {}}},
        {"two spaces after a sentence, alone", {"Saved.  Press q to quit."}, {{}}},
        {"single words a space apart, alone", {"ls src tests build docs"}, {{}}},
        {"two columns side by side",
         {"the left column     and the right one", "goes on here        which goes on too",
          "and ends            and ends as well"},
         {{3}, {3}, {2}}},
        {"a table whose first cells differ in width",
         {"Name          Value", "Description   A longer value", "Id            7"},
         {{1}, {1}, {1}}},
        {"a justified line alone: cut after the option only",
         {"-c        If  the  -c  option  is  present,  then  commands  are  read"},
         {{1}}},
        {"an option with its description hanging beside it",
         {"-c        If the option is present, commands", "          are read from the first argument."},
         {{1}, {}}},
        {"wide gaps that line up by chance, crossed by the next line",
         {"the old stone    had to be", "brought by sea    and the", "weather rarely allowed the barge"},
         {{}, {}, {}}},
        {"a line whose wide gap the line below crosses",
         {"first cell        second cell", "one long line that runs right across it"},
         {{}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pieceBreaks(terminal(c.rows)), c.breaks);
    }
}

TEST(LinePieces, ParagraphsApartAreNotNeighbours)
{
    // A blank line between them: the row of buttons under a paragraph is still cut into buttons.
    auto lines = terminal({"one line of prose that runs across the whole width", "", "Cancel    Apply    OK"});
    // Without the empty line the two others are neighbours in the list, but their boxes keep their
    // places: the first ends at y 14 and the buttons start at 35. That is 21 px of blank instead
    // of the usual 5, so nearness has to come from the boxes and not from the list.
    lines.erase(lines.begin() + 1);
    EXPECT_EQ(pieceBreaks(lines), (std::vector<std::vector<std::size_t>>{{}, {1, 2}}));
}

TEST(LinePieces, AMenuBarAloneIsCutBetweenItsEntriesEvenWhenTheyAreCloserThanAFontSize)
{
    // Proportional text of about 14.7 px: letters about 6 px wide, a word space about 4 px of blank.
    const auto line = [](const std::vector<std::pair<QString, int>>& words, int gap, int space) {
        ReadLine read{.words = {}, .fontSize = 14.7};
        int x = 10;
        for (const auto& [text, spaceBefore] : words) {
            // The number beside a word tells what comes before it: 1 a word space, 0 a gap between
            // entries, or nothing for the first word. With a gap of 13 and a space of 4, File, Go,
            // To and Help start at 10, 47, 63 and 88.
            x += spaceBefore ? space : (read.words.empty() ? 0 : gap);
            const int width = int(text.size()) * 6;
            read.words.push_back({text, QRect(x, 29, width, 11), 0.9f});
            x += width;
        }
        return read;
    };
    // From the third case on, each line has one feature that speaks against a menu bar: too few
    // entries, an entry that is too long, a full stop, or word spaces of 9 px beside gaps of 13.
    // The line then stays whole, since 13 px is less than the font size.
    const struct
    {
        const char* name;
        ReadLine line;
        std::vector<std::size_t> breaks;
    } cases[] = {
        {"entries 13 px apart",
         line({{u"File"_s, 0}, {u"Edit"_s, 0}, {u"View"_s, 0}, {u"Help"_s, 0}}, 13, 4),
         {1, 2, 3}},
        {"an entry of two words", line({{u"File"_s, 0}, {u"Go"_s, 0}, {u"To"_s, 1}, {u"Help"_s, 0}}, 13, 4), {1, 3}},
        {"only two entries: as any line alone", line({{u"Cancel"_s, 0}, {u"Apply"_s, 0}}, 13, 4), {}},
        {"an item of three words",
         line({{u"File"_s, 0}, {u"Save"_s, 0}, {u"it"_s, 1}, {u"now"_s, 1}, {u"Help"_s, 0}}, 13, 4),
         {}},
        {"sentence punctuation", line({{u"Saved."_s, 0}, {u"Edit"_s, 0}, {u"View"_s, 0}}, 13, 4), {}},
        {"word spaces nearly as wide as the gaps",
         line({{u"File"_s, 0}, {u"Go"_s, 0}, {u"To"_s, 1}, {u"Help"_s, 0}}, 13, 9),
         {}},
    };
    // One line goes in, so `front()` is the whole result, and no neighbour can speak for or
    // against a cut.
    for (const auto& c : cases)
        EXPECT_EQ(pieceBreaks({c.line}).front(), c.breaks) << c.name;
}

namespace {

// A row of proportional text of about 14.7 px, letters 6 px wide and word spaces 4 px: each cell
// starts at its x, its words a space apart.
ReadLine row(const std::vector<std::pair<int, QString>>& cells, int y)
{
    ReadLine read{.words = {}, .fontSize = 14.7};
    for (const auto& [x, text] : cells) {
        // A cell starts at its own x wherever the one before it ended, so the blank between cells
        // depends on the text: "Backup" at 10 ends at 46, 12 px before a cell at 58, and "Cleanup"
        // ends at 52, 6 px before it.
        int at = x;
        for (const QString& word : text.split(u' ')) {
            const int width = int(word.size()) * 6;
            read.words.push_back({word, QRect(at, y, width, 11), 0.9f});
            at += width + 4;
        }
    }
    return read;
}

std::vector<ReadLine> rows(const std::vector<std::vector<std::pair<int, QString>>>& cells)
{
    std::vector<ReadLine> lines;
    lines.reserve(cells.size());
    // Rows start 23 px apart and are 11 px high, which leaves 12 px of blank between them.
    for (std::size_t r = 0; r < cells.size(); ++r)
        lines.push_back(row(cells[r], 10 + int(r) * 23));
    return lines;
}

} // namespace

TEST(LinePieces, AChannelBlankDownThreeRowsPartsColumnsNarrowerThanAFontSize)
{
    const struct
    {
        const char* name;
        std::vector<ReadLine> lines;
        // In the first case "Copy the home folder" is words 1 to 4, so "2 GB" starts at word 5;
        // the other rows have three words there and expect 4. Bullets and step numbers also have a
        // blank channel beside them on three rows, yet stay with their text. A definition's second
        // line has nothing left of the channel, so it has nothing to cut but does not end the
        // channel either.
        std::vector<std::vector<std::size_t>> breaks;
    } cases[] = {
        {"a list's three columns, 12 px apart",
         rows({{{10, u"Backup"_s}, {58, u"Copy the home folder"_s}, {200, u"2 GB"_s}},
               {{10, u"Cleanup"_s}, {58, u"Remove old files"_s}, {200, u"350 MB"_s}},
               {{10, u"Index"_s}, {58, u"Rebuild the index"_s}, {200, u"40 MB"_s}}}),
         {{1, 5}, {1, 4}, {1, 4}}},
        {"two rows only",
         rows({{{10, u"Backup"_s}, {58, u"Copy it"_s}}, {{10, u"Cleanup"_s}, {58, u"Remove it"_s}}}),
         {{}, {}}},
        {"a list's bullets",
         rows({{{10, u"•"_s}, {24, u"Choose a folder"_s}},
               {{10, u"•"_s}, {24, u"Pick a colour"_s}},
               {{10, u"•"_s}, {24, u"Press the button"_s}}}),
         {{}, {}, {}}},
        {"numbered steps",
         rows({{{10, u"1."_s}, {30, u"Open the file"_s}},
               {{10, u"2."_s}, {30, u"Read it"_s}},
               {{10, u"3."_s}, {30, u"Close it"_s}}}),
         {{}, {}, {}}},
        {"terms beside their definitions, a definition's next line under its first",
         rows({{{10, u"blank"_s}, {47, u"A space or tab."_s}},
               {{10, u"word"_s}, {47, u"A sequence of characters,"_s}},
               {{47, u"also known as a token."_s}},
               {{10, u"name"_s}, {47, u"A word of letters."_s}}}),
         {{1}, {1}, {}, {1}}},
        {"a row that runs across the channel ends it",
         rows({{{10, u"Backup"_s}, {58, u"Copy it"_s}},
               {{10, u"Cleanup"_s}, {58, u"Remove it"_s}},
               {{10, u"A sentence that runs right across both"_s}}}),
         {{}, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pieceBreaks(c.lines), c.breaks);
    }
}

TEST(LinePieces, RulesAndFramesPartLines)
{
    // A menu bar over an editor's frame, the editor's first line right under it; and tabs side by
    // side in their outlines, each a word's space from the next.
    QImage image(400, 80, QImage::Format_RGB888);
    // A new QImage has undefined pixels; without the fill, leftovers could pass for drawn lines.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(120, 120, 120));
    // This rule at y 24 runs between the menu's boxes, which end at 19, and the text's, which
    // start at 28.
    painter.drawLine(0, 24, 399, 24);
    for (const int x : {8, 60, 112})
        painter.drawLine(x, 48, x, 70);
    painter.end();
    // The entries are 10 px apart, less than the font size, and the text right below runs across
    // both gaps.
    ReadLine menu = row({{10, u"File"_s}, {44, u"Edit"_s}, {78, u"View"_s}}, 8);
    ReadLine text = row({{10, u"Bring the signed contracts and the price list."_s}}, 28);
    // With the image, the rule keeps the text from counting as the menu's neighbour, and the menu
    // is cut. From the boxes alone, the text crosses the gaps and both lines stay whole.
    EXPECT_EQ(pieceBreaks({menu, text}, image), (std::vector<std::vector<std::size_t>>{{1, 2}, {}}));
    EXPECT_EQ(pieceBreaks({menu, text}), (std::vector<std::vector<std::size_t>>{{}, {}}));

    ReadLine tabs = row({{12, u"Library"_s}, {64, u"Albums"_s}}, 52);
    // `right()` is the last pixel inside the box, 53, so "Albums" moves to 66 and 12 px of blank
    // lie between the words. The stroke at x 60 falls in the middle of it and is the only reason
    // for a cut: without the image the same line stays whole.
    tabs.words[1].box.moveLeft(tabs.words[0].box.right() + 13);
    EXPECT_EQ(pieceBreaks({tabs}, image).front(), (std::vector<std::size_t>{1}));
    EXPECT_EQ(pieceBreaks({tabs}).front(), (std::vector<std::size_t>{}));
}
