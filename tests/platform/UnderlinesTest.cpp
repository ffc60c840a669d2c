#include "platform/pages/Underlines.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace korvane::platform;
using namespace Qt::StringLiterals;

namespace {

const QColor ink(0x22, 0x22, 0x22);

QImage canvas(QSize size, const QColor& page, const QColor& pen, const std::function<void(QPainter&)>& draw,
              int pixels = 15)
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(page);
    QPainter painter(&image);
    QFont font(u"DejaVu Sans Mono"_s);
    font.setPixelSize(pixels);
    painter.setFont(font);
    painter.setPen(pen);
    draw(painter);
    return image;
}

} // namespace

// Underlined words on a light page and on a dark terminal, a bar two pixels under the baseline
// crossed by descenders: the bar goes, the descenders that cross it and the letters stay.
TEST(Underlines, AnUnderlineTakesThePagesColourAndItsLettersStay)
{
    const struct
    {
        const char* name;
        QColor page;
        QColor pen;
    } cases[] = {
        {"dark letters on white", Qt::white, ink},
        {"light letters on a dark terminal", QColor(0x1e, 0x1f, 0x22), QColor(0xdc, 0xdc, 0xdc)},
    };
    for (const auto& c : cases) {
        constexpr int baseline = 36;
        const QString words = u"typing options"_s;
        int right = 0;
        const QImage image = canvas(
            {400, 60}, c.page, c.pen,
            [&](QPainter& p) {
                p.drawText(QPointF(10, baseline), words);
                right = 10 + int(QFontMetricsF(p.font()).horizontalAdvance(words));
                p.fillRect(QRect(10, baseline + 2, right - 10, 1), c.pen);
            },
            24);
        const QImage out = withoutUnderlines(image);
        const QRgb page = c.page.rgb();
        ASSERT_EQ(out.size(), image.size()) << c.name;
        // Along the bar only the descenders of "y", "p" and "g" are left.
        int inked = 0;
        for (int x = 10; x < right; ++x)
            inked += out.pixel(x, baseline + 2) != page;
        EXPECT_GT(inked, 0) << c.name << ": the descenders crossing it";
        EXPECT_LT(inked, (right - 10) / 4) << c.name << ": the bar";
        // Everything above it and under it is as it was.
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                if (y != baseline + 2)
                    ASSERT_EQ(out.pixel(x, y), image.pixel(x, y)) << c.name << " at " << x << ", " << y;
    }
}

// Bars that underline nothing, and letters with bars of their own, are left alone.
TEST(Underlines, LeavesRulesDashesAndLettersAlone)
{
    const std::vector<std::pair<std::string, QImage>> cases{
        {"a rule with no text right above it",
         canvas({300, 60}, Qt::white, ink,
                [](QPainter& p) {
                    p.drawText(QPointF(10, 20), u"Settings"_s);
                    p.fillRect(QRect(10, 34, 280, 1), ink);
                })},
        {"dashes and letters with bars",
         canvas({300, 40}, Qt::white, ink,
                [](QPainter& p) { p.drawText(QPointF(10, 25), u"LEZ_ZEL \u2014 a_b -- E=mc"_s); })},
        {"a thick bar under a word",
         canvas({300, 48}, Qt::white, ink,
                [](QPainter& p) {
                    p.drawText(QPointF(10, 30), u"options"_s);
                    p.fillRect(QRect(10, 32, 80, 6), ink);
                })},
    };
    for (const auto& [name, image] : cases)
        EXPECT_EQ(withoutUnderlines(image), image) << name;
}
