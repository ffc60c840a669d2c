#include "support/QtPrinting.h"
#include "capture/TextFitting.h"

#include "capture/QtTextMeasuringService.h"
#include "capture/ResultOverlayViewModel.h"
#include "fakes/FakeTextMeasurer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace korvane;
using namespace Qt::StringLiterals;
using korvane::testing::FakeTextMeasurer;
namespace fitting = korvane::TextFitting;

namespace {

TextBlock blockOfLines(int count, double lineHeightPixels)
{
    TextBlock block;
    for (int i = 0; i < count; ++i)
        block.lines.append(TextLine{u"line"_s, Rect(0, i * lineHeightPixels, 100, lineHeightPixels), 1});
    block.text = u"original"_s;
    return block;
}

TranslatedBlock translatedBlock(int lines, double lineHeightPixels, const QString& translation = u"translation"_s)
{
    return TranslatedBlock{blockOfLines(lines, lineHeightPixels), translation, true};
}

const fitting::Look look{{1, 1, 1}, {0, 0, 0}, TextAlignmentHint::leading};

// Text of a fixed width at any size: one line of 18 points, or as many as wrapping at the width needs.
FakeTextMeasurer fixedWidth(double width, double lineHeight = 18)
{
    FakeTextMeasurer measurer;
    measurer.rule = [width, lineHeight](const QString&, double, double maxWidth) {
        const double lines = width <= maxWidth ? 1 : std::ceil(width / maxWidth);
        return Size{std::min(width, maxWidth), lines * lineHeight};
    };
    return measurer;
}

} // namespace

TEST(TextFitting, StartingSizeFromTheLineHeight)
{
    struct Case
    {
        double lineHeightPixels, scale, size;
    };
    const Case cases[] = {{40, 2, 15.5}, {33, 2, 12.5}, {24, 1, 18.5}, {20, 2, 9}, {0, 2, 9}};
    for (const Case& c : cases)
        EXPECT_EQ(fitting::startingSize(blockOfLines(3, c.lineHeightPixels), c.scale), c.size) << c.lineHeightPixels;
    // A broken scale must not give a size that never shrinks to the minimum.
    EXPECT_EQ(fitting::startingSize(blockOfLines(1, 20), 0), fitting::minimumSize);
    EXPECT_EQ(fitting::startingSize(blockOfLines(1, 20), std::nan("")), fitting::minimumSize);
}

TEST(TextFitting, WidensAOneLineParagraphIntoFreeSpaceBesideIt)
{
    const Rect rect(0, 0, 100, 20);
    const Rect neighbour(110, 0, 80, 20); // same row, starts at x = 110
    const Rect bounds(0, 0, 400, 200);
    struct Case
    {
        const char* name;
        double width;
        TextAlignmentHint alignment;
        QList<Rect> others;
        std::optional<Rect> expected;
    };
    const QList<Case> cases{
        {"fits already", 90, TextAlignmentHint::leading, {neighbour}, rect},
        {"up to the gap before the neighbour", 104, TextAlignmentHint::leading, {neighbour}, Rect(0, 0, 104, 20)},
        {"past the gap", 108, TextAlignmentHint::leading, {neighbour}, std::nullopt},
        {"no neighbour: up to the region's edge", 400, TextAlignmentHint::leading, {}, Rect(0, 0, 400, 20)},
        {"no neighbour: not past the region", 401, TextAlignmentHint::leading, {}, std::nullopt},
        {"a neighbour on another row is no limit",
         300,
         TextAlignmentHint::leading,
         {Rect(110, 30, 80, 20)},
         Rect(0, 0, 300, 20)},
        {"centred, pushed inward from the left edge", 160, TextAlignmentHint::center, {}, Rect(0, 0, 160, 20)},
    };
    for (const Case& c : cases) {
        auto measurer = fixedWidth(c.width);
        EXPECT_EQ(fitting::widenedSingleLineRect(u"t"_s, c.alignment, c.others, rect, 15, bounds, measurer), c.expected)
            << c.name;
        EXPECT_EQ(measurer.calls.front().maxWidth, std::numeric_limits<double>::max()) << "measured without wrapping";
    }

    // Centred in the middle of free space: it stays centred on the paragraph.
    auto measurer = fixedWidth(140);
    EXPECT_EQ(fitting::widenedSingleLineRect(u"t"_s, TextAlignmentHint::center, {}, Rect(100, 0, 100, 20), 15, bounds,
                                             measurer),
              Rect(80, 0, 140, 20));

    // A line a little taller than its paragraph keeps its middle and gets its whole height.
    auto taller = fixedWidth(90, 24);
    EXPECT_EQ(fitting::widenedSingleLineRect(u"t"_s, TextAlignmentHint::leading, {}, rect, 15, bounds, taller),
              Rect(0, -2, 100, 24));
    taller = fixedWidth(160, 24);
    EXPECT_EQ(fitting::widenedSingleLineRect(u"t"_s, TextAlignmentHint::leading, {}, rect, 15, bounds, taller),
              Rect(0, -2, 160, 24));

    // Too tall for the paragraph (the text breaks, or the font is too big): never widened.
    FakeTextMeasurer tall;
    tall.rule = [](const QString&, double, double) { return Size{50, 31}; };
    EXPECT_EQ(fitting::widenedSingleLineRect(u"t"_s, TextAlignmentHint::leading, {}, rect, 15, bounds, tall),
              std::nullopt);
}

TEST(TextFitting, ShrinksInHalfPointStepsThenGrowsDownToTheNextParagraph)
{
    const Rect bounds(0, 0, 300, 400);
    const QList<Rect> rects{Rect(0, 0, 200, 40), Rect(50, 100, 200, 40), Rect(250, 60, 40, 40)};
    const QList<fitting::Look> looks{look, look, look};

    // No room below it: it fits at a size in between, and the loop stops there.
    FakeTextMeasurer measurer;
    measurer.rule = [](const QString&, double size, double) { return Size{200, size * 3}; }; // 3 lines
    fitting::Look closed = look;
    closed.clearance = fitting::Clearance{};
    auto styled = fitting::styledBlocks({translatedBlock(2, 40)}, {rects[0]}, {closed}, bounds, 2, measurer);
    ASSERT_TRUE(styled[0].has_value());
    EXPECT_EQ(styled[0]->fontSize, 13); // 15.5 → 13: 13 × 3 = 39 ≤ 40
    EXPECT_EQ(styled[0]->rect, rects[0]);
    EXPECT_EQ(styled[0]->background, look.background);
    // Room below not known: it keeps its size, grown by up to a line (20 points).
    styled = fitting::styledBlocks({translatedBlock(2, 40)}, {rects[0]}, {look}, bounds, 2, measurer);
    EXPECT_EQ(styled[0]->fontSize, 15.5);
    EXPECT_EQ(styled[0]->rect, Rect(0, 0, 200, 46.5));

    // Never fits: down to 9, then grown only as far as the paragraph below that shares its width.
    measurer.rule = [](const QString&, double, double) { return Size{200, 130}; };
    measurer.calls.clear();
    styled = fitting::styledBlocks({translatedBlock(2, 40), translatedBlock(2, 40, u"below"_s)}, {rects[0], rects[1]},
                                   {look, look}, bounds, 2, measurer);
    EXPECT_EQ(styled[0]->fontSize, 9);
    EXPECT_EQ(styled[0]->rect, Rect(0, 0, 200, 100)) << "stopped at the top of the paragraph below";
    // Measured once at each size from 15.5 down to 9 (14 sizes).
    EXPECT_EQ(std::count_if(measurer.calls.begin(), measurer.calls.end(),
                            [](const auto& call) { return call.text == u"translation"_s; }),
              14);

    // With nothing below it, it grows to the region's bottom at most, and never past what it needs.
    measurer.rule = [](const QString&, double, double) { return Size{200, 130}; };
    styled = fitting::styledBlocks({translatedBlock(2, 40)}, {Rect(0, 300, 200, 40)}, {look}, bounds, 2, measurer);
    EXPECT_EQ(styled[0]->rect, Rect(0, 300, 200, 100));
    styled = fitting::styledBlocks({translatedBlock(2, 40)}, {rects[0]}, {look}, bounds, 2, measurer);
    EXPECT_EQ(styled[0]->rect, Rect(0, 0, 200, 130));
}

TEST(TextFitting, KeptParagraphsGetNothingAndIndicesStay)
{
    auto measurer = fixedWidth(50);
    QList<TranslatedBlock> blocks{translatedBlock(2, 40), TranslatedBlock{blockOfLines(1, 40), u"12:30"_s, false},
                                  translatedBlock(1, 20)};
    const auto styled = fitting::styledBlocks(blocks, {Rect(0, 0, 200, 40), Rect(0, 50, 50, 20), Rect(0, 80, 100, 10)},
                                              {look, look, look}, Rect(0, 0, 300, 300), 2, measurer);
    ASSERT_EQ(styled.size(), 3);
    EXPECT_TRUE(styled[0].has_value());
    EXPECT_FALSE(styled[1].has_value());
    ASSERT_TRUE(styled[2].has_value());
    EXPECT_EQ(styled[2]->fontSize, 9); // a paragraph starting at 9 points
    EXPECT_TRUE(fitting::styledBlocks({}, {}, {}, Rect(0, 0, 10, 10), 1, measurer).isEmpty());
}

TEST(TextFitting, AOneLineParagraphShrinksOnOneLineBesideItsNeighbour)
{
    // One line of 40 px at scale 2 (15.5 points) in 100 × 20 points; text 13 points wide per point of
    // size (201.5 at 15.5), 1.25 high per point and line.
    FakeTextMeasurer measurer;
    measurer.rule = [](const QString&, double size, double maxWidth) {
        const double width = 13 * size;
        const double lines = width <= maxWidth ? 1 : std::ceil(width / maxWidth);
        return Size{std::min(width, maxWidth), lines * 1.25 * size};
    };
    const Rect rect(0, 0, 100, 20);
    const Rect bounds(0, 0, 400, 200);
    struct Case
    {
        const char* name;
        Rect neighbour;
        double size;
        Rect expected;
    };
    const Case cases[] = {
        // Wrapped into its own width it would fit only at 9 points on two lines.
        {"room beside: one line at the largest size that fits", Rect(190, 0, 80, 20), 14, Rect(0, 0, 182, 20)},
        // Two lines at 9 points only with its one word broken: one line a little smaller instead.
        {"no room beside: shrunk on one line below the minimum", Rect(105, 0, 80, 20), 7.5, Rect(0, 0, 100, 20)},
    };
    for (const Case& c : cases) {
        const auto styled = fitting::styledBlocks({translatedBlock(1, 40), translatedBlock(1, 40, u"link"_s)},
                                                  {rect, c.neighbour}, {look, look}, bounds, 2, measurer);
        ASSERT_TRUE(styled[0].has_value()) << c.name;
        EXPECT_EQ(styled[0]->fontSize, c.size) << c.name;
        EXPECT_EQ(styled[0]->rect, c.expected) << c.name;
    }
}

// Lines of one size of text are painted at one size, measured as the overlay paints: a paragraph and
// its last line read as a paragraph of its own (lower, having no descenders), the labels of a menu
// bar, lines that repeat one another read a pixel apart on a large screen. A heading stays larger.
TEST(TextFitting, LinesOfOneSizeOfTextArePaintedAtOneSize)
{
    const QtTextMeasuringService measurer;
    const Rect bounds(0, 0, 2000, 1000);
    // One paragraph per entry: its line heights in pixels, one line under another from `top`.
    struct Paragraph
    {
        QList<double> lineHeights;
        QString translation;
        double left = 0;
        double top = 0;
    };
    struct Case
    {
        const char* name;
        double scale;
        QList<Paragraph> paragraphs;
        bool sameSize;
    };
    const QString sentence = u"The archive is written to the named file"_s;
    const QList<Case> cases{
        {"a paragraph and its last line",
         1,
         {{{20, 20, 20, 20}, sentence + u" and read back from it later on."_s, 0, 0}, {{16}, u"in one go."_s, 0, 92}},
         true},
        {"labels of a menu bar",
         1,
         {{{15}, u"File"_s, 0},
          {{13}, u"Edit"_s, 60},
          {{16}, u"Tools"_s, 120},
          {{16}, u"Help"_s, 200},
          {{14}, u"View"_s, 260}},
         true},
        {"one line shown twice, read a pixel apart", 2, {{{40}, sentence, 0, 0}, {{42}, sentence, 0, 300}}, true},
        {"a heading over its text", 1, {{{30}, u"Options"_s, 0, 0}, {{20, 20}, sentence, 0, 40}}, false},
    };
    for (const Case& c : cases) {
        QList<TranslatedBlock> blocks;
        QList<Rect> rects;
        QList<fitting::Look> looks;
        for (const Paragraph& p : c.paragraphs) {
            TextBlock block;
            double y = p.top * c.scale;
            for (const double h : p.lineHeights) {
                block.lines.append(TextLine{u"line"_s, Rect(p.left * c.scale, y, 900, h), 1});
                y += h * 1.15;
            }
            block.text = u"original"_s;
            const Rect box = block.lines.first().boxInImagePixels.united(block.lines.last().boxInImagePixels);
            rects.append(
                Rect(box.minX() / c.scale, box.minY() / c.scale, box.width() / c.scale, box.height() / c.scale));
            blocks.append(TranslatedBlock{block, p.translation, true});
            looks.append(look);
        }
        const auto styled = fitting::styledBlocks(blocks, rects, looks, bounds, c.scale, measurer);
        QList<double> sizes;
        for (const auto& entry : styled) {
            ASSERT_TRUE(entry.has_value()) << c.name;
            sizes.append(entry->fontSize);
        }
        const bool same = std::ranges::all_of(sizes, [&](double size) { return size == sizes.first(); });
        EXPECT_EQ(same, c.sameSize) << c.name << ": " << ::testing::PrintToString(sizes);
    }
}

// Each painted paragraph starts at its own size of text: text kept as it is (a calendar's days, a
// "No" left untranslated) has no say in it, a line of capitals or digits is lower only for want of
// descenders, and a heading or small print stays apart from the text around it.
TEST(TextFitting, EachPaintedParagraphStartsAtItsOwnSizeOfText)
{
    struct Paragraph
    {
        QList<std::pair<QString, double>> lines; // text and box height in pixels
        bool painted = true;
        std::optional<double> size = std::nullopt;
    };
    struct Case
    {
        const char* name;
        QList<Paragraph> paragraphs;
    };
    const QString sentence = u"Do you want to save the changes?"_s;
    const QString body = u"Parents who can help should sign up by the office"_s;
    const QList<Case> cases{
        {"a question over its buttons, one kept",
         {{{{sentence, 18}}, true, 14}, {{{u"Yes"_s, 14.6}}, true, 14}, {{{u"No"_s, 14.6}}, false}}},
        {"a sentence over a calendar's days, kept",
         {{{{u"Pick the day of the meeting."_s, 18}}, true, 14},
          {{{u"13"_s, 14.6}}, false},
          {{{u"14"_s, 14.6}}, false},
          {{{u"15"_s, 14.6}}, false},
          {{{u"20 21 22"_s, 14.6}}, false}}},
        {"a subheading over its text",
         {{{{u"Getting there"_s, 21.5}}, true, 16.5}, {{{body, 18}, {body, 18}}, true, 14}}},
        {"small print under the text", {{{{body, 18}, {body, 18}, {body, 18}}, true, 14}, {{{body, 15}}, true, 11.5}}},
    };
    for (const Case& c : cases) {
        QList<TranslatedBlock> blocks;
        double y = 0;
        for (const Paragraph& p : c.paragraphs) {
            TextBlock block;
            for (const auto& [text, height] : p.lines) {
                block.lines.append(TextLine{text, Rect(0, y, 600, height), 1});
                y += height * 1.5;
            }
            block.text = TextBlock::joinedText(block.lines);
            blocks.append(TranslatedBlock{block, p.painted ? u"traducido"_s : block.text, p.painted});
        }
        const QList<double> sizes = fitting::startingSizes(blocks, 1);
        for (qsizetype i = 0; i < c.paragraphs.size(); ++i) {
            if (c.paragraphs[i].size)
                EXPECT_EQ(sizes[i], *c.paragraphs[i].size) << c.name << ", paragraph " << i;
        }
    }
}

// A translation is painted with its words whole: the font shrinks until the longest word fits the
// paragraph's width rather than breaking it in two, as a menu's one-word label would be.
TEST(TextFitting, WordsAreNeverBrokenToFitAParagraph)
{
    const QtTextMeasuringService measurer;
    const Rect bounds(0, 0, 800, 600);
    struct Case
    {
        const char* name;
        QString text;
        Rect rect;
        int lines;       // of 19 pixels, at scale 1
        double smallest; // the font size it may come down to
    };
    const QList<Case> cases{
        {"a one-word label two lines tall", u"Herramientas"_s, Rect(100, 40, 90, 40), 2, 12},
        {"a long word in a short paragraph", u"Die Donaudampfschifffahrt fährt"_s, Rect(100, 40, 150, 40), 2, 9},
    };
    for (const Case& c : cases) {
        TextBlock block;
        for (int i = 0; i < c.lines; ++i)
            block.lines.append(TextLine{u"line"_s, Rect(c.rect.minX(), c.rect.minY() + 21 * i, c.rect.width(), 19), 1});
        const auto styled =
            fitting::styledBlocks({TranslatedBlock{block, c.text, true}}, {c.rect}, {look}, bounds, 1, measurer);
        ASSERT_TRUE(styled[0].has_value()) << c.name;
        const double size = styled[0]->fontSize;
        for (const QString& word : c.text.split(u' '))
            EXPECT_LE(measurer.size(word, size, std::numeric_limits<double>::max()).width, styled[0]->rect.width())
                << c.name << ": \"" << word.toStdString() << "\" at " << size;
        EXPECT_GE(size, c.smallest) << c.name << ": not much smaller";
    }
}

// The rectangle a translation is painted in holds its lines whole: a one-line paragraph whose box
// is lower than a line of the font it gets (a 9-pixel footer, or letters without ascenders and
// descenders) is given a line's height about its middle rather than having the line cut.
TEST(TextFitting, PaintedLinesAreNeverCutByTheirRectangle)
{
    const QtTextMeasuringService measurer;
    const Rect bounds(0, 0, 800, 600);
    struct Case
    {
        const char* name;
        QString text;
        Rect rect; // points, at scale 1
    };
    const QList<Case> cases{
        {"a 9-pixel footer", u"Page 3 of 12, printed on the first of May"_s, Rect(10, 500, 300, 9)},
        {"a line of short letters", u"more versions are now in use"_s, Rect(10, 100, 300, 12)},
    };
    for (const Case& c : cases) {
        TextBlock block;
        block.lines.append(TextLine{u"line"_s, c.rect, 1});
        const auto styled =
            fitting::styledBlocks({TranslatedBlock{block, c.text, true}}, {c.rect}, {look}, bounds, 1, measurer);
        ASSERT_TRUE(styled[0].has_value()) << c.name;
        const Rect painted = styled[0]->rect;
        const Size needed = measurer.size(c.text, styled[0]->fontSize, painted.width());
        EXPECT_LE(needed.height, painted.height()) << c.name;
        EXPECT_NEAR(painted.midY(), c.rect.midY(), 1) << c.name << ": where the line was";
    }
}

// A label whose translation is longer keeps its size where the background below it is clear: it
// wraps at its words within its own width, growing down, rather than shrinking onto one line. A word
// wider than the label is shrunk until it fits whole, and the rest still wraps below it.
TEST(TextFitting, ALongerLabelWrapsAtItsWordsIntoTheRoomBelowBeforeItShrinks)
{
    const QtTextMeasuringService measurer;
    const Rect bounds(0, 0, 800, 600);
    // Neighbours on its row leave it no room beside it.
    const Rect left(40, 40, 40, 19);
    const Rect right(226, 40, 60, 19);
    struct Case
    {
        const char* name;
        QString text;
        double width;
        double roomBelow; // clear pixels sampled under the label
        double smallest;  // the size it may come down to
        double largest;
        bool wraps;
    };
    const QList<Case> cases{
        {"room below: two lines at its own size", u"Elegir el día de la reunión"_s, 120, 60, 14.5, 14.5, true},
        {"no room below: shrunk onto one line", u"Elegir el día de la reunión"_s, 120, 0, 9, 11, false},
        {"a word wider than the label: shrunk only until it fits whole", u"Herramientas del sistema"_s, 80, 60, 11,
         12.5, true},
    };
    for (const Case& c : cases) {
        const Rect rect(100, 40, c.width, 19);
        TextBlock block;
        block.lines.append(TextLine{u"line"_s, rect, 1});
        fitting::Look clear = look;
        clear.clearance = fitting::Clearance{8, 8, 8, c.roomBelow};
        const auto styled =
            fitting::styledBlocks({TranslatedBlock{block, c.text, true}, TranslatedBlock{block, u"a"_s, true},
                                   TranslatedBlock{block, u"b"_s, true}},
                                  {rect, left, right}, {clear, look, look}, bounds, 1, measurer);
        ASSERT_TRUE(styled[0].has_value()) << c.name;
        const StyledBlock& painted = *styled[0];
        EXPECT_GE(painted.fontSize, c.smallest) << c.name;
        EXPECT_LE(painted.fontSize, c.largest) << c.name;
        EXPECT_GE(painted.rect.minX(), left.maxX()) << c.name;
        EXPECT_LE(painted.rect.maxX(), right.minX()) << c.name;
        EXPECT_LE(painted.rect.maxY(), rect.maxY() + c.roomBelow) << c.name << ": within the clear room";
        EXPECT_EQ(painted.rect.height() > rect.height(), c.wraps) << c.name;
        for (const QString& word : c.text.split(u' '))
            EXPECT_LE(measurer.size(word, painted.fontSize, std::numeric_limits<double>::max()).width,
                      painted.rect.width())
                << c.name << ": \"" << word.toStdString() << "\" whole at " << painted.fontSize;
    }
}

// A translation and its patch stay inside the label's frame, measured as the overlay paints: not over
// a frame's edge the recognised box reaches over, not widened past where the background stops being
// clear (however far the next label is), and not grown down past the room below. A one-line label
// too long for its room even at the minimum size stays one line, a little smaller, rather than
// having its word broken over the frame below it.
TEST(TextFitting, APaintedLabelStaysInsideItsFrame)
{
    const QtTextMeasuringService measurer;
    const Rect bounds(0, 0, 800, 600);
    struct Case
    {
        const char* name;
        QString text;
        Rect rect; // points, at scale 1
        int lines; // of 19 points
        fitting::Clearance clearance;
        QList<Rect> others;
        bool smallerThanTheMinimum;
    };
    const QList<Case> cases{
        {"a frame's edge the box reaches over", u"Red"_s, Rect(100, 40, 80, 19), 1, {-2, 2, 0, 0}, {}, false},
        {"a neighbour far off, the background clear only a little way",
         u"Configuración"_s,
         Rect(100, 40, 60, 19),
         1,
         {4, 2, 4, 0},
         {Rect(0, 40, 30, 19), Rect(400, 40, 60, 19)},
         false},
        {"a tab's label too long even at the minimum",
         u"Actualizaciones"_s,
         Rect(100, 40, 60, 19),
         1,
         {3, 2, 3, 0},
         {},
         true},
        {"a paragraph that never fits",
         u"Una traducción mucho más larga que el párrafo que la lleva, sin sitio"_s,
         Rect(100, 40, 50, 38),
         2,
         {0, 0, 0, 6},
         {},
         false},
    };
    for (const Case& c : cases) {
        TextBlock block;
        for (int i = 0; i < c.lines; ++i)
            block.lines.append(TextLine{u"line"_s, Rect(c.rect.minX(), c.rect.minY() + 19 * i, c.rect.width(), 19), 1});
        fitting::Look sampled = look;
        sampled.clearance = c.clearance;
        QList<TranslatedBlock> blocks{TranslatedBlock{block, c.text, true}};
        QList<Rect> rects{c.rect};
        QList<fitting::Look> looks{sampled};
        for (const Rect& other : c.others) {
            blocks.append(translatedBlock(1, 19, u"a"_s));
            rects.append(other);
            looks.append(look);
        }
        const auto styled = fitting::styledBlocks(blocks, rects, looks, bounds, 1, measurer);
        ASSERT_TRUE(styled[0].has_value()) << c.name;
        const fitting::Clearance& room = c.clearance;
        const Rect clear(c.rect.minX() - room.left, c.rect.minY() - room.top, c.rect.width() + room.left + room.right,
                         c.rect.height() + room.top + room.bottom);
        ResultOverlayViewModel model(ScreenDescriptor{1, bounds, 1}, std::nullopt, {});
        model.update({styled[0]});
        ASSERT_EQ(model.blocks().size(), 1) << c.name;
        for (const Rect& painted : {model.blocks()[0].rect, model.patchRect(model.blocks()[0])}) {
            EXPECT_GE(painted.minX(), clear.minX()) << c.name;
            EXPECT_LE(painted.maxX(), clear.maxX()) << c.name;
            EXPECT_LE(painted.maxY(), clear.maxY()) << c.name;
        }
        const double size = styled[0]->fontSize;
        EXPECT_EQ(size < fitting::minimumSize, c.smallerThanTheMinimum) << c.name << " at " << size;
        EXPECT_GE(size, fitting::smallestLabelSize) << c.name;
        if (c.smallerThanTheMinimum)
            EXPECT_LE(measurer.size(c.text, size, std::numeric_limits<double>::max()).width, styled[0]->rect.width())
                << c.name << ": on one line";
    }
}

// A bold paragraph is fitted in the bold font it is painted in, wider than the regular one: a
// heading whose translation just fits its width in the regular weight must still fit once bold.
TEST(TextFitting, BoldTextIsFittedInTheBoldFont)
{
    const QtTextMeasuringService measurer;
    const QString text = u"Descripción general del programa"_s;
    const double size = fitting::startingSize(blockOfLines(1, 20), 1);
    // One line of exactly the regular text's width, with a neighbour beside it and the selection's
    // edge under it: no room to widen or to grow.
    const Rect rect(10, 10, measurer.size(text, size, std::numeric_limits<double>::max()).width, 20);
    const Rect neighbour(rect.maxX() + 2, 10, 100, 20);
    const Rect bounds(0, 0, neighbour.maxX(), rect.maxY());
    TextBlock block;
    block.lines.append(TextLine{u"line"_s, rect, 1});
    fitting::Look bold = look;
    bold.bold = true;
    const auto styled = fitting::styledBlocks({TranslatedBlock{block, text, true}, translatedBlock(1, 20)},
                                              {rect, neighbour}, {bold, look}, bounds, 1, measurer);
    ASSERT_TRUE(styled[0].has_value());
    EXPECT_TRUE(styled[0]->bold);
    EXPECT_FALSE(styled[1]->bold);
    const Rect painted = styled[0]->rect;
    const Size needed = measurer.boldSize(text, styled[0]->fontSize, painted.width());
    EXPECT_LE(needed.width, painted.width());
    EXPECT_LE(needed.height, painted.height());
}
