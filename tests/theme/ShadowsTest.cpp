#include "theme/Shadows.h"

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace korvane;

namespace {

QImage canvas(QSize size, double scale)
{
    QImage image((QSizeF(size) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

// The largest difference in alpha between two pictures of the same size.
int largestAlphaDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            largest = std::max(largest, std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))));
    return largest;
}

} // namespace

// The glow is put together from a small blurred ring, stretched along the sides that are long
// enough; it must look like the whole ring blurred, on wide, tall, small and thin rectangles alike,
// and at whole and fractional sizes (a selection that grows).
TEST(Shadows, BorderGlowLooksLikeTheWholeRingBlurred)
{
    const double lineWidth = 2, cornerRadius = 5, radius = 8;
    const struct
    {
        QRectF rect;
        double scale;
    } cases[] = {
        {{40, 40, 400, 300}, 1}, {{40, 40, 400, 44}, 1},         {{40, 40, 44, 300}, 1},
        {{40, 40, 30, 20}, 1},   {{40.3, 40.6, 251.4, 60.4}, 1}, {{40, 40, 300, 50}, 2},
    };
    for (const auto& c : cases) {
        const QSize size(int(c.rect.right()) + 40, int(c.rect.bottom()) + 40);
        QImage glow = canvas(size, c.scale);
        {
            QPainter p(&glow);
            paintBorderGlow(p, c.rect, lineWidth, cornerRadius, Qt::black, radius);
        }
        QPainterPath outer;
        outer.addRoundedRect(c.rect, cornerRadius, cornerRadius);
        QPainterPath inner;
        inner.addRoundedRect(c.rect.adjusted(lineWidth, lineWidth, -lineWidth, -lineWidth), cornerRadius - lineWidth,
                             cornerRadius - lineWidth);
        QImage whole = canvas(size, c.scale);
        {
            QPainter p(&whole);
            paintShadow(p, outer.subtracted(inner), Qt::black, radius);
        }
        // A few levels of 255 for sizes rounded to whole points and pixel-aligned pieces.
        EXPECT_LE(largestAlphaDifference(glow, whole), 12)
            << c.rect.width() << "x" << c.rect.height() << " @" << c.scale;
    }
}
