#include "support/QtPrinting.h"
#include "capture/QtTextMeasuringService.h"

#include "reading/TextLayout.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <limits>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

const QString sentence = u"The quick brown fox jumps over the lazy dog near the river bank"_s;
constexpr double unbounded = std::numeric_limits<double>::max();

} // namespace

TEST(TextMeasuring, SizesAreWholePointsAndFollowTheWidthLimit)
{
    const QtTextMeasuringService measurer;

    const Size oneLine = measurer.size(sentence, 15, unbounded);
    EXPECT_GT(oneLine.width, 200);
    EXPECT_EQ(oneLine.width, std::ceil(oneLine.width));
    EXPECT_EQ(oneLine.height, std::ceil(oneLine.height));
    EXPECT_LT(oneLine.height, 2 * 15) << "the greatest double means one line, not a word per line";

    const Size wrapped = measurer.size(sentence, 15, 120);
    EXPECT_LE(wrapped.width, 120);
    EXPECT_GT(wrapped.height, 3 * oneLine.height);

    // A word longer than the line breaks inside the word rather than overflowing.
    const Size longWord = measurer.size(u"Donaudampfschifffahrtsgesellschaftskapitän"_s, 15, 80);
    EXPECT_LE(longWord.width, 80);

    const Size twoLines = measurer.size(u"first\nsecond"_s, 15, unbounded);
    EXPECT_GT(twoLines.height, 1.5 * measurer.size(u"first"_s, 15, unbounded).height);
    EXPECT_EQ(measurer.size(QString(), 15, 100).width, 0);
}

TEST(TextMeasuring, PaintedTextStaysInsideTheMeasuredRectangle)
{
    const double size = 14;
    const double width = 160;
    const QtTextMeasuringService measurer;
    const Size needed = measurer.size(sentence, size, width);

    // Paint as the result overlay does, in the measured room 20 px in from the edges, and look for
    // ink outside it; nothing may be cut either.
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setPen(Qt::black);
        const TextBlockLayout layout(sentence, fontFromPoints(size), QSizeF(needed.width, needed.height),
                                     TextBlockLayout::Alignment::leading);
        EXPECT_FALSE(layout.isTruncated());
        layout.draw(painter, QPointF(20, 20));
    }
    // Typographic bounds, not ink: a glyph's bearing may bleed one anti-aliased pixel over an edge.
    const QRect inside = QRect(20, 20, int(needed.width), int(needed.height)).adjusted(-1, -1, 1, 1);
    int inkInside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) > 200)
                continue;
            ASSERT_TRUE(inside.contains(x, y))
                << "ink at " << x << "," << y << " outside " << needed.width << "x" << needed.height;
            ++inkInside;
        }
    }
    EXPECT_GT(inkInside, 100);
}
