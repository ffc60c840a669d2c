#include "support/QtPrinting.h"

#include "capture/BlockLooks.h"
#include "reading/TextBlock.h"
#include "reading/LiveOCRService.h"
#include "support/AsyncTesting.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace korvane {

inline void PrintTo(const RGBColor& color, std::ostream* out)
{
    *out << '(' << color.red << ", " << color.green << ", " << color.blue << ')';
}

namespace {

using Pixel = std::function<QRgb(int x, int y)>;

QImage makeImage(int width, int height, const Pixel& pixel, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor::fromRgb(pixel(x, y)));
    return image;
}

QImage filled(int width, int height, QRgb color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

BlockLooks::SamplingBitmap bitmapOf(const QImage& image)
{
    auto bitmap = BlockLooks::rgbaBitmap(image);
    EXPECT_TRUE(bitmap.has_value());
    return bitmap.value_or(BlockLooks::SamplingBitmap{});
}

TextLine lineAt(double x, double y, double width, double height)
{
    return TextLine{u"text"_s, Rect(x, y, width, height), 1};
}

QFont fontOf(const QString& family, int pixels)
{
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// A run of text in its own font and colour.
struct TextRun
{
    QFont font;
    QColor color;
    QString text;
};

// A white page of `size` with the runs drawn one after another on one line from `start`.
QImage linePage(QSize size, QPointF start, const QList<TextRun>& runs)
{
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    for (const TextRun& run : runs) {
        painter.setFont(run.font);
        painter.setPen(run.color);
        painter.drawText(start, run.text);
        start.rx() += QFontMetricsF(run.font).horizontalAdvance(run.text);
    }
    return page;
}

// The look of the one paragraph the real recogniser reads on `page`; none, with a failure, when it
// reads none or several.
std::optional<BlockLooks::Look> onlyParagraphLook(platform::TextRecognizer& recognizer, const QImage& page)
{
    const auto read = LiveOCRService::recognize(recognizer, page, {});
    if (!read) {
        ADD_FAILURE() << read.error().description.toStdString();
        return std::nullopt;
    }
    const QList<TextBlock> blocks = TextBlock::blocks(*read);
    EXPECT_EQ(blocks.size(), 1);
    if (blocks.size() != 1)
        return std::nullopt;
    return BlockLooks::sample(blocks, page).looks.value(0);
}

// Antialiased strokes can shift a sampled text colour by a few levels.
void expectColour(const RGBColor& sampled, const QColor& expected)
{
    EXPECT_NEAR(sampled.red, expected.redF(), 0.06);
    EXPECT_NEAR(sampled.green, expected.greenF(), 0.06);
    EXPECT_NEAR(sampled.blue, expected.blueF(), 0.06);
}

// Each channel tells how deep the sampled ring reached: at depths up to the channel's index
// (red 0, green 1, blue 2) the pixels alternate black and white, which balances to a median of 0.5;
// deeper pixels are full. So a channel reads 1 only when the ring reaches past its depth.
QRgb ringProbe(int x, int y, int width, int height)
{
    const int depth = std::min({x, y, width - 1 - x, height - 1 - y});
    const int checker = (x + y) % 2 == 0 ? 0 : 255;
    const auto channel = [&](int index) { return depth <= index ? checker : 255; };
    return qRgb(channel(0), channel(1), channel(2));
}

TEST(BlockLooksTest, BackgroundIsTheMedianOfARingOneToThreePixelsDeep)
{
    struct Case
    {
        const char* name;
        int width;
        int height;
        RGBColor expected;
    };
    const Case cases[] = {
        {"3 px high: 1 px ring", 10, 3, {0.5, 0.5, 0.5}},
        {"6 x 5: 2 px ring", 6, 5, {1, 0.5, 0.5}},
        {"6 x 6: 3 px ring", 6, 6, {1, 1, 0.5}},
        {"8 x 8: still 3 px", 8, 8, {1, 1, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bitmap =
            bitmapOf(makeImage(c.width, c.height, [&](int x, int y) { return ringProbe(x, y, c.width, c.height); }));
        EXPECT_EQ(BlockLooks::sampleBackground(Rect(0, 0, c.width, c.height), bitmap), c.expected);
    }
}

TEST(BlockLooksTest, RectanglesAreCutToTheBitmap)
{
    const auto bitmap = bitmapOf(makeImage(6, 6, [](int x, int y) { return ringProbe(x, y, 6, 6); }));
    EXPECT_EQ(BlockLooks::sampleBackground(Rect(-4, -4, 10, 10), bitmap), (RGBColor{1, 1, 0.5}))
        << "cut to the 6 x 6 bitmap, the ring follows the bitmap's own border";
    EXPECT_EQ(BlockLooks::pixelBounds(Rect(-4.5, 2.2, 20, 3.1), 6, 6), (BlockLooks::PixelBounds{0, 2, 6, 6, 6, 4}));

    // Wholly outside: white background and, by contrast, black text.
    const Rect outside(10, 10, 4, 4);
    const RGBColor background = BlockLooks::sampleBackground(outside, bitmap);
    EXPECT_EQ(background, (RGBColor{1, 1, 1}));
    EXPECT_EQ(BlockLooks::sampleForeground(outside, bitmap, background), (RGBColor{0, 0, 0}));
    EXPECT_EQ(BlockLooks::pixelBounds(Rect::null(), 6, 6), BlockLooks::PixelBounds{});
}

TEST(BlockLooksTest, TextColourIsTheMedianOfTheStrongestFivePercent)
{
    // A white page with 60 text pixels inside the ring: two black, one dark blue, 57 mid grey. The
    // strongest 5 % are the two black ones and the blue one; their median is black, where a mean
    // would tint it blue and an average of all text pixels would give grey.
    int placed = 0;
    const QImage page = makeImage(40, 20, [&](int x, int y) -> QRgb {
        if (x < 5 || y < 5 || x >= 35 || y >= 15 || (x + y) % 2 != 0 || placed >= 60)
            return qRgb(255, 255, 255);
        ++placed;
        if (placed == 10 || placed == 40)
            return qRgb(0, 0, 0);
        if (placed == 25)
            return qRgb(0, 0, 80);
        return qRgb(150, 150, 150);
    });
    ASSERT_EQ(placed, 60);
    const auto bitmap = bitmapOf(page);
    const Rect block(0, 0, 40, 20);
    const RGBColor background = BlockLooks::sampleBackground(block, bitmap);
    EXPECT_EQ(background, (RGBColor{1, 1, 1}));
    EXPECT_EQ(BlockLooks::sampleForeground(block, bitmap, background), (RGBColor{0, 0, 0}));
}

TEST(BlockLooksTest, WithoutDistinctPixelsTheTextColourContrastsWithTheBackground)
{
    struct Case
    {
        const char* name;
        QRgb page;
        RGBColor expected;
    };
    const Case cases[] = {
        {"light page", qRgb(230, 230, 230), {0, 0, 0}},
        {"dark page", qRgb(20, 20, 40), {1, 1, 1}},
        {"just above the crossing", qRgb(118, 118, 118), {0, 0, 0}},
        {"just below the crossing", qRgb(116, 116, 116), {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bitmap = bitmapOf(filled(12, 12, c.page));
        const Rect block(0, 0, 12, 12);
        const RGBColor background = BlockLooks::sampleBackground(block, bitmap);
        EXPECT_EQ(BlockLooks::sampleForeground(block, bitmap, background), c.expected);
    }
}

TEST(BlockLooksTest, BitmapBytesAreRedGreenBlueWhateverTheImageLayout)
{
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888, QImage::Format_Grayscale8}) {
        SCOPED_TRACE(int(format));
        const QRgb color = format == QImage::Format_Grayscale8 ? qRgb(200, 200, 200) : qRgb(255, 0, 0);
        const auto bitmap = bitmapOf(makeImage(3, 2, [color](int, int) { return color; }, format));
        ASSERT_EQ(bitmap.bytes.size(), 3u * 2u * 4u);
        EXPECT_EQ(bitmap.bytes[0], qRed(color));
        EXPECT_EQ(bitmap.bytes[1], qGreen(color));
        EXPECT_EQ(bitmap.bytes[2], qBlue(color));
        EXPECT_EQ(bitmap.bytes[3], 255);
    }
}

TEST(BlockLooksTest, AlignmentIsCentredOnlyForASharedCentreWithoutASharedLeftEdge)
{
    struct Case
    {
        const char* name;
        QList<TextLine> lines;
        TextAlignmentHint expected;
    };
    const Case cases[] = {
        {"one line", {lineAt(40, 0, 100, 20)}, TextAlignmentHint::leading},
        {"centred lines of different widths",
         {lineAt(40, 0, 120, 20), lineAt(70, 24, 60, 20), lineAt(50, 48, 100, 20)},
         TextAlignmentHint::center},
        {"left edges shared", {lineAt(40, 0, 120, 20), lineAt(40, 24, 60, 20)}, TextAlignmentHint::leading},
        {"left edges and centres shared",
         {lineAt(40, 0, 100, 20), lineAt(40, 24, 100, 20)},
         TextAlignmentHint::leading},
        // Tolerance: half the mean line height, 10 px here.
        {"centres 10 px apart", {lineAt(0, 0, 200, 20), lineAt(60, 24, 100, 20)}, TextAlignmentHint::center},
        {"centres 11 px apart", {lineAt(0, 0, 200, 20), lineAt(61, 24, 100, 20)}, TextAlignmentHint::leading},
        // Tolerance never below 2 px, however small the lines.
        {"tiny lines", {lineAt(0, 0, 10, 1), lineAt(3, 2, 6, 1), lineAt(4, 4, 4, 1)}, TextAlignmentHint::center},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BlockLooks::alignmentHint(c.lines), c.expected);
    }
}

// The background beside a box is clear up to a rule, a frame's edge or other text, and up to the
// bitmap's edge: a few pixels looked at above, three lines below, twelve to the sides. The
// recogniser's box reaches a few pixels past the letters, over a frame's edge running close beside
// them (a text view's border, a tree's header, the frame under a frame's label): the side that loses
// least of the box moves in to leave the edge out. A line of the box's own (an underline) or a
// surface under it is no such edge.
TEST(BlockLooksTest, ClearanceStopsAtARuleOrTextBesideTheBox)
{
    const Rect box(20, 20, 40, 10); // a line of 10 pixels
    const QRgb white = qRgb(255, 255, 255);
    const QRgb rule = qRgb(160, 160, 160);
    struct Case
    {
        const char* name;
        Pixel pixel;
        TextFitting::Clearance expected;
    };
    const QList<Case> cases{
        {"nothing around", [&](int, int) { return white; }, {20, 8, 40, 30}},
        {"a rule two pixels right", [&](int x, int) { return x == 62 ? rule : white; }, {20, 8, 2, 30}},
        {"a rule under the box, beside it too", [&](int, int y) { return y == 33 ? rule : white; }, {20, 8, 40, 3}},
        {"text of a line below, under part of it",
         [&](int x, int y) { return y >= 44 && x >= 50 && x < 54 ? qRgb(0, 0, 0) : white; },
         {20, 8, 40, 14}},
        {"text beside the box but not beside its rows",
         [&](int x, int y) { return x == 10 && y > 35 ? rule : white; },
         {20, 8, 40, 30}},
        {"a border down the box's second column", [&](int x, int) { return x == 21 ? rule : white; }, {-2, 8, 40, 30}},
        {"a header's border along its top row", [&](int, int y) { return y == 20 ? rule : white; }, {20, -1, 40, 30}},
        {"a frame's edge coming up under the first letters",
         [&](int x, int y) { return x == 24 && y >= 26 ? rule : white; },
         {-5, 8, 40, 30}},
        {"a frame's top edge coming in from the right",
         [&](int x, int y) { return x >= 58 && y == 24 ? rule : white; },
         {20, 8, -2, 30}},
        {"an underline of its own",
         [&](int x, int y) { return y == 29 && x >= 22 && x < 50 ? rule : white; },
         {20, 8, 40, 30}},
        {"a surface under it",
         [&](int x, int y) { return y >= 30 && x >= 30 && x < 45 ? rule : white; },
         {20, 8, 40, 0}},
    };
    for (const Case& c : cases) {
        const BlockLooks::SamplingBitmap bitmap = bitmapOf(makeImage(100, 70, c.pixel));
        EXPECT_EQ(BlockLooks::clearance(box, bitmap, {1, 1, 1}, 10), c.expected) << c.name;
    }
    // The bitmap's edge ends it.
    EXPECT_EQ(BlockLooks::clearance(Rect(2, 1, 40, 10), bitmapOf(filled(50, 15, white)), {1, 1, 1}, 10),
              (TextFitting::Clearance{2, 1, 8, 4}));
}

TEST(BlockLooksTest, MedianOfNoneOddAndEvenCounts)
{
    EXPECT_EQ(BlockLooks::median({}), 0);
    EXPECT_EQ(BlockLooks::median({3, 1, 2}), 2);
    EXPECT_EQ(BlockLooks::median({4, 1, 3, 2}), 2.5);
}

TEST(BlockLooksTest, MostlyBlackSamplesOnePixelPerGridCell)
{
    const auto black = [](int width, int height) { return bitmapOf(filled(width, height, qRgb(0, 0, 0))); };
    const auto test = [](const BlockLooks::SamplingBitmap& bitmap, double fraction = 0.98) {
        return BlockLooks::isMostlyBlack(bitmap.bytes, bitmap.width, bitmap.height, 16, 64, fraction);
    };

    EXPECT_TRUE(test(black(1920, 1080)));

    // 1920 px make 64 sampled columns, at x = 15, 45, …: one bright column leaves 98.4 % dark, two
    // leave 96.9 %.
    const auto brightLeft = [](int columns) {
        QImage image = filled(1920, 1080, qRgb(16, 16, 16));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < columns; ++x)
                image.setPixel(x, y, qRgb(17, 0, 0));
        return bitmapOf(image);
    };
    EXPECT_TRUE(test(brightLeft(16)));
    EXPECT_FALSE(test(brightLeft(46)));

    // A side shorter than the grid is sampled at every pixel.
    auto small = black(50, 50);
    small.bytes[(49 * 50 + 49) * 4 + 2] = 200;
    EXPECT_FALSE(test(small, 1.0));
    EXPECT_TRUE(test(black(50, 50), 1.0));

    EXPECT_FALSE(BlockLooks::isMostlyBlack({}, 0, 10, 16, 64, 0.98));
    EXPECT_FALSE(BlockLooks::isMostlyBlack({}, 10, 0, 16, 64, 0.98));
}

TEST(BlockLooksTest, LooksOfEveryBlockOffTheMainThread)
{
    // Dark red text centred on a blue page, and a second block in the page's light corner.
    QImage image = makeImage(100, 60, [](int x, int y) -> QRgb {
        if (y < 30)
            return (x >= 20 && x < 80 && y >= 8 && y < 22 && x % 3 == 0) ? qRgb(120, 0, 0) : qRgb(0, 0, 200);
        return qRgb(250, 250, 250);
    });
    image.setColorSpace(QColorSpace::DisplayP3);
    const TextBlock heading{{lineAt(20, 5, 60, 10), lineAt(35, 16, 30, 10)}, u"Title"_s};
    const TextBlock corner{{lineAt(10, 40, 20, 10)}, u"Corner"_s};

    auto looks = testing::start(BlockLooks::sampleOffMain({heading, corner}, image));
    ASSERT_TRUE(testing::runUntil([&] { return looks->has_value(); }));

    const auto& result = **looks;
    ASSERT_EQ(result.looks.size(), 2);
    EXPECT_EQ(result.looks[0].background, (RGBColor{0, 0, 200 / 255.0}));
    EXPECT_EQ(result.looks[0].foreground, (RGBColor{120 / 255.0, 0, 0}));
    EXPECT_EQ(result.looks[0].alignment, TextAlignmentHint::center);
    EXPECT_EQ(result.looks[1].background, (RGBColor{250 / 255.0, 250 / 255.0, 250 / 255.0}));
    EXPECT_EQ(result.looks[1].foreground, (RGBColor{0, 0, 0}));
    EXPECT_EQ(result.looks[1].alignment, TextAlignmentHint::leading);
    EXPECT_EQ(result.colorSpace, QColorSpace(QColorSpace::DisplayP3));
}

TEST(BlockLooksTest, WithoutABitmapEveryBlockIsBlackOnWhite)
{
    const TextBlock centred{{lineAt(20, 0, 60, 10), lineAt(35, 12, 30, 10)}, u"a b"_s};
    const auto result = BlockLooks::sample({centred}, QImage());
    ASSERT_EQ(result.looks.size(), 1);
    EXPECT_EQ(result.looks[0].background, (RGBColor{1, 1, 1}));
    EXPECT_EQ(result.looks[0].foreground, (RGBColor{0, 0, 0}));
    EXPECT_EQ(result.looks[0].alignment, TextAlignmentHint::center);
    EXPECT_FALSE(result.colorSpace.has_value());
    EXPECT_FALSE(BlockLooks::rgbaBitmap(QImage()).has_value()) << "and such a capture is never blank";

    const auto none = BlockLooks::sample({}, filled(4, 4, qRgb(1, 2, 3)));
    EXPECT_TRUE(none.looks.isEmpty());
    EXPECT_FALSE(none.colorSpace.has_value());
}

// A man page translated as a whole window: white bold headings on black, starting at the window's
// left edge inside its one-pixel grey border, read by the real recogniser. Its boxes hug the
// capitals, so the looks must take the background from around them, not from their strokes.
TEST(BlockLooksTest, BoldHeadingsAtAWindowsEdgeKeepTheirBlackBackgroundAndWhiteText)
{
    QImage window(600, 170, QImage::Format_RGB32);
    window.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&window);
    painter.fillRect(QRect(1, 1, 598, 168), Qt::black);
    QFont bold(u"DejaVu Sans Mono"_s);
    bold.setPixelSize(15);
    bold.setBold(true);
    QFont regular = bold;
    regular.setBold(false);
    painter.setFont(bold);
    painter.setPen(Qt::white);
    const QStringList headings{u"NAME"_s, u"SYNOPSIS"_s, u"DESCRIPTION"_s};
    for (int i = 0; i < 3; ++i)
        painter.drawText(QPointF(1, 30 + 55 * i), headings[i]);
    painter.setFont(regular);
    painter.setPen(QColor(0xd0, 0xd0, 0xd0));
    painter.drawText(QPointF(64, 48), u"gzip, gunzip, zcat - compress or expand files"_s);
    painter.end();

    auto recognizer = platform::makeTesseractRecognizer();
    const auto lines = LiveOCRService::recognize(*recognizer, window, {});
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    const QList<TextBlock> blocks = TextBlock::blocks(*lines);
    const auto looks = BlockLooks::sample(blocks, window);
    ASSERT_EQ(looks.looks.size(), blocks.size());
    int headingsSeen = 0;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(blocks[i].text.toStdString());
        EXPECT_EQ(looks.looks[i].background, (RGBColor{0, 0, 0}));
        if (!headings.contains(blocks[i].text))
            continue;
        ++headingsSeen;
        EXPECT_EQ(looks.looks[i].foreground, (RGBColor{1, 1, 1}));
    }
    EXPECT_EQ(headingsSeen, 3);
}

TEST(BlockLooksTest, TheBackgroundIsThePatchTheLettersSitOnOnlyWhenItFillsMostOfTheBox)
{
    // A white page; the box (20, 10, 60 x 20) holds a red patch of `patchWidth` columns from its
    // left edge, with white letter strokes (every fourth column, rows 14 to 25) inside the patch.
    struct Case
    {
        const char* name;
        int patchWidth;
        RGBColor expected;
    };
    const Case cases[] = {
        {"patch fills the box", 60, {200 / 255.0, 0, 0}},
        {"patch covers most of it", 40, {200 / 255.0, 0, 0}},
        {"patch covers under half: the page", 25, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bitmap = bitmapOf(makeImage(100, 40, [&](int x, int y) -> QRgb {
            if (x < 20 || x >= 20 + c.patchWidth || y < 10 || y >= 30)
                return qRgb(255, 255, 255);
            return x % 4 == 0 && y >= 14 && y < 26 ? qRgb(255, 255, 255) : qRgb(200, 0, 0);
        }));
        EXPECT_EQ(BlockLooks::textBackground(Rect(20, 10, 60, 20), bitmap), c.expected);
    }
}

// Text selected in a browser: white letters on the selection's blue, a band a few pixels taller than
// the letters that starts where the first letter does, on a white page, read by the real
// recogniser. The ring around the line's box lies mostly on the page, yet the translation must be
// painted white on blue. A line with only some words selected is still dark text on the page.
TEST(BlockLooksTest, SelectedTextKeepsTheSelectionsBlueAndItsWhiteLetters)
{
    const QColor selection(0x38, 0x75, 0xd7);
    const RGBColor blue{0x38 / 255.0, 0x75 / 255.0, 0xd7 / 255.0};
    struct Case
    {
        const char* name;
        bool bold;
        QString before;   // unselected, dark grey on the page
        QString selected; // white on the selection; a line break starts the next line's band
        RGBColor background;
        RGBColor foreground;
    };
    const Case cases[] = {
        {"whole line", false, {}, u"Selected words stay readable here"_s, blue, {1, 1, 1}},
        {"whole line, bold", true, {}, u"Selected words stay readable here"_s, blue, {1, 1, 1}},
        {"two whole lines", false, {}, u"Selected words stay readable\nacross the two lines"_s, blue, {1, 1, 1}},
        {"last words of a line",
         false,
         u"Only the last "_s,
         u"words are selected"_s,
         {1, 1, 1},
         {0x20 / 255.0, 0x20 / 255.0, 0x20 / 255.0}},
    };
    auto recognizer = platform::makeTesseractRecognizer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage page(480, 90, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        QFont font(u"DejaVu Sans"_s);
        font.setPixelSize(16);
        font.setBold(c.bold);
        painter.setFont(font);
        const QFontMetrics metrics(font);
        const int left = 20, baseline = 35;
        painter.setPen(QColor(0x20, 0x20, 0x20));
        painter.drawText(QPointF(left, baseline), c.before);
        const QStringList selectedLines = c.selected.split(u'\n');
        for (qsizetype i = 0; i < selectedLines.size(); ++i) {
            // The bands of consecutive lines touch, as a browser paints them.
            const int lineLeft = i == 0 ? left + metrics.horizontalAdvance(c.before) : left;
            const int lineBaseline = baseline + int(i) * metrics.height();
            painter.fillRect(QRect(lineLeft, lineBaseline - metrics.ascent(),
                                   metrics.horizontalAdvance(selectedLines[i]), metrics.height()),
                             selection);
            painter.setPen(Qt::white);
            painter.drawText(QPointF(lineLeft, lineBaseline), selectedLines[i]);
        }
        painter.end();

        const auto lines = LiveOCRService::recognize(*recognizer, page, {});
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        const QList<TextBlock> blocks = TextBlock::blocks(*lines);
        ASSERT_EQ(blocks.size(), 1);
        // A wholly selected line is read with all its letters (the band's edges may add a mark);
        // the looks below hold whatever the reading of a partly selected one.
        if (c.before.isEmpty())
            for (const QString& line : selectedLines)
                EXPECT_TRUE(blocks[0].text.contains(line)) << blocks[0].text.toStdString();
        const auto looks = BlockLooks::sample(blocks, page);
        ASSERT_EQ(looks.looks.size(), 1);
        EXPECT_EQ(looks.looks[0].background, c.background);
        // Antialiased strokes can shift the text colour by a few levels.
        const RGBColor& text = looks.looks[0].foreground;
        EXPECT_NEAR(text.red, c.foreground.red, 0.05);
        EXPECT_NEAR(text.green, c.foreground.green, 0.05);
        EXPECT_NEAR(text.blue, c.foreground.blue, 0.05);
    }
}

// A spell checker's red zigzag under a misspelt word lies farther from the page than the text's
// dark grey: the paragraph's text colour is still the letters', so its translation is not red.
TEST(BlockLooksTest, ASpellCheckersUnderlineIsNotTheTextsColour)
{
    const QColor ink(0x2e, 0x34, 0x36);
    const QStringList lines{u"Escriba su nombre aqui"_s, u"y su direcion completa"_s};
    auto recognizer = platform::makeTesseractRecognizer();
    // Under one word of one line, and under a word of each line of a paragraph.
    for (const qsizetype underlined : {1, 2}) {
        SCOPED_TRACE(std::to_string(underlined) + " underlined");
        QImage page(420, 70, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        QFont font(u"DejaVu Sans"_s);
        font.setPixelSize(15);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        for (qsizetype i = 0; i < underlined; ++i) {
            const double baseline = 25 + 20 * double(i);
            painter.setPen(ink);
            painter.drawText(QPointF(16, baseline), lines[i]);
            const QString word = lines[i].section(u' ', -1);
            const int from = int(16 + metrics.horizontalAdvance(lines[i]) - metrics.horizontalAdvance(word));
            const int to = int(16 + metrics.horizontalAdvance(lines[i]));
            for (int x = from; x < to; ++x)
                page.setPixel(x, int(baseline) + 2 + (x / 2) % 2, qRgb(0xff, 0, 0));
        }
        painter.end();

        const auto look = onlyParagraphLook(*recognizer, page);
        ASSERT_TRUE(look.has_value());
        expectColour(look->foreground, ink);
    }
}

// A grey paragraph with one link word in it is painted in the paragraph's grey: the link's colour,
// though farther from the page, is the ink of one word. A paragraph that is all link keeps its colour.
TEST(BlockLooksTest, ALinkWordDoesNotGiveAParagraphItsColour)
{
    const QColor grey(0x55, 0x55, 0x55);
    struct Case
    {
        const char* name;
        QString before; // grey
        QColor link;    // underlined
        QColor expected;
    };
    const QString sentence = u"More about how this program copies files is in the "_s;
    const Case cases[] = {
        {"underlined blue link", sentence, QColor(0, 0, 0xee), grey},
        {"underlined purple link", sentence, QColor(0x55, 0x1a, 0x8b), grey},
        {"all link", {}, QColor(0, 0, 0xee), QColor(0, 0, 0xee)},
    };
    auto recognizer = platform::makeTesseractRecognizer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QFont font = fontOf(u"DejaVu Sans"_s, 11);
        QFont linkFont = font;
        linkFont.setUnderline(true);
        const QImage page =
            linePage(QSize(520, 50), QPointF(10, 30), {{font, grey, c.before}, {linkFont, c.link, u"manual"_s}});
        const auto look = onlyParagraphLook(*recognizer, page);
        ASSERT_TRUE(look.has_value());
        expectColour(look->foreground, c.expected);
    }
}

// A paragraph is bold when its letters' strokes are, in the common screen fonts from the smallest
// sizes up; a small serif's regular strokes, smoothed over two pixels, are not bold, nor are the
// slanting strokes of a short line, across which rows and columns run longer than the stroke is
// thick.
TEST(BlockLooksTest, BoldTextIsToldByItsStrokes)
{
    struct Case
    {
        QString family;
        int pixels;
        bool bold;
        QString text = u"The quick brown fox jumps over it"_s;
    };
    const Case cases[] = {
        {u"DejaVu Sans"_s, 11, false},
        {u"DejaVu Sans"_s, 11, true},
        {u"DejaVu Sans"_s, 24, false},
        {u"DejaVu Sans"_s, 24, true},
        {u"DejaVu Sans Mono"_s, 13, false},
        {u"DejaVu Sans Mono"_s, 15, true},
        {u"DejaVu Serif"_s, 10, false},
        {u"DejaVu Serif"_s, 18, true},
        {u"Nimbus Roman"_s, 10, false},
        {u"Nimbus Roman"_s, 15, true},
        {u"Nimbus Sans"_s, 12, true},
        {u"DejaVu Sans"_s, 12, false, u"News view"_s},
        {u"DejaVu Sans"_s, 14, false, u"News view"_s},
    };
    auto recognizer = platform::makeTesseractRecognizer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family.toStdString() + " " + std::to_string(c.pixels) + (c.bold ? " bold " : " regular ")
                     + c.text.toStdString());
        QFont font = fontOf(c.family, c.pixels);
        font.setBold(c.bold);
        const QImage page = linePage(QSize(4 + 30 * c.pixels, 3 * c.pixels), QPointF(c.pixels, 2 * c.pixels),
                                     {{font, QColor(0x20, 0x20, 0x20), c.text}});
        const auto look = onlyParagraphLook(*recognizer, page);
        ASSERT_TRUE(look.has_value());
        EXPECT_EQ(look->bold, c.bold);
    }
}

// A man page in a terminal that shows its section headings in reverse video: a bold heading in the
// page's colour on a bar of the text's colour, then the section's text. The heading keeps the bar,
// its letters' colour and its weight; the text stays dark, regular, on the page.
TEST(BlockLooksTest, AReverseVideoHeadingKeepsItsBarItsLettersAndItsWeight)
{
    struct Case
    {
        const char* name;
        QColor page;
        QColor text;
    };
    const Case cases[] = {
        {"light terminal", Qt::white, Qt::black},
        {"dark terminal", QColor(0x1e, 0x1e, 0x1e), QColor(0xdc, 0xdc, 0xdc)},
    };
    auto recognizer = platform::makeTesseractRecognizer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage page(560, 110, QImage::Format_RGB32);
        page.fill(c.page);
        QPainter painter(&page);
        const QFont font = fontOf(u"DejaVu Sans Mono"_s, 15);
        const QFontMetrics metrics(font);
        const QString heading = u"DESCRIPTION"_s;
        painter.fillRect(QRect(0, 10, metrics.horizontalAdvance(heading), metrics.height()), c.text);
        QFont bold = font;
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(c.page);
        painter.drawText(QPointF(0, 10 + metrics.ascent()), heading);
        painter.setFont(font);
        painter.setPen(c.text);
        const QStringList body{u"Rsync is a fast and extraordinarily versatile file"_s,
                               u"copying tool. It can copy locally, to or from another"_s};
        for (int i = 0; i < int(body.size()); ++i)
            painter.drawText(
                QPointF(7 * metrics.horizontalAdvance(u' '), 10 + metrics.height() * (i + 1) + metrics.ascent()),
                body[i]);
        painter.end();

        const auto read = LiveOCRService::recognize(*recognizer, page, {});
        ASSERT_TRUE(read.has_value()) << read.error().description.toStdString();
        const QList<TextBlock> blocks = TextBlock::blocks(*read);
        ASSERT_EQ(blocks.size(), 2);
        ASSERT_EQ(blocks[0].text, heading);
        const auto looks = BlockLooks::sample(blocks, page);
        expectColour(looks.looks[0].background, c.text);
        expectColour(looks.looks[0].foreground, c.page);
        EXPECT_TRUE(looks.looks[0].bold);
        expectColour(looks.looks[1].background, c.page);
        expectColour(looks.looks[1].foreground, c.text);
        EXPECT_FALSE(looks.looks[1].bold);
    }
}

} // namespace

} // namespace korvane
