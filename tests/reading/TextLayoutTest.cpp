#include "support/QtPrinting.h"
#include "reading/TextLayout.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace korvane;
using namespace Qt::StringLiterals;

TEST(TextLayout, FontsTakeTheirSizeInPointsAsWholePixels)
{
    const struct
    {
        double points;
        int pixels;
    } cases[] = {{13, 13}, {12.5, 13}, {11.5, 12}, {9, 9}, {0.2, 1}};
    for (const auto& c : cases) {
        const QFont font = fontFromPoints(c.points);
        EXPECT_EQ(font.pixelSize(), c.pixels) << c.points;
        EXPECT_EQ(font.pointSize(), -1) << "no point size, which Qt would scale by the screen's dpi";
    }
    EXPECT_EQ(fontFromPoints(13, QFont::DemiBold).weight(), QFont::DemiBold);
}

// A size the fitting measures is painted whole: measured at a width (rounded up, as the measuring
// service answers), the text laid out in that room keeps every line.
TEST(TextLayout, MeasuredRoomHoldsTheWholeText)
{
    const struct
    {
        QString text;
        double points;
        double width;
    } cases[] = {
        {u"Last changed: today"_s, 13, 1e9},
        {u"The translation appears exactly where the text stood, in its own colours."_s, 15, 300},
        {u"Hold the eye to see the original.\nA click outside ends it."_s, 12.5, 1e9},
        {u"Supercalifragilisticexpialidocious words break inside themselves"_s, 16, 90},
        {u"Kurz"_s, 9, 200},
    };
    for (const auto& c : cases) {
        const QFont font = fontFromPoints(c.points);
        const QSizeF need = TextBlockLayout::measure(c.text, font, c.width);
        const QSizeF room(std::ceil(need.width()), std::ceil(need.height()));
        const TextBlockLayout layout(c.text, font, room, TextBlockLayout::Alignment::leading);
        EXPECT_FALSE(layout.isTruncated()) << c.text.toStdString();
        EXPECT_GE(layout.lineCount(), c.text.contains(u'\n') ? 2 : 1);
    }
}

// Text that does not fit ends in an ellipsis and never draws outside its frame; the lines' rectangles
// say where it drew, centred lines and the elided one too.
TEST(TextLayout, TextThatDoesNotFitIsCutWithAnEllipsisInsideItsFrame)
{
    const QString text = u"A long translation that needs far more room than the original paragraph had to offer."_s;
    const QFont font = fontFromPoints(14);
    const QSizeF frame(120, 2.5 * QFontMetricsF(font).lineSpacing());
    for (const auto alignment : {TextBlockLayout::Alignment::leading, TextBlockLayout::Alignment::center}) {
        const TextBlockLayout layout(text, font, frame, alignment);
        EXPECT_TRUE(layout.isTruncated());
        EXPECT_EQ(layout.lineCount(), 2);

        QImage image(200, 100, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setPen(Qt::black);
            layout.draw(painter, QPointF(40, 20));
        }
        const QRect inside = QRectF(QPointF(40, 20), frame).toAlignedRect();
        const QList<QRectF> lines = layout.lineRects(QPointF(40, 20));
        ASSERT_EQ(lines.size(), 2);
        EXPECT_LE(lines[0].bottom(), lines[1].top() + 1e-6);
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                    ++ink;
                    EXPECT_TRUE(inside.contains(x, y)) << x << "," << y;
                    // A glyph's edge may be antialiased into the pixel beside its advance.
                    EXPECT_TRUE(
                        std::ranges::any_of(lines,
                                            [&](const QRectF& line) {
                                                return line.adjusted(-1, -1, 1, 1).contains(QPointF(x + 0.5, y + 0.5));
                                            }))
                        << x << "," << y;
                }
        EXPECT_GT(ink, 100);
    }
}
