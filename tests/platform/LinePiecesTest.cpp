#include "platform/pages/LinePieces.h"

#include <gtest/gtest.h>

#include <string>

using namespace korvane::platform;
using namespace Qt::StringLiterals;

namespace {

// Lines as a terminal sets them: every character 8 px wide (a font of about 13 px), rows 16 px apart.
constexpr int cell = 8;
constexpr double fontSize = cell / 0.6;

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
            x += spaceBefore ? space : (read.words.empty() ? 0 : gap);
            const int width = int(text.size()) * 6;
            read.words.push_back({text, QRect(x, 29, width, 11), 0.9f});
            x += width;
        }
        return read;
    };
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
    for (const auto& c : cases)
        EXPECT_EQ(pieceBreaks({c.line}).front(), c.breaks) << c.name;
}
