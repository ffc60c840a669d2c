/*
 * Checks how large translated text comes out, and where it lands, when it is fitted over text
 * recognized in a picture. The tests draw their own images with QPainter, run them through
 * recognition, group the lines into blocks and hand those to the fitting code with one rectangle
 * and one look per block. Those lists run parallel to the blocks, so a block's position also finds
 * its fitted style. Nothing is painted back: the assertions compare font sizes, measured widths
 * and rectangles with the source image.
 */
#include "support/CapturePrinting.h"
#include "support/QtPrinting.h"
#include "capture/QtTextMeasuringService.h"
#include "capture/TextFitting.h"
#include "reading/LiveOCRService.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace korvane;
using namespace Qt::StringLiterals;
namespace fitting = korvane::TextFitting;

namespace {

// The size is in pixels, not points, so the drawn text does not depend on the screen's resolution.
// Qt substitutes another family when DejaVu Sans is not installed, which would change the widths
// the tests rely on.
QFont dejaVu(int pixels)
{
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(pixels);
    return font;
}

// Starts from the first line's box, so the block must have at least one line. Uniting that box
// with itself in the first pass changes nothing.
Rect unitedBox(const TextBlock& block)
{
    Rect box = block.lines.front().boxInImagePixels;
    for (const TextLine& line : block.lines)
        box = box.united(line.boxInImagePixels);
    return box;
}

} // namespace

TEST(ScreenFitting, AFooterStaysOneLineAtNearlyItsSizeBesideALink)
{
    // A paragraph in 24 px, and under it a footer in 18 px with a link near the right of its row.
    QImage image(900, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    painter.setFont(dejaVu(24));
    painter.drawText(QRectF(20, 10, 860, 100), Qt::TextWordWrap,
                     u"The museum next door collects photographs of storms, wrecks and rescues along the coast."_s);
    painter.setFont(dejaVu(18));
    painter.drawText(QRectF(0, 120, 900, 30), Qt::AlignCenter, u"Bread, drink and dessert included"_s);
    painter.drawText(QPointF(823, 142), u"Contact"_s);
    // Painting has to be finished before the image is read by recognition.
    painter.end();

    const auto lines = LiveOCRService::recognize(*platform::makeTesseractRecognizer(), image, {});
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    const auto blocks = TextBlock::blocks(*lines);
    const auto footer = std::ranges::find_if(blocks, [](const TextBlock& b) { return b.text.contains(u"dessert"_s); });
    // The iterator is dereferenced from here on, so a footer that was not recognized must stop the
    // test now.
    ASSERT_NE(footer, blocks.end());
    ASSERT_EQ(footer->lines.size(), 1);

    // The footer's translation twice as long as it was: too long for the room beside it at its
    // size, but only a little.
    QList<TranslatedBlock> translated;
    QList<Rect> rects;
    QList<fitting::Look> looks;
    for (const TextBlock& block : blocks) {
        // Comparing addresses picks out the footer itself, not a block with equal text. It works
        // because the loop variable is a reference into the same list the iterator points to.
        translated.append({block, &block == &*footer ? block.text + u" "_s + block.text : block.text, true});
        rects.append(unitedBox(block));
        looks.append({{1, 1, 1}, {0, 0, 0}, TextAlignmentHint::leading});
    }
    const QtTextMeasuringService measurer;
    const auto styled = fitting::styledBlocks(translated, rects, looks, Rect(0, 0, 900, 200), 1, measurer);
    const qsizetype index = std::distance(blocks.begin(), footer);
    ASSERT_TRUE(styled[index].has_value());
    const StyledBlock& style = *styled[index];
    const double start = fitting::startingSize(*footer, 1);
    // A quarter of the size may be lost: from a start of 18, anything down to 13.5 passes.
    EXPECT_GE(style.fontSize, 0.75 * start) << "from " << start;
    // With no limit on the width the measurer has no reason to wrap, so this is the width of the
    // whole text on one line.
    EXPECT_LE(measurer.size(style.text, style.fontSize, std::numeric_limits<double>::max()).width, style.rect.width())
        << "one line";
}

namespace {

// A stretch of a terminal line: its text, and whether it is bold or underlined.
struct Span
{
    QString text;
    bool bold = false;
    bool underline = false;
};

// A manual page as a terminal shows it: DejaVu Sans Mono in 15 px, fully hinted, on 19 px rows and
// in 9 px columns, section names in bold capitals at the left and their text seven columns in.
QImage terminalPage(const QList<QList<Span>>& rows)
{
    constexpr int column = 9;
    constexpr int row = 19;
    // One row more than the text needs leaves a blank strip at the bottom: ten rows give an image
    // 900 by 209 pixels.
    QImage image(100 * column, int(rows.size() + 1) * row, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // The size is tested first because a blank row has no front element. A row that is one
        // underlined run is not bold, so it is indented like other text.
        const bool sectionName = rows[r].size() == 1 && rows[r].front().bold;
        int x = sectionName ? 0 : 7 * column;
        for (const Span& run : rows[r]) {
            QFont font(u"DejaVu Sans Mono"_s);
            font.setPixelSize(15);
            font.setHintingPreference(QFont::PreferFullHinting);
            font.setBold(run.bold);
            font.setUnderline(run.underline);
            painter.setFont(font);
            // Each letter in its own cell, as a terminal sets them.
            for (const QChar c : run.text) {
                // Row r covers the pixels from r * 19 up to (r + 1) * 19, and the baseline sits 4
                // above its lower edge: row 3 starts at 57 and has its baseline at 72.
                painter.drawText(QPointF(x + 3, double((r + 1) * row - 4)), QString(c));
                x += column;
            }
        }
    }
    return image;
}

// The box around the dark pixels of `image` inside `area`; empty when there are none.
Rect inkIn(const QImage& image, const QRect& area)
{
    // Starts as a null rectangle, which Qt ignores when uniting, so the first dark pixel alone
    // sets the box. The area must lie inside the image, and its bottom and right are inclusive in
    // QRect, hence the <= in the loops.
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    return ink.isEmpty() ? Rect() : Rect(ink.x(), ink.y(), ink.width(), ink.height());
}

// Strict comparisons, so boxes that only share an edge do not overlap: one ending at y 76 and one
// starting there are apart.
bool overlap(const Rect& a, const Rect& b)
{
    return std::min(a.maxX(), b.maxX()) > std::max(a.minX(), b.minX())
        && std::min(a.maxY(), b.maxY()) > std::max(a.minY(), b.minY());
}

} // namespace

// Each case draws the same page with another line under SYNOPSIS. A failed ASSERT leaves the whole
// test, so the cases after it do not run, while a failed EXPECT lets them go on; the case's name
// in the message tells which one it was.
TEST(ScreenFitting, AnUnderlinedLineIsPaintedAtItsNeighboursSizeAndLeavesTheHeadingAboveItWhole)
{
    const struct
    {
        const char* name;
        QList<Span> line;
        QString word; // one of its own
    } cases[] = {
        {"bold and underlined words",
         {{u"bash"_s, true},
          {u" ["_s},
          {u"options"_s, false, true},
          {u"] ["_s},
          {u"command_string"_s, false, true},
          {u" | "_s},
          {u"file"_s, false, true},
          {u"]"_s}},
         u"options"_s},
        {"underlined all along", {{u"bash [options] [command_string | file]"_s, false, true}}, u"options"_s},
        {"brackets and bars around bold and underlined words",
         {{u"["_s},
          {u"time"_s, true},
          {u" ["_s},
          {u"-p"_s, true},
          {u"]] [ ! ] "_s},
          {u"command1"_s, false, true},
          {u" [ [|||"_s},
          {u"&"_s, true},
          {u"] "_s},
          {u"command2"_s, false, true},
          {u" ... ]"_s}},
         u"command2"_s},
        {"underlined words first",
         {{u"Korn"_s, false, true}, {u" and "_s}, {u"C"_s, false, true}, {u" shells"_s}},
         u"Korn"_s},
    };
    for (const auto& c : cases) {
        // SYNOPSIS must stay at index 3, because the search for its ink below looks in that row by
        // number.
        const QList<QList<Span>> rows{
            {{u"NAME"_s, true}},
            {{u"bash"_s, true}, {u" - GNU Bourne-Again SHell"_s}},
            {},
            {{u"SYNOPSIS"_s, true}},
            c.line,
            {},
            {{u"DESCRIPTION"_s, true}},
            {{u"Bash"_s, true}, {u" is a command language interpreter that executes commands read from the"_s}},
            {{u"standard input or from a file. It also incorporates useful features from other"_s}},
            {{u"shells of its time."_s}},
        };
        const QImage image = terminalPage(rows);
        const auto lines = LiveOCRService::recognize(*platform::makeTesseractRecognizer(), image, {});
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        const auto blocks = TextBlock::blocks(*lines);
        // Returns the first block containing the word, which is why a case names a word found
        // nowhere earlier on the page: "bash" would match the row under NAME.
        auto blockWith = [&](const QString& word) {
            return std::ranges::find_if(blocks, [&](const TextBlock& b) { return b.text.contains(word); });
        };
        const auto heading = blockWith(u"SYNOPSIS"_s);
        const auto line = blockWith(c.word);
        const auto paragraph = blockWith(u"interpreter"_s);
        ASSERT_NE(heading, blocks.end()) << c.name;
        ASSERT_NE(paragraph, blocks.end()) << c.name;
        ASSERT_NE(line, blocks.end()) << c.name;
        // If recognition had joined the line to the heading or the paragraph, the comparisons
        // below would measure a block against itself.
        ASSERT_NE(line, heading) << c.name;
        ASSERT_NE(line, paragraph) << c.name;

        // Every line is in the same font: the underlined one starts at the paragraph's size.
        const double size = fitting::startingSize(*paragraph, 1);
        // Checks the size before fitting, with one step of tolerance; the same limit is applied
        // again to the fitted size further down.
        EXPECT_LE(fitting::startingSize(*line, 1), size + fitting::sizeStep)
            << c.name << ": " << line->text.toStdString() << ", the paragraph's " << size;

        // Painted as the run paints it, the heading left as it is: the line's patch leaves the
        // heading's letters whole.
        QList<TranslatedBlock> translated;
        QList<Rect> rects;
        QList<fitting::Look> looks;
        for (const TextBlock& block : blocks) {
            // The flag is false for the heading alone, and its text still goes in so that the
            // lists keep one entry per block.
            translated.append({block, block.text, &block != &*heading});
            rects.append(unitedBox(block));
            looks.append({{1, 1, 1}, {0, 0, 0}, TextAlignmentHint::leading});
        }
        const QtTextMeasuringService measurer;
        const auto styled =
            fitting::styledBlocks(translated, rects, looks, Rect(0, 0, image.width(), image.height()), 1, measurer);
        const auto index = std::distance(blocks.begin(), line);
        ASSERT_TRUE(styled[index].has_value()) << c.name;
        EXPECT_LE(styled[index]->fontSize, size + fitting::sizeStep) << c.name;
        // Row 3 of the page, pixels 57 to 75. The box is taken from the drawn letters and not from
        // the recognized box, so it is exact to the pixel.
        const Rect headingInk = inkIn(image, QRect(0, 3 * 19, image.width(), 19));
        EXPECT_FALSE(overlap(styled[index]->rect, headingInk))
            << c.name << ": " << testing::PrintToString(styled[index]->rect) << " over the heading's letters "
            << testing::PrintToString(headingInk);
    }
}
