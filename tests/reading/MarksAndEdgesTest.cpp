#include "reading/LiveOCRService.h"
#include "reading/TextBlock.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

using namespace korvane;
using namespace Qt::StringLiterals;

// What the selection's edge cuts, and marks on the screen that are no text: each is left as it is,
// and the text around it reads as it would without it.

namespace {

QFont dejaVu(int pixels)
{
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(pixels);
    return font;
}

struct Read
{
    QStringList texts;         // the usable lines
    QList<Rect> cut;           // lines left as they are, cut by the edge
    QList<Rect> leftAsTheyAre; // every line without text
};

Read read(const QImage& image)
{
    const auto lines = LiveOCRService::recognizeAll(*platform::makeTesseractRecognizer(), image, {});
    EXPECT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    Read result;
    if (!lines)
        return result;
    for (const TextLine& line : TextBlock::usableLines(*lines, LiveOCRService::minimumConfidence))
        result.texts << line.text;
    for (const TextLine& line : *lines) {
        if (line.cutByEdge)
            result.cut << line.boxInImagePixels;
        if (line.text.isEmpty())
            result.leftAsTheyAre << line.boxInImagePixels;
    }
    return result;
}

const QStringList threeLines{u"The harbour town wakes slowly in winter, and the fog"_s,
                             u"lifts before the first bus arrives from the valley."_s,
                             u"Most visitors come in summer when every room is let."_s};

// The three lines in DejaVu Sans 15 px, their baselines at 25, 47 and 69.
QImage threeLinePage()
{
    QImage image(560, 90, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    painter.setFont(dejaVu(15));
    for (qsizetype i = 0; i < threeLines.size(); ++i)
        painter.drawText(QPointF(16, 25 + 22 * double(i)), threeLines[i]);
    return image;
}

} // namespace

TEST(MarksAndEdges, ALineTheSelectionsEdgeCutsThroughIsLeftAsItIs)
{
    const QImage page = threeLinePage();
    const struct
    {
        const char* name;
        QRect selection;
        QStringList texts;
        bool cut; // a line is left as it is, cut by the edge (in one piece or several)
    } cases[] = {
        {"the bottom edge through the last line", QRect(0, 0, 560, 65), threeLines.mid(0, 2), true},
        {"the top edge through the first line", QRect(0, 21, 560, 69), threeLines.mid(1, 2), true},
        {"the lower half of a line alone", QRect(0, 57, 560, 8), {}, true},
        {"the lower half of a line below a margin", QRect(0, 49, 560, 16), {}, true},
        {"the upper half of a line alone", QRect(0, 59, 560, 6), {}, true},
        // The edges touch a whole line's capitals and the ends of its descenders: it is read.
        {"a whole line selected tightly", QRect(0, 58, 560, 14), threeLines.mid(2, 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Read result = read(page.copy(c.selection));
        EXPECT_EQ(result.texts, c.texts);
        EXPECT_EQ(!result.cut.isEmpty(), c.cut);
        // Along the edge it touches.
        for (const Rect& cut : result.cut)
            EXPECT_TRUE(cut.minY() <= 2.5 || cut.maxY() >= c.selection.height() - 2.5)
                << cut.minY() << " " << cut.maxY();
    }
}

TEST(MarksAndEdges, ATextCaretIsNoLetter)
{
    const QString text = u"Escriba aqui su nombre"_s;
    const QFontMetricsF metrics(dejaVu(15));
    const double end = 16 + metrics.horizontalAdvance(text);
    const double secondWord = 16 + metrics.horizontalAdvance(u"Escriba "_s);
    const struct
    {
        const char* name;
        QRectF caret; // a line's height, as a text field draws it
    } cases[] = {
        {"a pixel after the last word", QRectF(std::round(end) + 1, 8, 1, 21)},
        {"touching the last word", QRectF(std::round(end), 8, 1, 21)},
        {"three pixels after it", QRectF(std::round(end) + 3, 8, 2, 21)},
        {"before a word", QRectF(std::round(secondWord) - 2, 8, 1, 21)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(400, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(QColor(0x22, 0x22, 0x22));
        painter.setFont(dejaVu(15));
        painter.drawText(QPointF(16, 25), text);
        painter.fillRect(c.caret, Qt::black);
        painter.end();
        EXPECT_EQ(read(image).texts, QStringList{text});
    }
}

TEST(MarksAndEdges, ARulersNumbersAreNoText)
{
    // A word processor's ruler over its page: grey margins, the page's width white, a dot every
    // 10 px, a tick every half inch and the inch's number in place of its tick.
    for (const int pixels : {10, 11, 12, 13, 14}) {
        SCOPED_TRACE(std::to_string(pixels) + " px numbers");
        QImage image(700, 70, QImage::Format_RGB32);
        image.fill(QColor(0xf6, 0xf5, 0xf4));
        QPainter painter(&image);
        painter.fillRect(QRect(40, 4, 640, 14), QColor(0xaa, 0xaa, 0xaa));
        painter.fillRect(QRect(110, 4, 500, 14), Qt::white);
        painter.setPen(Qt::black);
        painter.setFont(dejaVu(pixels));
        for (int i = 0; i < 64; ++i) {
            const int x = 40 + i * 10;
            const int eighths = i - 7;
            if (eighths % 8 == 0 && i > 0)
                painter.drawText(QPointF(x - 3, 16), QString::number(std::abs(eighths / 8)));
            else if (eighths % 4 == 0)
                painter.drawLine(x, 9, x, 12);
            else
                painter.fillRect(QRect(x, 10, 1, 2), Qt::black);
        }
        painter.setPen(QColor(0x22, 0x22, 0x22));
        painter.setFont(dejaVu(15));
        painter.drawText(QPointF(110, 50), u"Página de prueba con texto"_s);
        painter.end();

        const Read result = read(image);
        EXPECT_EQ(result.texts, QStringList{u"Página de prueba con texto"_s}) << result.texts.join(u'|').toStdString();
        // The ruler is left as it is.
        EXPECT_TRUE(std::ranges::any_of(result.leftAsTheyAre, [](const Rect& box) { return box.maxY() < 25; }));
    }
}

namespace {

// The blocks `image` reads as, as a run groups them.
QStringList blocksOf(const QImage& image)
{
    const auto lines = LiveOCRService::recognize(*platform::makeTesseractRecognizer(), image, {});
    EXPECT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    QStringList texts;
    for (const TextBlock& block : TextBlock::blocks(lines.value_or(QList<TextLine>())))
        texts << block.text;
    return texts;
}

enum class Cursor { block, outline, underline };

// A terminal's last rows of output in DejaVu Sans Mono, and under them the prompt and its cursor
// in the next cell, as GNOME Console and xterm draw it: the cell filled, its outline where the
// window has no focus, or a bar under it.
QImage promptUnderOutput(const QStringList& output, const QString& prompt, int pixels, bool dark, Cursor cursor)
{
    QFont mono(u"DejaVu Sans Mono"_s);
    mono.setPixelSize(pixels);
    const QFontMetricsF metrics(mono);
    const double row = std::ceil(metrics.height());
    const QColor page = dark ? QColor(0x1e, 0x1e, 0x1e) : Qt::white;
    const QColor ink = dark ? QColor(0xee, 0xee, 0xee) : QColor(0x22, 0x22, 0x22);
    QImage image(int(metrics.horizontalAdvance(output.first())) + 40, int(row * double(output.size() + 1)) + 16,
                 QImage::Format_RGB32);
    image.fill(page);
    QPainter painter(&image);
    painter.setFont(mono);
    painter.setPen(ink);
    const QStringList rows = output + QStringList{prompt};
    for (qsizetype i = 0; i < rows.size(); ++i)
        painter.drawText(QPointF(8, 8 + double(i) * row + metrics.ascent()), rows[i]);
    const QRectF cell(std::round(8 + metrics.horizontalAdvance(prompt)), 8 + double(output.size()) * row,
                      std::round(metrics.horizontalAdvance(u'M')), row);
    if (cursor == Cursor::block) {
        painter.fillRect(cell, ink);
    } else if (cursor == Cursor::outline) {
        painter.fillRect(cell, ink);
        painter.fillRect(cell.adjusted(1, 1, -1, -1), page);
    } else {
        painter.fillRect(QRectF(cell.left(), cell.bottom() - 2, cell.width(), 2), ink);
    }
    return image;
}

} // namespace

// A shell's prompt under what the last command printed is a block of its own, however the output
// reads on; the cursor after it is no text, and neither are the bars and letters typed before it.
TEST(MarksAndEdges, APromptAndItsCursorAreNoTextOfTheOutput)
{
    const QStringList output{u"The package lists were read and the dependency tree was built"_s,
                             u"without errors, and the newest versions are already installed."_s};
    for (const int pixels : {15, 17}) {
        for (const bool dark : {false, true}) {
            for (const Cursor cursor : {Cursor::block, Cursor::outline, Cursor::underline}) {
                SCOPED_TRACE(std::to_string(pixels) + " px" + (dark ? ", dark, " : ", ") + "cursor "
                             + std::to_string(int(cursor)));
                const QStringList blocks =
                    blocksOf(promptUnderOutput(output, u"user@host:~$ "_s, pixels, dark, cursor));
                ASSERT_EQ(blocks.size(), 2) << blocks.join(u" / "_s).toStdString();
                EXPECT_EQ(blocks.first(), output.join(u' '));
                EXPECT_TRUE(TextBlock::startsWithPrompt(blocks.last())) << blocks.last().toStdString();
                // An underline cursor is drawn as "_" is.
                if (cursor != Cursor::underline)
                    EXPECT_TRUE(blocks.last().endsWith(u'$')) << blocks.last().toStdString();
            }
        }
    }
    // A typed "|", "l", "I" and "1" stand as tall as a caret's neighbours do, not taller.
    const QString all =
        blocksOf(promptUnderOutput(output, u"user@host:~$ ls -l Il1 | wc -l"_s, 15, false, Cursor::block))
            .join(u" / "_s);
    EXPECT_TRUE(all.contains(u"ls -l Il"_s) && all.contains(u'|')) << all.toStdString();
}

// A text editor's caret (GTK 4's: one or two pixels of the text's colour, the height of the font's
// line) touching or a pixel from a capital at a line's start, or after the last word.
TEST(MarksAndEdges, AnEditorsCaretBesideACapitalIsNoLetter)
{
    const QString text = u"El barco zarpa cuando el último pasajero viene."_s;
    enum Where { touchingTheCapital, aPixelBeforeIt, twoPixelsWideBeforeIt, afterTheLastWord };
    const struct
    {
        const char* family;
        int pixels;
        bool dark;
        Where where;
    } cases[] = {
        {"DejaVu Sans Mono", 13, false, aPixelBeforeIt},     {"DejaVu Sans Mono", 15, false, aPixelBeforeIt},
        {"DejaVu Sans Mono", 15, true, aPixelBeforeIt},      {"DejaVu Sans Mono", 17, true, twoPixelsWideBeforeIt},
        {"DejaVu Sans Mono", 15, false, touchingTheCapital}, {"DejaVu Sans Mono", 15, false, afterTheLastWord},
        {"DejaVu Sans", 15, false, aPixelBeforeIt},          {"DejaVu Sans", 17, true, aPixelBeforeIt},
        {"DejaVu Sans", 15, true, afterTheLastWord},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.pixels) + " px, caret " + std::to_string(c.where)
                     + (c.dark ? ", dark" : ""));
        QFont font(QString::fromLatin1(c.family));
        font.setPixelSize(c.pixels);
        const QFontMetricsF metrics(font);
        QImage image(int(metrics.horizontalAdvance(text)) + 40, int(metrics.height()) + 20, QImage::Format_RGB32);
        const QColor ink = c.dark ? QColor(0xde, 0xdd, 0xda) : QColor(0x2e, 0x34, 0x36);
        image.fill(c.dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xfc, 0xfc, 0xfc));
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QPointF(12, 10 + metrics.ascent()), text);
        const double height = std::ceil(metrics.ascent() + metrics.descent());
        const double capital = std::round(12 + metrics.leftBearing(u'E'));
        const double end = std::round(12 + metrics.horizontalAdvance(text));
        switch (c.where) {
        case touchingTheCapital:
            painter.fillRect(QRectF(capital - 1, 10, 1, height), ink);
            break;
        case aPixelBeforeIt:
            painter.fillRect(QRectF(capital - 2, 10, 1, height), ink);
            break;
        case twoPixelsWideBeforeIt:
            painter.fillRect(QRectF(capital - 3, 10, 2, height), ink);
            break;
        case afterTheLastWord:
            painter.fillRect(QRectF(end, 10, 1, height), ink);
            break;
        }
        painter.end();
        EXPECT_EQ(blocksOf(image), QStringList{text});
    }
}
