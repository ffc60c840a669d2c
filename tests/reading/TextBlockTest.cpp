/*
 * Checks how recognised text lines become paragraphs, by feeding hand-made boxes to the static
 * functions of TextBlock and comparing the result with literal text. Each test stands alone: small
 * helpers build lines from coordinates, most tests walk a table of cases, and a comparison looks
 * at block texts in order, at a count or at a yes or no. Filtering, fragment merging, list
 * markers, hyphen mending and width measures are tested directly. The larger part goes through
 * TextBlock::blocks, where merging, grouping and reading order act together, so a changed
 * threshold can show up in several tables. Neighbouring cases often differ by a pixel or a single
 * character to hold a bound from both sides.
 */
#include "support/QtPrinting.h"
#include "reading/TextBlock.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

// Arguments are left, top, width and height in image pixels, not two corners, so the right edge is
// x + w. Confidence defaults to 1, which leaves it out of the picture in tests about geometry.
TextLine line(const QString& text, double x, double y, double w, double h, float confidence = 1)
{
    return TextLine{text, Rect(x, y, w, h), confidence};
}

// Reduces blocks to their texts in the order returned, so a comparison covers both the grouping
// and the reading order. Boxes are dropped here: a block with the right words and a wrong box
// would still pass.
QStringList texts(const QList<TextBlock>& blocks)
{
    QStringList out;
    for (const auto& block : blocks)
        out << block.text;
    return out;
}

// The same reduction for plain lines, used where filtering or merging returns lines rather than
// blocks. Confidence and boxes need a comparison of whole lines instead.
QStringList texts(const QList<TextLine>& lines)
{
    QStringList out;
    for (const auto& l : lines)
        out << l.text;
    return out;
}

} // namespace

TEST(UsableLines, KeepsConfidentLinesWithTextUnchanged)
{
    // The bound is inclusive: 0.3 stays, 0.29 goes. Both sides are float literals, so the equal
    // case is exact. NaN must go too, although it compares false with everything, so a test
    // written as "drop if below" would let it through. Whitespace alone is dropped even at full
    // confidence, while a kept line retains its outer blanks; trimming belongs to a later step.
    const QList<TextLine> input{
        line(u"  kept as is "_s, 0, 0, 10, 10, 0.3f), line(u"too unsure"_s, 0, 0, 10, 10, 0.29f),
        line(u" \n\t "_s, 0, 0, 10, 10, 1),           line(u"not a number"_s, 0, 0, 10, 10, std::nanf("")),
        line(u"\u00A0x"_s, 0, 0, 10, 10, 1),
    };
    EXPECT_EQ(texts(TextBlock::usableLines(input, 0.3f)), (QStringList{u"  kept as is "_s, u"\u00A0x"_s}));
}

TEST(MergeFragments, ThresholdsOnBothSidesOfEachBound)
{
    // One pair of fragments and whether they become one line. The pair is named by position, since
    // the loop below feeds it in both orders.
    struct Case
    {
        const char* name;
        TextLine left, right;
        bool merges;
    };
    // With 20 px heights the gap must stay under 0.8 x 20 = 16 px: Value at 55 leaves 15 and
    // merges, at 56 it leaves 16 and does not. Overlap may reach half a height: a start at 30
    // overlaps 10 px and passes, 29 overlaps 11 and fails. Heights 20 and 30 (ratio 0.67) are
    // alike enough, 20 and 32 (0.63) are not. Vertically, 10 shared pixels of 20 suffice and 9.5
    // do not. Zero heights must give no merge.
    const Case cases[] = {
        {"gap of 15 px at height 20", line(u"Name"_s, 0, 0, 40, 20), line(u"Value"_s, 55, 0, 50, 20), true},
        {"gap of 0.8 heights", line(u"Name"_s, 0, 0, 40, 20), line(u"Value"_s, 56, 0, 50, 20), false},
        {"overlap of half a height", line(u"Name"_s, 0, 0, 40, 20), line(u"Value"_s, 30, 0, 50, 20), true},
        {"overlap past half a height", line(u"Name"_s, 0, 0, 40, 20), line(u"Value"_s, 29, 0, 50, 20), false},
        {"heights 20 and 32 on one row", line(u"Name"_s, 0, 6, 40, 20), line(u"Value"_s, 45, 0, 50, 32), false},
        {"heights 20 and 30 on one row", line(u"Name"_s, 0, 5, 40, 20), line(u"Value"_s, 45, 0, 50, 30), true},
        {"overlapping rows by exactly half", line(u"Name"_s, 0, 0, 40, 20), line(u"Value"_s, 45, 10, 50, 20), true},
        {"overlapping rows by less than half", line(u"Name"_s, 0, 0, 40, 20), line(u"Value"_s, 45, 10.5, 50, 20),
         false},
        {"zero height", line(u"Name"_s, 0, 0, 40, 0), line(u"Value"_s, 45, 0, 50, 0), false},
    };
    // EXPECT rather than ASSERT lets the walk go on after a failure, and the case name streamed
    // into the message tells which row of the table broke.
    for (const Case& c : cases) {
        // Input order must not matter: fragments are taken left to right.
        for (const auto& input : {QList<TextLine>{c.left, c.right}, QList<TextLine>{c.right, c.left}}) {
            const auto merged = TextBlock::mergeFragments(input);
            EXPECT_EQ(merged.size(), c.merges ? 1 : 2) << c.name;
        }
    }

    // The right-hand fragment comes first in the input, yet the text must read "Name Value". The
    // merged box is the union of both: right edge 55 + 50 = 105, bottom 2 + 20 = 22. Confidence is
    // the lower of the two, 0.6, so a doubtful piece keeps the whole line doubtful.
    const auto merged =
        TextBlock::mergeFragments({line(u"Value"_s, 55, 2, 50, 20, 0.6f), line(u"Name"_s, 0, 0, 40, 20, 0.9f)});
    // ASSERT, because the next line indexes the list and must not run when it is empty.
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged[0], line(u"Name Value"_s, 0, 0, 105, 22, 0.6f));
}

TEST(MergeFragments, TheFirstAcceptingLineAbsorbsAndGrows)
{
    // "B" cannot join "A" (it overlaps it too far), so both stand; "C" fits both and goes to "A",
    // the first in the list; "D" is then tested against the grown "A C".
    const auto merged = TextBlock::mergeFragments({
        line(u"A"_s, 0, 0, 40, 20),
        line(u"B"_s, 10, 8, 35, 20),
        line(u"C"_s, 50, 4, 30, 20),
        line(u"D"_s, 90, 0, 30, 20),
    });
    // C starts 10 px after A's end at 40 and 5 px after B's end at 45, so the nearer line would be
    // B; list order decides, not distance. A then reaches to 80, which brings D at 90 within 10
    // px. Measured from the original A, D would be 50 px away and stay alone.
    EXPECT_EQ(texts(merged), (QStringList{u"A C D"_s, u"B"_s}));
}

// Covers the basic geometry of a paragraph: how far below a line the next may lie, how much the
// two must share horizontally, and which group wins when several would take the line.
TEST(Blocks, GroupsLinesIntoParagraphs)
{
    struct Case
    {
        const char* name;
        // Given in whatever order the case needs; the grouping must not rely on the caller having
        // sorted the lines.
        QList<TextLine> lines;
        QStringList paragraphs;
    };
    // For 20 px lines the gap must stay below 0.7 x 20 = 14 px: a top at 34 leaves exactly 14 and
    // splits, 33.9 leaves 13.9 and joins. In the last two cases c overlaps a by 80 px and b by
    // 110, so both could take it. With equal gaps of 5 px the earlier group, a, wins despite the
    // smaller overlap; once b sits 2 px lower its gap is 3 and it wins. The aside starts at 520,
    // past the first line's end at 500, and shares no width with it.
    const QList<Case> cases{
        {"no lines", {}, {}},
        {"one line, trimmed", {line(u"  Hello world\t"_s, 0, 0, 100, 20)}, {u"Hello world"_s}},
        {"lines in any order come out in reading order",
         {line(u"third line"_s, 0, 50, 200, 20), line(u"first line"_s, 0, 0, 200, 20),
          line(u"second line"_s, 0, 25, 200, 20)},
         {u"first line second line third line"_s}},
        {"a wide gap starts a new paragraph",
         {line(u"one"_s, 0, 0, 200, 20), line(u"two"_s, 0, 34, 200, 20)},
         {u"one"_s, u"two"_s}},
        {"a gap just under 0.7 line heights keeps it",
         {line(u"one line of running text"_s, 0, 0, 200, 20), line(u"and its next line"_s, 0, 33.9, 200, 20)},
         {u"one line of running text and its next line"_s}},
        {"two columns whose lines interleave stay two paragraphs",
         {line(u"left one"_s, 0, 0, 300, 20), line(u"right one"_s, 400, 5, 300, 20),
          line(u"left two"_s, 0, 25, 300, 20), line(u"right two"_s, 400, 30, 300, 20),
          line(u"left three"_s, 0, 50, 280, 20), line(u"right three"_s, 400, 55, 250, 20)},
         {u"left one left two left three"_s, u"right one right two right three"_s}},
        {"a short line that barely overlaps joins when the left edges are close",
         {line(u"indented first"_s, 20, 0, 100, 20), line(u"next"_s, 5, 25, 30, 20)},
         {u"indented first next"_s}},
        {"a line beside the end of another is not its continuation",
         {line(u"a long first line of text"_s, 0, 0, 500, 20), line(u"aside"_s, 520, 25, 60, 20)},
         {u"a long first line of text"_s, u"aside"_s}},
        {"equal gaps: the earlier group keeps the line",
         {line(u"a"_s, 0, 0, 200, 20), line(u"b"_s, 150, 0, 250, 20), line(u"c"_s, 120, 25, 140, 20)},
         {u"a c"_s, u"b"_s}},
        {"a smaller gap wins",
         {line(u"a"_s, 0, 0, 200, 20), line(u"b"_s, 150, 2, 250, 20), line(u"c"_s, 120, 25, 140, 20)},
         {u"a"_s, u"b c"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(TextBlock::blocks(c.lines)), c.paragraphs) << c.name;
}

// Lines of unlike height may still form one paragraph if their letters are about equally wide,
// because box height alone is a poor measure of the font. The test holds both the width bound and
// the least text needed to measure it.
TEST(Blocks, ATitleJoinsItsBodyOnlyWhenItsGlyphsAreAsWide)
{
    // 16 characters, 20 px each, 40 px high; body lines 20 px high, 5 px below.
    const TextLine title = line(u"Quarterly Report"_s, 0, 0, 320, 40);
    // The body's width is given per character, so a row states the ratio under test directly; the
    // loop turns it into a box.
    struct Case
    {
        const char* name;
        TextLine title;
        double bodyWidthPerCharacter;
        int paragraphs;
    };
    // The title has 320 / 16 = 20 px a character. A body at 16 gives 16 / 20 = 0.8 and joins; 14.9
    // gives 0.745 and stays apart, so the quarter is counted from the wider of the two. "Summary"
    // has the same 20 px a character as its body, a perfect match, but with 7 characters it is too
    // short to be measured and remains alone.
    const Case cases[] = {
        {"body glyphs half as wide", title, 10, 2},
        {"body glyphs within a quarter", title, 16, 1},
        {"body glyphs just past a quarter", title, 14.9, 2},
        {"a title of fewer than 8 characters never passes", line(u"Summary"_s, 0, 0, 140, 40), 20, 2},
    };
    for (const Case& c : cases) {
        const QString body = u"the numbers grew fast"_s; // 21 characters
        // The body starts 5 px under the title's bottom at 40, close enough to join by distance.
        // What changes from row to row is the width, for example 21 x 16 = 336 px, and in the last
        // row the title.
        const auto blocks = TextBlock::blocks({c.title, line(body, 0, 45, 21 * c.bodyWidthPerCharacter, 20)});
        EXPECT_EQ(blocks.size(), c.paragraphs) << c.name;
    }
}

// A list marker opens a paragraph even when the line lies close under the previous one, while an
// unmarked line may continue the item. How far left of the bullet that line may start is the bound
// tested here.
TEST(Blocks, ListItemsOpenParagraphsAndKeepTheirContinuations)
{
    const QList<TextLine> bullets{
        line(u"• First item"_s, 20, 0, 200, 20), line(u"• Second item"_s, 20, 25, 200, 20),
        line(u"continued text"_s, 10, 50, 200, 20), // 10 px left of the bullet: half a line height
    };
    EXPECT_EQ(texts(TextBlock::blocks(bullets)), (QStringList{u"• First item"_s, u"• Second item continued text"_s}));

    // A copy with one box changed, so the pair of expectations differs by a single pixel of indent
    // and nothing else.
    auto outdented = bullets;
    outdented[2].boxInImagePixels = Rect(9, 50, 200, 20);
    EXPECT_EQ(texts(TextBlock::blocks(outdented)),
              (QStringList{u"• First item"_s, u"• Second item"_s, u"continued text"_s}));

    // The rows are evenly spaced with 5 px gaps, so only the markers can split them. "1. Fourth"
    // carries no marker in this sense, because a number before a full stop is also common in
    // running text, and so it runs on in the third item.
    const auto numbered = TextBlock::blocks({
        line(u"1) First"_s, 0, 0, 200, 20),
        line(u"a) Second"_s, 0, 25, 200, 20),
        line(u"12) Third"_s, 0, 50, 200, 20),
        line(u"1. Fourth"_s, 0, 75, 200, 20),
    });
    EXPECT_EQ(texts(numbered), (QStringList{u"1) First"_s, u"a) Second"_s, u"12) Third 1. Fourth"_s}));
}

// The marker test on its own, apart from any geometry. The grouping tests rely on the same
// distinctions, so a marker added or removed here changes where paragraphs open there.
TEST(ListMarkers, Table)
{
    struct Case
    {
        QString text;
        bool marker;
    };
    // A marker is a listed bullet, one to three digits with ")", or a single letter with ")", and
    // it needs whitespace and then some text after it. Digits and letters count in any script
    // shown, not just ASCII. Blanks and tabs may come before it, a line break may not. "1)x" fails
    // for want of the space and "1)" for want of text. "+" is absent on purpose of this test,
    // although the grouping still parts two lines that begin with it.
    const Case cases[] = {
        {u"• First"_s, true},   {u"  \t◦ nested"_s, true}, {u"▪\u00A0x"_s, true}, // a no-break space is whitespace too
        {u"‣ a"_s, true},       {u"· a"_s, true},          {u"- dash"_s, true},
        {u"* star"_s, true},    {u"•x"_s, false},          {u"• "_s, false}, // trimmed to a lone bullet
        {u"+ plus"_s, false},   {u"1) First"_s, true},     {u"12) Third"_s, true},
        {u"123) x"_s, true},    {u"1234) x"_s, false},     {u"\u0661) Arabic-Indic one"_s, true},
        {u"a) Second"_s, true}, {u"Ж) Cyrillic"_s, true},  {u"ab) two letters"_s, false},
        {u"1. First"_s, false}, {u"a. First"_s, false},    {u"(1) First"_s, false},
        {u"1)x"_s, false},      {u"1)"_s, false},          {u"\n• after a line break"_s, false},
        {u""_s, false},         {u"   "_s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextBlock::startsWithListMarker(c.text), c.marker) << qPrintable(c.text);
}

// Covers the step that turns a paragraph's lines into one string: ends are trimmed, lines are
// joined with one space, and a hyphen at a line's end is removed together with the break when the
// word seems to go on.
TEST(JoinedText, MendsWordsBrokenAcrossLines)
{
    struct Case
    {
        QStringList lines;
        QString joined;
    };
    // The hyphen goes when a letter stands before it and the next line starts in lower case.
    // "National" fails the second condition, "3-" and "a -" the first, and there the hyphen and a
    // space remain. No dictionary is asked, so "well-" and "known" become "wellknown". Soft hyphen
    // and U+2010 count as hyphens. Trimming has to come before the check, or the blanks ahead of
    // "nächste" would hide its lower-case start.
    const Case cases[] = {
        {{u"inter-"_s, u"national"_s}, u"international"_s},
        {{u"inter-"_s, u"National"_s}, u"inter- National"_s},
        {{u"pages 3-"_s, u"5"_s}, u"pages 3- 5"_s},
        {{u"well-"_s, u"known"_s}, u"wellknown"_s},
        {{u"inter\u00AD"_s, u"national"_s}, u"international"_s},
        {{u"inter\u2010"_s, u"national"_s}, u"international"_s},
        {{u"caf-"_s, u"e\u0301s"_s}, u"cafe\u0301s"_s}, // a decomposed lowercase start
        {{u"a -"_s, u"b"_s}, u"a - b"_s},               // no letter before the hyphen
        {{u"  first\t"_s, u"\tsecond  "_s, u"third"_s}, u"first second third"_s},
        {{u"Straße-"_s, u"  nächste"_s}, u"Straßenächste"_s},
    };
    for (const Case& c : cases) {
        QList<TextLine> lines;
        // Every line gets the same box, so geometry offers no order and the text must follow the
        // order of the list.
        for (const auto& text : c.lines)
            lines.append(line(text, 0, 0, 10, 10));
        EXPECT_EQ(TextBlock::joinedText(lines), c.joined) << qPrintable(c.lines.join(u'|'));
    }
}

// Covers the two measures that the grouping bounds are built on: a typical line height and a
// typical width per character. Both must cope with unsorted input and with having nothing to
// measure.
TEST(Heights, MedianAndCharacterWidth)
{
    // Builds lines that differ in height alone; text and width are fillers.
    auto heights = [](std::initializer_list<double> hs) {
        QList<TextLine> lines;
        for (double h : hs)
            lines.append(line(u"x"_s, 0, 0, 10, h));
        return lines;
    };
    // An even count averages the two middle values: sorted 10, 20, 30, 40 gives (20 + 30) / 2 =
    // 25. The character width below takes the upper middle instead, so the two medians are not
    // interchangeable.
    EXPECT_EQ(TextBlock::medianLineHeight(heights({40, 10, 30, 20})), 25);
    EXPECT_EQ(TextBlock::medianLineHeight(heights({30, 10, 20})), 20);
    // An empty list yields 0 rather than an error, so a caller that divides by the height has to
    // allow for it.
    EXPECT_EQ(TextBlock::medianLineHeight({}), 0);

    // Widths per character 5, 6, 7, 8: the group's value is 7 (the upper middle, not 6.5).
    QList<TextLine> group;
    // Deliberately out of order, so that the middle value is found by sorting and not by position.
    // Eight characters is the shortest text that counts.
    for (double perCharacter : {8.0, 5.0, 7.0, 6.0})
        group.append(line(u"12345678"_s, 0, 0, 8 * perCharacter, 20));
    group.append(line(u"short"_s, 0, 0, 500, 20)); // too few characters to count
    const QString ten = u"0123456789"_s;
    // The bound is relative to the wider value: 7 / 9.2 is 0.76 and passes, 7 / 9.4 is 0.745 and
    // fails.
    EXPECT_EQ(TextBlock::characterWidthMatches(group, line(ten, 0, 0, 92, 20)), true);  // 9.2 vs 7
    EXPECT_EQ(TextBlock::characterWidthMatches(group, line(ten, 0, 0, 94, 20)), false); // 9.4 vs 7
    // The result has three states. nullopt means that the widths cannot be compared, which differs
    // from false, a measured mismatch. Seven characters are too few to measure.
    EXPECT_EQ(TextBlock::characterWidthMatches(group, line(u"1234567"_s, 0, 0, 49, 20)), std::nullopt);
    // A box without width gives no usable measure either, however long its text.
    EXPECT_EQ(TextBlock::characterWidthMatches(group, line(ten, 0, 0, 0, 20)), std::nullopt);
    // The group can be the side that lacks a measure: its one line has five characters, so there
    // is nothing to hold the candidate against.
    EXPECT_EQ(TextBlock::characterWidthMatches({line(u"short"_s, 0, 0, 50, 20)}, line(ten, 0, 0, 70, 20)),
              std::nullopt);
}

// Within the allowed distance, a line can still open a block when the one above stopped although
// the next word had room. The table sets that rule against the signs that text runs on: lower
// case, a comma, a broken word, a full line above.
TEST(Blocks, ALineBeginsABlockOfItsOwnAfterOneThatEndedShort)
{
    // Lines 20 px high, 25 px apart; "x" is 10 px wide a letter.
    const auto at = [](const QString& text, double x, int row) {
        // Rows leave a 5 px gap, far below the 14 px that parts 20 px lines, so a split in these
        // rows comes from the text, its width or its indent and not from distance.
        return line(text, x, row * 25, 10 * double(text.size()), 20);
    };
    struct Case
    {
        const char* name;
        // Rows made with the helper have regular boxes. Those that need another height, spacing or
        // letter width spell their boxes out, as with the small print, where the height is the
        // point.
        QList<TextLine> lines;
        QStringList blocks;
    };
    // "Garlic soup with egg" ends at 200 while the block reaches 360, so "Rabbit" had room and
    // starts a dish; "overhead" had none after 250 px. The note under the paragraph is 16.5 px
    // high at 390 / 57 = 6.8 px a character against 8, so it is smaller print. The line without
    // descenders has the same height but 494 / 62 = 8 px, so it belongs. "Preamble" lies 18 px
    // down, inside 0.7 x 26 = 18.2, and parts only because the lines above are 4 px apart.
    const QList<Case> cases{
        {"a wrapped paragraph: the next word would not have fitted",
         {at(u"the quick brown fox jumps"_s, 0, 0), at(u"overhead and away"_s, 0, 1)},
         {u"the quick brown fox jumps overhead and away"_s}},
        {"a dish, then the next dish that would have fitted after it",
         {at(u"Garlic soup with egg"_s, 0, 0), at(u"Rabbit paella with saffron and beans"_s, 0, 1)},
         {u"Garlic soup with egg"_s, u"Rabbit paella with saffron and beans"_s}},
        {"a word broken at the line's end",
         {at(u"an inter-"_s, 0, 0), at(u"national line that is long"_s, 0, 1)},
         {u"an international line that is long"_s}},
        {"a heading in capitals",
         {at(u"DESCRIPTION OF IT ALL"_s, 0, 0), at(u"the tool reads text"_s, 0, 1)},
         {u"DESCRIPTION OF IT ALL"_s, u"the tool reads text"_s}},
        {"a bullet read as a plus",
         {at(u"+ first thing to do today"_s, 0, 0), at(u"+ second thing to do"_s, 0, 1)},
         {u"+ first thing to do today"_s, u"+ second thing to do"_s}},
        {"a larger heading of wider letters over its text",
         {line(u"Getting started"_s, 0, 0, 195, 26),
          line(u"install the program from the package manager"_s, 0, 30, 320, 19)},
         {u"Getting started"_s, u"install the program from the package manager"_s}},
        // As the recogniser boxes the guide's sample menu, its prices left out.
        {"a run of one-line dishes: the one under the widest is a dish too",
         {line(u"Sopa de ajo con huevo poché"_s, 66.8, 98.5, 219.4, 17.9),
          line(u"Paella valenciana de pollo y conejo"_s, 66.8, 122.5, 263.4, 17.9),
          line(u"Merluza a la plancha con verduras de temporada"_s, 66.8, 146.5, 363.4, 17.9),
          line(u"Tarta de queso casera"_s, 65.8, 170.5, 170.4, 17.9)},
         {u"Sopa de ajo con huevo poché"_s, u"Paella valenciana de pollo y conejo"_s,
          u"Merluza a la plancha con verduras de temporada"_s, u"Tarta de queso casera"_s}},
        {"a heading and a paragraph whose second line starts with a capital",
         {at(u"Summary"_s, 0, 0), at(u"The numbers grew fast in every region of the"_s, 0, 1),
          at(u"North, and slower in the South."_s, 0, 2)},
         {u"Summary"_s, u"The numbers grew fast in every region of the North, and slower in the South."_s}},
        {"a run of items, then a line after a comma",
         {at(u"Soup"_s, 0, 0), at(u"Paella with rabbit"_s, 0, 1), at(u"Hake from the grill, with greens,"_s, 0, 2),
          at(u"Potatoes and a lemon"_s, 0, 3)},
         {u"Soup"_s, u"Paella with rabbit"_s, u"Hake from the grill, with greens, Potatoes and a lemon"_s}},
        {"small print under a paragraph, its last line as long as the others",
         {line(u"To protect your rights, we need to prevent others from denying"_s, 0, 0, 496, 20),
          line(u"you these rights or asking you to surrender them. Therefore, you"_s, 0, 20, 510, 20),
          line(u"have responsibilities if you distribute copies of the software."_s, 0, 40, 504, 20),
          line(u"Note: the same duties then apply to the changes you make."_s, 0, 61, 390, 16.5)},
         {u"To protect your rights, we need to prevent others from denying you these rights or asking you to "
          u"surrender them. Therefore, you have responsibilities if you distribute copies of the software."_s,
          u"Note: the same duties then apply to the changes you make."_s}},
        {"a line of the paragraph's own font without descenders is no small print",
         {line(u"To protect your rights, we need to prevent others from denying"_s, 0, 0, 496, 20),
          line(u"you these rights or asking you to surrender them. Therefore, you"_s, 0, 20, 510, 20),
          line(u"have certain duties if the software is distributed or modified"_s, 0, 41, 494, 16.5)},
         {u"To protect your rights, we need to prevent others from denying you these rights or asking you to "
          u"surrender them. Therefore, you have certain duties if the software is distributed or modified"_s}},
        {"a heading a margin under a two-line subtitle",
         {line(u"Version 3, 29 June 2007, as published by the Free Software"_s, 0, 0, 600, 26),
          line(u"Foundation for everyone to copy"_s, 0, 30, 400, 26), line(u"Preamble"_s, 0, 74, 130, 26)},
         {u"Version 3, 29 June 2007, as published by the Free Software Foundation for everyone to copy"_s,
          u"Preamble"_s}},
        {"lines a pixel or two further apart are one paragraph",
         {line(u"the quick brown fox jumps over the lazy dog and"_s, 0, 0, 470, 20),
          line(u"then the fox runs away into the deep dark woods"_s, 0, 23, 470, 20),
          line(u"where nobody can find it for a long time yet"_s, 0, 49, 440, 20)},
         {u"the quick brown fox jumps over the lazy dog and then the fox runs away into the deep dark woods where "
          u"nobody can find it for a long time yet"_s}},
        {"a section heading under a list's last item, left of its bullet",
         {at(u"• the right to study how it works"_s, 8, 0), at(u"• the right to pass on copies"_s, 8, 1),
          at(u"1. Source Code."_s, 0, 2)},
         {u"• the right to study how it works"_s, u"• the right to pass on copies"_s, u"1. Source Code."_s}},
        {"a section heading under list items whose bullets were not read",
         {at(u"the right to study how it works"_s, 28, 0),
          at(u"the right to pass on copies of it, changed or not"_s, 28, 1), at(u"1. Source Code."_s, 0, 2)},
         {u"the right to study how it works the right to pass on copies of it, changed or not"_s,
          u"1. Source Code."_s}},
        {"a paragraph whose first line is indented",
         {at(u"The harbour town wakes slowly in"_s, 30, 0), at(u"Winter, when the boats stay tied to the"_s, 0, 1),
          at(u"Quay until the fog lifts in the morning"_s, 0, 2)},
         {u"The harbour town wakes slowly in Winter, when the boats stay tied to the Quay until the fog lifts in the "
          u"morning"_s}},
        {"an item's own line under its bullet",
         {at(u"• the right to study how it works and"_s, 8, 0), at(u"Change it as you wish"_s, 8, 1)},
         {u"• the right to study how it works and Change it as you wish"_s}},
    };
    // Texts are compared whole, so a line put in the wrong block and a block in the wrong place
    // both fail.
    for (const Case& c : cases)
        EXPECT_EQ(texts(TextBlock::blocks(c.lines)), c.blocks) << c.name;
}

// The standsApart flag overrides geometry, but only between two pieces that both carry it.
TEST(MergeFragments, PiecesTheRecogniserCutApartStayApart)
{
    auto file = line(u"File"_s, 0, 0, 30, 20);
    auto edit = line(u"Edit"_s, 40, 0, 30, 20);
    // With the flag unset, the 10 px gap is below 16 px and the pair merges. This establishes that
    // the flag alone causes the different result below.
    EXPECT_EQ(TextBlock::mergeFragments({file, edit}).size(), 1);
    file.standsApart = edit.standsApart = true;
    EXPECT_EQ(texts(TextBlock::mergeFragments({file, edit})), (QStringList{u"File"_s, u"Edit"_s}));
    // A fragment the recogniser did not cut still joins a piece.
    edit.standsApart = false;
    // One flagged side is not enough to keep them apart, so the check has to ask for both flags.
    EXPECT_EQ(TextBlock::mergeFragments({file, edit}).size(), 1);
}

TEST(MergeFragments, ColumnsAnEmApartStayApartWhereTheRowsAroundLineUp)
{
    // Lines 19.5 px high, 20 px apart; the right column starts 11 px after the left one's end,
    // closer than the 15.6 px that parts a row's cells.
    const auto row = [](int index, double leftEnd, double rightStart) {
        // Row tops are 20 px apart and the boxes 19.5 px high, so neighbouring rows nearly touch,
        // yet they must never count as one row.
        const double y = 20.0 * index;
        // The right fragment always ends at 600, whatever its start, so a row varies in just two
        // edges: where the left text ends and where the right text begins.
        return QList<TextLine>{line(u"left %1"_s.arg(index), 0, y, leftEnd, 19.5),
                               line(u"right %1"_s.arg(index), rightStart, y, 600 - rightStart, 19.5)};
    };
    // merged counts the lines left after merging. With two fragments a row, twice the number of
    // rows means nothing merged, and the number of rows means that every pair did.
    struct Case
    {
        const char* name;
        QList<TextLine> lines;
        qsizetype merged;
    };
    // Turns pairs of edges into consecutive rows from the top; the counter gives each row its
    // place and its label.
    const auto rows = [&](std::initializer_list<std::pair<double, double>> edges) {
        QList<TextLine> lines;
        int index = 0;
        for (const auto& [leftEnd, rightStart] : edges)
            lines << row(index++, leftEnd, rightStart);
        return lines;
    };
    // A gutter needs at least three rows whose right parts start at nearly the same place, 300 or
    // 301 here, and a gap wider than a word space: 7 px fails even when aligned. In the ragged
    // case only the second row is close enough to merge, so without the gutter rule 7 lines would
    // remain, not 8. In the last case the middle row overlaps by 20 px and stays two by itself,
    // while its intrusion cancels the gutter and the outer rows merge: 1 + 2 + 1 = 4.
    const QList<Case> cases{
        {"a justified gutter down four rows", rows({{289, 300}, {289, 300}, {289, 300}, {290, 300}}), 8},
        {"a ragged left column: only its longest line comes close",
         rows({{260, 300}, {289, 300}, {250, 300}, {270, 301}}), 8},
        {"a single row is a row's cells", rows({{289, 300}}), 1},
        {"two rows are too few to tell", rows({{289, 300}, {289, 300}}), 2},
        {"next fragments that start where they may are words of their rows",
         rows({{289, 300}, {240, 251}, {330, 341}, {190, 201}}), 4},
        {"a word space is never a gutter", rows({{293, 300}, {293, 300}, {293, 300}}), 3},
        {"a row whose left line runs on into the channel", rows({{289, 300}, {320, 300}, {289, 300}}), 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextBlock::mergeFragments(c.lines).size(), c.merged) << c.name;
}

// Sorting by top edge alone would scramble a row whose boxes differ by a pixel. Lines are first
// gathered into rows with some tolerance and then read from left to right within a row.
TEST(Blocks, EntriesOfOneRowComeLeftToRightWhateverTheirBoxesHeights)
{
    struct Case
    {
        const char* name;
        QList<TextLine> lines;
        QStringList blocks;
    };
    // By top edge the menu would read Help, Edit, File, View. The price starts 7 px above its
    // dish, but the centres, 66 and 66.75, nearly agree. For 20 px lines a third is 6.7 px, so a
    // top 7 px lower opens the next row. In the staircase b is 5 px below a and shares its row; c
    // is 5 px below b but 10 below a, and a is what counts. Comparing with the previous line
    // instead would chain all three together.
    const QList<Case> cases{
        {"entries far apart, a pixel higher or taller",
         {line(u"File"_s, 10, 5, 30, 20), line(u"Edit"_s, 200, 4, 30, 21), line(u"View"_s, 400, 5.5, 30, 19),
          line(u"Help"_s, 600, 3, 30, 22)},
         {u"File"_s, u"Edit"_s, u"View"_s, u"Help"_s}},
        {"a price box taller than its dish's",
         {line(u"Garlic soup"_s, 20, 57, 200, 19.5), line(u"6,50"_s, 470, 50, 55, 32)},
         {u"Garlic soup"_s, u"6,50"_s}},
        {"a line lower by more than a third of its height is on the next row",
         {line(u"first"_s, 300, 0, 100, 20), line(u"second"_s, 10, 7, 100, 20)},
         {u"first"_s, u"second"_s}},
        {"a row is measured against its top line: a staircase is not one row",
         {line(u"c"_s, 10, 10, 30, 20), line(u"b"_s, 200, 5, 30, 20), line(u"a"_s, 400, 0, 30, 20)},
         {u"b"_s, u"a"_s, u"c"_s}},
    };
    // The entries lie too far apart to merge, so each must come back as a block of its own and the
    // order is what can go wrong.
    for (const Case& c : cases)
        EXPECT_EQ(texts(TextBlock::blocks(c.lines)), c.blocks) << c.name;
}

TEST(Blocks, RowsThatEachCarryAValueInOneColumnAreItems)
{
    // Lines 20 px high, 25 px apart; "x" is 10 px wide a letter.
    const auto at = [](const QString& text, double x, int row) {
        // The width follows the text, so where a line ends, and with it the room left for the next
        // word, can be read off the number of letters.
        return line(text, x, row * 25, 10 * double(text.size()), 20);
    };
    // A value set right-aligned to x = 500.
    const auto price = [&](const QString& text, int row) { return at(text, 500 - 10 * double(text.size()), row); };
    // Values appear in the expected texts as blocks of their own, directly after the text of their
    // row, which shows that rows are read across.
    struct Case
    {
        const char* name;
        QList<TextLine> lines;
        QStringList blocks;
    };
    // "13,50" spans 450 to 500 and "5,00" 460 to 500: the left edges differ, the shared right edge
    // makes the column. Two rows with such a value are two items, even where the second text is
    // short. A value on the first row alone proves nothing about the second, so the wrapped dish
    // stays whole. "Home" and "News" line up but are words, not values, and 12 and 7 share neither
    // edge; in both cases the paragraph beside them keeps its two lines.
    const QList<Case> cases{
        {"a menu whose last dish is shorter than the widest",
         {at(u"Hake on the griddle with greens"_s, 0, 0), price(u"13,50"_s, 0), at(u"Cheesecake"_s, 0, 1),
          price(u"5,00"_s, 1)},
         {u"Hake on the griddle with greens"_s, u"13,50"_s, u"Cheesecake"_s, u"5,00"_s}},
        {"a contents page",
         {at(u"Getting started"_s, 0, 0), price(u"3"_s, 0), at(u"Reading a page"_s, 0, 1), price(u"17"_s, 1)},
         {u"Getting started"_s, u"3"_s, u"Reading a page"_s, u"17"_s}},
        {"a wrapped dish has its price on one row only",
         {at(u"Hake on the griddle with the"_s, 0, 0), price(u"13,50"_s, 0), at(u"greens of the season"_s, 0, 1)},
         {u"Hake on the griddle with the greens of the season"_s, u"13,50"_s}},
        {"a paragraph beside a column of words",
         {at(u"the quick brown fox jumps over"_s, 0, 0), at(u"Home"_s, 460, 0), at(u"the lazy dog"_s, 0, 1),
          at(u"News"_s, 460, 1)},
         {u"the quick brown fox jumps over the lazy dog"_s, u"Home"_s, u"News"_s}},
        {"values that are not in one column",
         {at(u"the quick brown fox jumps over"_s, 0, 0), at(u"12"_s, 340, 0), at(u"the lazy dog"_s, 0, 1),
          at(u"7"_s, 420, 1)},
         {u"the quick brown fox jumps over the lazy dog"_s, u"12"_s, u"7"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(TextBlock::blocks(c.lines)), c.blocks) << c.name;
}

// The grouping's worked examples in one table, each read through the whole grouping with boxes as a
// screen gives them: 20 px lines whose width follows their text (10 px a character), 25 px apart.
TEST(Blocks, WorkedExamples)
{
    // Gives an evenly spaced 20 px line at a row number; examples about exact gaps, overlaps or
    // heights build their boxes directly.
    const auto at = [](const QString& text, double x, int row, double perCharacter = 10) {
        return line(text, x, row * 25, perCharacter * double(text.size()), 20);
    };
    // "Quarterly Report" 40 px high, 20 px a character, over two lines of body text 20 px high.
    const auto titled = [&](double bodyPerCharacter) {
        // The factors 37 and 25 are the character counts of the two body lines and must change
        // along with their texts, or the width per character is no longer the one asked for. At 16
        // the lines are 592 and 400 px wide.
        return QList<TextLine>{line(u"Quarterly Report"_s, 0, 0, 320, 40),
                               line(u"The numbers grew fast in every region"_s, 0, 45, 37 * bodyPerCharacter, 20),
                               line(u"and the year closed well."_s, 0, 70, 25 * bodyPerCharacter, 20)};
    };
    struct Case
    {
        const char* name;
        QList<TextLine> lines;
        QStringList paragraphs;
    };
    // Merging and grouping rules meet here, so a case can fail through either. Fragments that do
    // not merge show up as two blocks, since side by side they cannot follow one another as lines.
    // titled(16) and titled(10) give 0.8 and 0.5 of the title's 20 px a character, on both sides
    // of the bound of three quarters. In the sentence broken by hand, "the" had plenty of room on
    // the line above, 190 px against 340, but its lower-case start keeps the paragraph together.
    const QList<Case> cases{
        {"no lines", {}, {}},
        {"one line, trimmed", {line(u"  Hello world\t"_s, 0, 0, 100, 20)}, {u"Hello world"_s}},
        {"fragments 15 px apart merge",
         {line(u"Name"_s, 0, 0, 40, 20), line(u"Value"_s, 55, 0, 50, 20)},
         {u"Name Value"_s}},
        {"fragments 16 px apart do not",
         {line(u"Name"_s, 0, 0, 40, 20), line(u"Value"_s, 56, 0, 50, 20)},
         {u"Name"_s, u"Value"_s}},
        {"fragments overlapping by 10 px merge",
         {line(u"Name"_s, 0, 0, 40, 20), line(u"Value"_s, 30, 0, 50, 20)},
         {u"Name Value"_s}},
        // Still one row, read left to right.
        {"fragments 20 and 32 px high do not merge",
         {line(u"Name"_s, 0, 6, 40, 20), line(u"Value"_s, 45, 0, 50, 32)},
         {u"Name"_s, u"Value"_s}},
        {"fragments 20 and 30 px high merge",
         {line(u"Name"_s, 0, 5, 40, 20), line(u"Value"_s, 45, 0, 50, 30)},
         {u"Name Value"_s}},
        {"the first merged line that accepts a fragment absorbs it",
         {line(u"A"_s, 0, 0, 40, 20), line(u"B"_s, 10, 8, 35, 20), line(u"C"_s, 50, 4, 30, 20),
          line(u"D"_s, 90, 0, 30, 20)},
         {u"A C D"_s, u"B"_s}},
        {"a title with glyphs as wide as its body's joins it",
         titled(16),
         {u"Quarterly Report The numbers grew fast in every region and the year closed well."_s}},
        {"a title with glyphs wider by more than a quarter opens its own paragraph",
         titled(10),
         {u"Quarterly Report"_s, u"The numbers grew fast in every region and the year closed well."_s}},
        {"a title of fewer than 8 characters never passes",
         {line(u"Summary"_s, 0, 0, 140, 40), line(u"The numbers grew fast in every region"_s, 0, 45, 740, 20)},
         {u"Summary"_s, u"The numbers grew fast in every region"_s}},
        {"list items, the second continued",
         {at(u"• First item"_s, 20, 0), at(u"• Second item"_s, 20, 1), at(u"continued text"_s, 10, 2)},
         {u"• First item"_s, u"• Second item continued text"_s}},
        {"a continuation more than half a line height left of the bullet",
         {at(u"• First item"_s, 20, 0), at(u"• Second item"_s, 20, 1), at(u"continued text"_s, 9, 2)},
         {u"• First item"_s, u"• Second item"_s, u"continued text"_s}},
        {"numbers and letters before a parenthesis open paragraphs, a number before a full stop does not",
         {at(u"1) First"_s, 0, 0), at(u"a) Second"_s, 0, 1), at(u"12) Third"_s, 0, 2), at(u"1. First"_s, 0, 3)},
         {u"1) First"_s, u"a) Second"_s, u"12) Third 1. First"_s}},
        {"equal gaps: the group opened first keeps the line",
         {line(u"a"_s, 0, 0, 200, 20), line(u"b"_s, 150, 0, 250, 20), line(u"c"_s, 120, 25, 140, 20)},
         {u"a c"_s, u"b"_s}},
        {"a word hyphenated across lines is mended",
         {at(u"the inter-"_s, 0, 0), at(u"national day"_s, 0, 1)},
         {u"the international day"_s}},
        {"before a capital the hyphen stays",
         {at(u"the inter-"_s, 0, 0), at(u"National day"_s, 0, 1)},
         {u"the inter- National day"_s}},
        {"after a figure the hyphen stays", {at(u"see pages 3-"_s, 0, 0), at(u"5"_s, 0, 1)}, {u"see pages 3- 5"_s}},
        {"a soft hyphen and U+2010 behave like a hyphen",
         {at(u"the inter\u00AD"_s, 0, 0), at(u"national day"_s, 0, 1), at(u"and inter\u2010"_s, 0, 2),
          at(u"national night"_s, 0, 3)},
         {u"the international day and international night"_s}},
        {"a sentence broken by hand stays one paragraph",
         {at(u"Do you want to keep"_s, 0, 0), at(u"the changes you made to this file?"_s, 0, 1)},
         {u"Do you want to keep the changes you made to this file?"_s}},
    };
    // Runs blocks from start to end for every row, including those whose single rule also has a
    // direct test, so that a later step cannot quietly undo an earlier one.
    for (const Case& c : cases)
        EXPECT_EQ(texts(TextBlock::blocks(c.lines)), c.paragraphs) << c.name;
}

// A terminal: the prompt is no line of the output above it, and the output below a command is no
// part of the command, however the lines would otherwise run on.
TEST(Blocks, APromptLineIsABlockOfItsOwn)
{
    // Rows are 20 px apart with 4 px gaps, and the outputs start in lower case, so by spacing and
    // wording all five lines could run on. The two lines of the first output still join; the
    // prompts split on both sides. The last prompt has no command after it and must be recognised
    // all the same.
    const QList<TextLine> lines{
        line(u"The build finished without errors"_s, 10, 10, 330, 16),
        line(u"and the files are in place"_s, 10, 30, 260, 16),
        line(u"user@vm:~$ ls docs"_s, 10, 50, 180, 16),
        line(u"notes readme todo"_s, 10, 70, 170, 16),
        line(u"user@vm:~$"_s, 10, 90, 100, 16),
    };
    EXPECT_EQ(texts(TextBlock::blocks(lines)),
              (QStringList{u"The build finished without errors and the files are in place"_s, u"user@vm:~$ ls docs"_s,
                           u"notes readme todo"_s, u"user@vm:~$"_s}));
}

// The engine misreads a prompt's "@" or ":" or parts the host from the folder; it is still a prompt.
// An address or a sum is not.
TEST(Blocks, APromptReadAmissIsStillAPrompt)
{
    // Each sample damages or varies one part: a letter for "@", a quotation mark where the colon
    // and folder belong, a blank before the colon, and a root prompt that ends in "#".
    for (const QString& prompt : {u"userGhost:~$ ls"_s, u"user@vm3\"$"_s, u"user@host :~$"_s, u"root@host:/etc#"_s})
        EXPECT_TRUE(TextBlock::startsWithPrompt(prompt)) << prompt.toStdString();
    // Each sample has some of a prompt's signs and lacks the rest: an address ending in "#", a sum
    // ending in "$", a prompt's tail in the middle of a sentence, and a mail address with no
    // closing sign. A looser rule for misread prompts has to keep rejecting these.
    for (const QString& text : {u"https://example.org/#"_s, u"Total: $"_s, u"see :~$ below"_s, u"mail@example.org"_s})
        EXPECT_FALSE(TextBlock::startsWithPrompt(text)) << text.toStdString();
}

// Cells stacked in a table column are close enough to pass for a paragraph. What tells them apart
// is the row structure beside them, and the last two cases show running text in columns that must
// not be taken for a table.
TEST(Blocks, ATablesCellsAreBlocksOfTheirOwnReadRowByRow)
{
    // Rows 20 px apart, 14 px high; a letter 7 px wide.
    const auto at = [](const QString& text, double x, int row) {
        // A gap of 6 px between rows is below 0.7 x 14 = 9.8, so distance alone would join the
        // cells of a column. Row 0 starts at 40, which leaves room above for the question.
        return line(text, x, 40 + row * 20, 7 * double(text.size()), 14);
    };
    struct Case
    {
        const char* name;
        QList<TextLine> lines;
        QStringList blocks;
    };
    // "Backup" ends at 42 and its description starts at 70, well past the 0.8 x 14 = 11.2 px
    // within which fragments merge, so the cells reach the grouping apart. The table must hold
    // without its "Size" heading, where the first row has two cells and the others three. Against
    // that stand a paragraph beside links and two columns of prose of unequal length: their lines
    // go on as sentences, so they are joined down the column and not read across.
    const QList<Case> cases{
        {"names beside sizes and dates, under a heading row and a question",
         {line(u"Choose the files to send tonight."_s, 0, 10, 231, 14), at(u"Name"_s, 0, 0), at(u"Size"_s, 200, 0),
          at(u"Modified"_s, 300, 0), at(u"report.pdf"_s, 0, 1), at(u"350 MB"_s, 200, 1), at(u"12/03/2024"_s, 300, 1),
          at(u"photos"_s, 0, 2), at(u"2 GB"_s, 200, 2), at(u"11/28/2024"_s, 300, 2), at(u"notes.txt"_s, 0, 3),
          at(u"4 KB"_s, 200, 3), at(u"01/15/2025"_s, 300, 3)},
         {u"Choose the files to send tonight."_s, u"Name"_s, u"Size"_s, u"Modified"_s, u"report.pdf"_s, u"350 MB"_s,
          u"12/03/2024"_s, u"photos"_s, u"2 GB"_s, u"11/28/2024"_s, u"notes.txt"_s, u"4 KB"_s, u"01/15/2025"_s}},
        {"tasks and their descriptions, the widest first",
         {at(u"Backup"_s, 0, 0), at(u"Copy the home folder to the server"_s, 70, 0), at(u"Cleanup"_s, 0, 1),
          at(u"Remove old log files"_s, 70, 1), at(u"Update"_s, 0, 2), at(u"Install the updates"_s, 70, 2)},
         {u"Backup"_s, u"Copy the home folder to the server"_s, u"Cleanup"_s, u"Remove old log files"_s, u"Update"_s,
          u"Install the updates"_s}},
        {"a listing's records beside a column of names",
         {at(u"-rw-r--r-- 1 root root 3191 Nov 13"_s, 0, 0), at(u"2003 README.gz"_s, 260, 0),
          at(u"-rw-r--r-- 1 root root 3308 Feb 17"_s, 0, 1), at(u"2023 changelog.gz"_s, 260, 1)},
         {u"-rw-r--r-- 1 root root 3191 Nov 13"_s, u"2003 README.gz"_s, u"-rw-r--r-- 1 root root 3308 Feb 17"_s,
          u"2023 changelog.gz"_s}},
        {"a column whose heading was not read",
         {at(u"Name"_s, 0, 0), at(u"Modified"_s, 300, 0), at(u"report.pdf"_s, 0, 1), at(u"350 MB"_s, 200, 1),
          at(u"12/03/2024"_s, 300, 1), at(u"photos"_s, 0, 2), at(u"2 GB"_s, 200, 2), at(u"11/28/2024"_s, 300, 2)},
         {u"Name"_s, u"Modified"_s, u"report.pdf"_s, u"350 MB"_s, u"12/03/2024"_s, u"photos"_s, u"2 GB"_s,
          u"11/28/2024"_s}},
        {"a paragraph beside a column of links keeps its lines",
         {at(u"The harbour town wakes slowly in"_s, 0, 0), at(u"Home"_s, 300, 0),
          at(u"winter. Boats stay tied to the quay"_s, 0, 1), at(u"News"_s, 300, 1),
          at(u"until the fog lifts."_s, 0, 2)},
         {u"The harbour town wakes slowly in winter. Boats stay tied to the quay until the fog lifts."_s, u"Home"_s,
          u"News"_s}},
        {"a column of running text goes on past the end of the one beside it",
         {at(u"The harbour town wakes slowly in winter"_s, 0, 0), at(u"Nobody goes out before noon"_s, 320, 0),
          at(u"and the boats stay tied to the quay."_s, 0, 1), at(u"and the shops open late."_s, 320, 1),
          at(u"Fishermen mend their nets in the sheds"_s, 0, 2)},
         {u"The harbour town wakes slowly in winter and the boats stay tied to the quay. Fishermen mend their nets in "
          u"the sheds"_s,
          u"Nobody goes out before noon and the shops open late."_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(TextBlock::blocks(c.lines)), c.blocks) << c.name;
}

// The counterpart to the table: here the rows of both columns line up exactly, yet the text must
// be read down the left column to its end before the right one starts.
TEST(Blocks, ColumnsOfRunningTextAreReadOneAfterTheOther)
{
    // Lines 16 px high, 20 px apart; two columns under a title, their paragraphs ending at one height.
    const auto at = [](const QString& text, double x, int row) {
        // Within a paragraph the gap is 4 px. A skipped row leaves 24 px, more than 0.7 x 16 =
        // 11.2, and so ends the paragraph.
        return line(text, x, 40 + row * 20, 8 * double(text.size()), 16);
    };
    // Row 2 is empty in both columns, so the paragraph breaks fall at the same height and form a
    // blank band across the page. Cutting the page at that band first would read the two upper
    // paragraphs before the lower ones. The title is 400 px wide and reaches over the right
    // column's start at 320, so it belongs to neither column.
    const QList<TextLine> lines{
        line(u"The harbour in winter"_s, 0, 0, 400, 30),  at(u"The boats stay tied to the quay"_s, 0, 0),
        at(u"until the fog lifts from the bay."_s, 0, 1), at(u"Nobody goes out before noon and"_s, 320, 0),
        at(u"the shops open late in the day."_s, 320, 1), at(u"In spring the town wakes again"_s, 0, 3),
        at(u"and the ferries come back."_s, 0, 4),        at(u"The market fills the square on"_s, 320, 3),
        at(u"every morning of the week."_s, 320, 4),
    };
    // Both left paragraphs come before both right ones, and the title comes first as a block of
    // its own.
    EXPECT_EQ(
        texts(TextBlock::blocks(lines)),
        (QStringList{u"The harbour in winter"_s, u"The boats stay tied to the quay until the fog lifts from the bay."_s,
                     u"In spring the town wakes again and the ferries come back."_s,
                     u"Nobody goes out before noon and the shops open late in the day."_s,
                     u"The market fills the square on every morning of the week."_s}));
}

// Labels stacked one under another, each beside a field of its own that holds no text, are set
// further apart than running text's lines: each is a block.
TEST(Blocks, LabelsStackedWithRoomBetweenThemAreBlocksOfTheirOwn)
{
    struct Case
    {
        const char* name;
        QList<TextLine> lines;
        QStringList blocks;
    };
    // The labels' gaps of 9 to 10 px are inside 0.7 x 17.9 = 12.5, so the distance bound does not
    // part them, and "city" even starts in lower case. The airy paragraph has a similar gap, 10 px
    // for 20 px lines, but its lines are long, so its short last line stays. Short lines also stay
    // together when set close or when a comma or broken word leads on. "calendar:" parts from a
    // finished sentence, whereas "also:" follows an unfinished one and "a size:" an abbreviation's
    // full stop.
    const QList<Case> cases{
        // As the recogniser boxes a Tk form's labels, "City" read in lower case.
        {"a form's labels beside empty entries",
         {line(u"First name"_s, 11.8, 16.5, 77.4, 17.9), line(u"Last name"_s, 12.0, 44.7, 76.0, 16.3),
          line(u"Street address"_s, 11.8, 70.5, 106.4, 17.9), line(u"city"_s, 11.8, 97.5, 30.4, 17.9),
          line(u"Postal code"_s, 11.8, 124.5, 83.4, 17.9)},
         {u"First name"_s, u"Last name"_s, u"Street address"_s, u"city"_s, u"Postal code"_s}},
        {"a paragraph with airy leading keeps its short last line",
         {line(u"The backup finished, but some files could not be"_s, 0, 0, 400, 20),
          line(u"copied because they were open in another"_s, 0, 30, 340, 20), line(u"program."_s, 0, 60, 70, 20)},
         {u"The backup finished, but some files could not be copied because they were open in another program."_s}},
        {"a heading of two short lines set close",
         {line(u"Harbour Town"_s, 0, 0, 240, 40), line(u"Gazette"_s, 0, 42, 140, 40)},
         {u"Harbour Town Gazette"_s}},
        {"short lines that go on after a comma or a broken word",
         {line(u"Salt, pepper,"_s, 0, 0, 110, 20), line(u"oil and gar-"_s, 0, 30, 110, 20),
          line(u"lic"_s, 0, 60, 30, 20)},
         {u"Salt, pepper, oil and garlic"_s}},
        // As the recogniser boxes a calendar dialog's message over its label, read in lower case.
        {"a calendar's label under the message",
         {line(u"Pick the day of the meeting."_s, 11.8, 11.5, 185.4, 17.9),
          line(u"calendar:"_s, 11.8, 34.5, 63.4, 17.9)},
         {u"Pick the day of the meeting."_s, u"calendar:"_s}},
        {"a paragraph's last line before a list",
         {line(u"Copying keeps the dates of the files, and"_s, 0, 0, 330, 18), line(u"also:"_s, 0, 20, 38, 18)},
         {u"Copying keeps the dates of the files, and also:"_s}},
        {"a sentence going on after an abbreviation",
         {line(u"Some options take a value, e.g."_s, 0, 0, 240, 18), line(u"a size:"_s, 0, 20, 56, 18)},
         {u"Some options take a value, e.g. a size:"_s}},
        {"a longer sentence ending in a colon under the one before",
         {line(u"A character that, when unquoted, separates words."_s, 0, 0, 380, 18),
          line(u"One of the following:"_s, 0, 20, 160, 18)},
         {u"A character that, when unquoted, separates words. One of the following:"_s}},
    };
    // A wrong join shows up as two labels in one string, a wrong split as an extra entry in the
    // list.
    for (const Case& c : cases)
        EXPECT_EQ(texts(TextBlock::blocks(c.lines)), c.blocks) << c.name;
}

// Columns side by side whose rows do not line up are read one after the other; a table's columns,
// and buttons beside a toolbar's others, line up and are read row by row.
TEST(Blocks, ColumnsWhoseRowsDoNotLineUpAreReadOneAfterTheOther)
{
    struct Case
    {
        const char* name;
        QList<TextLine> lines;
        QStringList blocks;
    };
    // The sidebar's "Desktop" starts at 88.5 between list rows at 50.7 and 97.5, so the two sides
    // do not share rows; the sidebar is read to its end and then the list row by row, with the
    // buttons last. In the toolbar, Undo and Share lie right of the page's text, which ends at 20
    // + 196 = 216, and could look like a column of their own. They share a top of 10 with Open and
    // Save, so the row is read whole.
    const QList<Case> cases{
        // As the recogniser boxes a file chooser's sidebar of places beside its list of files.
        {"a sidebar beside a list",
         {line(u"Recent"_s, 13, 14, 72, 15.6), line(u"Home"_s, 12, 53, 66, 14.6),
          line(u"Desktop"_s, 12, 88.5, 82, 17.9), line(u"Other Locations"_s, 13, 135.5, 128, 17.9),
          line(u"Name"_s, 162, 50.7, 45, 16.3), line(u"Size"_s, 501, 50.7, 34, 16.3),
          line(u"Type"_s, 573, 50.7, 39, 16.3), line(u"annual-report.pdf"_s, 188, 97.5, 116, 17.9),
          line(u"240.0 kB"_s, 503, 97.5, 59, 17.9), line(u"Document"_s, 576, 100, 70, 14.6),
          line(u"budget-2024.ods"_s, 188, 119.8, 111, 17.4), line(u"18.0 kB"_s, 503, 120.5, 51, 17.9),
          line(u"Spreadsheet"_s, 576, 120.5, 84, 17.9), line(u"meeting-notes.txt"_s, 188, 146, 120, 14.6),
          line(u"3.1 kB"_s, 503, 143.5, 43, 17.9), line(u"Text"_s, 575, 146, 31, 14.6),
          line(u"Cancel"_s, 598, 387.5, 45, 17.9), line(u"OK"_s, 699, 390, 23, 14.6)},
         {u"Recent"_s, u"Home"_s, u"Desktop"_s, u"Other Locations"_s, u"Name"_s, u"Size"_s, u"Type"_s,
          u"annual-report.pdf"_s, u"240.0 kB"_s, u"Document"_s, u"budget-2024.ods"_s, u"18.0 kB"_s, u"Spreadsheet"_s,
          u"meeting-notes.txt"_s, u"3.1 kB"_s, u"Text"_s, u"Cancel"_s, u"OK"_s}},
        {"a toolbar's last buttons beyond the end of the page's text under it",
         {line(u"Open"_s, 30, 10, 40, 18), line(u"Save"_s, 130, 10, 36, 18), line(u"Undo"_s, 320, 10, 40, 18),
          line(u"Share"_s, 400, 10, 44, 18), line(u"Albums"_s, 10, 45, 56, 18),
          line(u"Your music library is empty."_s, 20, 80, 196, 18)},
         {u"Open"_s, u"Save"_s, u"Undo"_s, u"Share"_s, u"Albums"_s, u"Your music library is empty."_s}},
    };
    // The blocks here are single lines, so the two cases test the reading order and that nothing
    // is joined across or down.
    for (const Case& c : cases)
        EXPECT_EQ(texts(TextBlock::blocks(c.lines)), c.blocks) << c.name;
}

// A term and its definition follow each other closely with a deeper indent, which also happens in
// a paragraph with hanging lines. The cases separate the two by how far the upper line reaches and
// by what it says.
TEST(Blocks, ATermOverItsIndentedDefinitionIsABlockOfItsOwn)
{
    // A manual in a terminal: 8 px a character, lines 16 px apart.
    const auto at = [](const QString& text, int column, int row) {
        // Takes a column and a row of the terminal's grid, not pixels. Boxes are 13 px high, so
        // rows leave 3 px, and column 14 lies 56 px right of column 7.
        return line(text, 8.0 * column, 16.0 * row, 8 * double(text.size()), 13);
    };
    struct Case
    {
        const char* name;
        QList<TextLine> lines;
        QStringList blocks;
    };
    // "-a, --all" ends at 128, short of its definition's end, and parts from it even before lower
    // case. The tar sentence ends at 56 + 62 x 8 = 552, past the 384 of the line hanging under it,
    // and keeps that line. "blank" ends at 96 and its definition starts at 112; 16 px is more than
    // 0.8 x 13 = 10.4, so the two do not merge. After a colon a lower-case line goes on, a line of
    // signs does not. The commands' boxes overlap the next row by 4 px, so a negative gap must not
    // upset grouping or order.
    const QList<Case> cases{
        {"an option over its description",
         {at(u"-A, --catenate, --concatenate"_s, 7, 0),
          at(u"Append archive to the end of another archive. The arguments are"_s, 14, 1),
          at(u"treated as the names of archives to append."_s, 14, 2)},
         {u"-A, --catenate, --concatenate"_s,
          u"Append archive to the end of another archive. The arguments are treated as the names of archives to "
          u"append."_s}},
        {"a definition that starts in lower case",
         {at(u"--attributes-only"_s, 7, 0), at(u"don't copy the file data, just the attributes"_s, 14, 1)},
         {u"--attributes-only"_s, u"don't copy the file data, just the attributes"_s}},
        {"terms beside their definitions under a sentence",
         {at(u"The following definitions are used."_s, 7, 0), at(u"blank"_s, 7, 1), at(u"A space or tab."_s, 14, 1),
          at(u"word"_s, 7, 2), at(u"A sequence of characters."_s, 14, 2)},
         {u"The following definitions are used."_s, u"blank"_s, u"A space or tab."_s, u"word"_s,
          u"A sequence of characters."_s}},
        {"an option whose description is one short line",
         {at(u"-a, --all"_s, 7, 0), at(u"do not ignore entries starting with ."_s, 14, 1)},
         {u"-a, --all"_s, u"do not ignore entries starting with ."_s}},
        {"terms beside their definitions under a sentence whose full stop was read as a comma",
         {at(u"The following definitions are used throughout the rest of this document,"_s, 7, 0), at(u"blank"_s, 7, 1),
          at(u"A space or tab."_s, 14, 1), at(u"word"_s, 7, 2), at(u"A sequence of characters."_s, 14, 2)},
         {u"The following definitions are used throughout the rest of this document,"_s, u"blank"_s,
          u"A space or tab."_s, u"word"_s, u"A sequence of characters."_s}},
        {"the next term under the last line of a definition",
         {at(u"A character that, when unquoted, separates words"_s, 14, 0), at(u"control operator"_s, 7, 1),
          at(u"A token that performs a control function. It is one of the"_s, 14, 2),
          at(u"following symbols."_s, 14, 3)},
         {u"A character that, when unquoted, separates words"_s, u"control operator"_s,
          u"A token that performs a control function. It is one of the following symbols."_s}},
        {"a line of signs under the line that introduces it",
         {at(u"A character that separates words. One of the following:"_s, 14, 0),
          at(u"| & ; ( ) < > space tab newline"_s, 14, 1)},
         {u"A character that separates words. One of the following:"_s, u"| & ; ( ) < > space tab newline"_s}},
        {"a sentence that goes on after a colon in lower case",
         {at(u"It takes three kinds of argument, which are:"_s, 7, 0),
          at(u"names, numbers and the words in quotes."_s, 7, 1)},
         {u"It takes three kinds of argument, which are: names, numbers and the words in quotes."_s}},
        {"commands under labels, their boxes as tall as the rows are apart",
         {line(u"Pull:"_s, 72, 0, 40, 17), line(u"rsync [OPTION...] [USER@]HOST:SRC... [DEST]"_s, 96, 13, 344, 17),
          line(u"Push:"_s, 72, 26, 40, 17), line(u"rsync [OPTION...] SRC... [USER@]HOST:DEST"_s, 96, 39, 328, 17)},
         {u"Pull:"_s, u"rsync [OPTION...] [USER@]HOST:SRC... [DEST]"_s, u"Push:"_s,
          u"rsync [OPTION...] SRC... [USER@]HOST:DEST"_s}},
        {"a paragraph whose lines hang under a full first line",
         {at(u"The options listed in the table below tell GNU tar what to do."_s, 7, 0),
          at(u"Exactly one of them must be given."_s, 14, 1)},
         {u"The options listed in the table below tell GNU tar what to do. Exactly one of them must be given."_s}},
    };
    // Terms and definitions must alternate in the result as they do on the page, so a definition
    // read before its term fails as well as one joined to it.
    for (const Case& c : cases)
        EXPECT_EQ(texts(TextBlock::blocks(c.lines)), c.blocks) << c.name;
}
