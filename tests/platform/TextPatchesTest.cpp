#include "platform/pages/TextPatches.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

using namespace korvane::platform;
using namespace Qt::StringLiterals;

namespace {

const QColor highlight(0x38, 0x75, 0xd7);
const QColor text(0x22, 0x22, 0x22);

QFont dejaVu(int pixels)
{
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(pixels);
    return font;
}

QImage canvas(QSize size, const QColor& page, const std::function<void(QPainter&)>& draw)
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(page);
    QPainter painter(&image);
    painter.setFont(dejaVu(16));
    draw(painter);
    return image;
}

// `words` at `origin`, on a patch that begins where their first glyph does and fills the line's
// height, as a browser paints a selection; gives the patch.
QRect drawSelected(QPainter& painter, const QString& words, QPoint origin, const QColor& patch, const QColor& ink)
{
    const QFontMetricsF metrics(painter.font());
    const QRect box(origin.x(), origin.y(), int(std::ceil(metrics.horizontalAdvance(words))), 24);
    painter.fillRect(box, patch);
    painter.setPen(ink);
    painter.drawText(QPointF(origin.x(), origin.y() + 4 + metrics.ascent()), words);
    return box;
}

int lightness(QRgb colour)
{
    return qGray(colour);
}

} // namespace

// Selected words beside plain ones, white on the highlight's blue or dark on an unfocused
// window's grey: the patch takes the page's colour and its letters come out dark, every one of
// them, the first on the patch's very edge included; the rest is untouched.
TEST(TextPatches, LettersOnAPatchReadAsThePage)
{
    const QString words = u"cleaned the lamp room"_s;
    for (const auto& [patchColour, ink] :
         {std::pair{highlight, QColor(Qt::white)}, std::pair{QColor(0xc8, 0xc8, 0xc8), text}}) {
        SCOPED_TRACE(patchColour.name().toStdString());
        QRect patch;
        const QImage image = canvas({420, 64}, Qt::white, [&](QPainter& p) {
            p.setPen(text);
            p.drawText(QPointF(10, 40), u"Volunteers"_s);
            patch = drawSelected(p, words, {110, 20}, patchColour, ink);
        });
        // The same words as plain text, for where their ink lies.
        const QImage plain = canvas({420, 64}, Qt::white, [&](QPainter& p) {
            p.setPen(text);
            p.drawText(QPointF(patch.left(), patch.top() + 4 + QFontMetricsF(p.font()).ascent()), words);
        });

        const QImage out = withPatchesAsPage(image);
        ASSERT_EQ(out.format(), QImage::Format_RGB888);
        int inkColumns = 0, mismatched = 0;
        for (int x = patch.left(); x <= patch.right(); ++x) {
            int darkest = 255, expected = 255;
            for (int y = patch.top(); y <= patch.bottom(); ++y) {
                darkest = std::min(darkest, lightness(out.pixel(x, y)));
                expected = std::min(expected, lightness(plain.pixel(x, y)));
            }
            inkColumns += expected < 128;
            mismatched += (darkest < 128) != (expected < 128);
            if (x < patch.left() + 3)
                EXPECT_EQ(darkest < 128, expected < 128) << "column " << x - patch.left() << " of the patch";
        }
        EXPECT_GT(inkColumns, 100);
        EXPECT_LE(mismatched, 3);
        // No trace of the patch: its rows above and below the letters are the page's.
        for (int x = patch.left(); x <= patch.right(); ++x)
            EXPECT_EQ(out.pixelColor(x, patch.top()), QColor(Qt::white)) << x;
        // Outside it, nothing changed.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!patch.contains(x, y))
                    ASSERT_EQ(out.pixel(x, y), image.pixel(x, y)) << x << ", " << y;
    }
}

// A terminal's reverse video, dark letters on a light bar in a dark page, reads as the page's own
// light text: the bar takes the page's colour and its letters come out light where they were dark.
TEST(TextPatches, ReverseVideoOnADarkPageReadsAsThePagesLightText)
{
    const QColor page(0x10, 0x10, 0x10);
    const QColor bar(0xd9, 0xd9, 0xd9);
    QRect patch;
    const QImage image = canvas({520, 64}, page, [&](QPainter& p) {
        p.setPen(bar);
        p.drawText(QPointF(10, 18), u"Bash is an sh-compatible command language interpreter"_s);
        patch = drawSelected(p, u"Manual page bash(1) line 1"_s, {10, 30}, bar, Qt::black);
    });
    const QImage out = withPatchesAsPage(image);
    int lightInk = 0;
    for (int y = patch.top(); y <= patch.bottom(); ++y)
        for (int x = patch.left(); x <= patch.right(); ++x) {
            const int was = lightness(image.pixel(x, y));
            const int now = lightness(out.pixel(x, y));
            if (was == lightness(bar.rgb()))
                ASSERT_EQ(out.pixelColor(x, y), page) << x << ", " << y;
            else if (was < 64)
                lightInk += now > 192;
        }
    EXPECT_GT(lightInk, 200);
    for (int y = 0; y < patch.top(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(out.pixel(x, y), image.pixel(x, y)) << x << ", " << y;
}

// Images without a patch of text clearly darker than the page around it come back as they were.
TEST(TextPatches, LeavesImagesWithoutAPatchOfTextAlone)
{
    const std::vector<std::pair<std::string, QImage>> cases{
        {"a dark page all over",
         canvas({420, 64}, QColor(0x1e, 0x1f, 0x22),
                [](QPainter& p) {
                    p.setPen(QColor(0xdc, 0xdc, 0xdc));
                    p.drawText(QPointF(10, 40), u"The harbour town wakes slowly in winter."_s);
                })},
        {"a selection in a dark terminal",
         canvas({420, 64}, QColor(0x1e, 0x1f, 0x22),
                [](QPainter& p) {
                    p.setPen(QColor(0xdc, 0xdc, 0xdc));
                    p.drawText(QPointF(10, 40), u"Volunteers"_s);
                    drawSelected(p, u"cleaned the lamp"_s, {110, 20}, highlight, Qt::white);
                })},
        {"a light bar with light letters on a dark page",
         canvas({420, 64}, QColor(0x10, 0x10, 0x10),
                [](QPainter& p) {
                    drawSelected(p, u"cleaned the lamp"_s, {110, 20}, QColor(0x90, 0x90, 0x90), Qt::white);
                })},
        {"a selection on a page hardly lighter than it",
         canvas(
             {420, 64}, QColor(0xe0, 0xe0, 0xe0),
             [](QPainter& p) { drawSelected(p, u"cleaned the lamp"_s, {110, 20}, QColor(0xc8, 0xc8, 0xc8), text); })},
        {"a large heading's round letters",
         canvas({420, 200}, Qt::white,
                [](QPainter& p) {
                    p.setFont(dejaVu(160));
                    p.setPen(text);
                    p.drawText(QPointF(10, 170), u"OB"_s);
                })},
        {"a dark outline around a box of text",
         canvas({420, 100}, Qt::white,
                [](QPainter& p) {
                    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
                    p.drawRect(QRect(10, 10, 380, 70));
                    p.setPen(text);
                    p.drawText(QPointF(30, 50), u"The harbour town wakes slowly."_s);
                })},
    };
    for (const auto& [name, image] : cases)
        EXPECT_EQ(withPatchesAsPage(image), image) << name;
}
