#include "support/QtPrinting.h"
#include "capture/QtTextMeasuringService.h"
#include "capture/TextFitting.h"
#include "reading/TesseractOCRService.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace korvane;
using namespace Qt::StringLiterals;
namespace fitting = korvane::TextFitting;

namespace {

QFont dejaVu(int pixels)
{
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(pixels);
    return font;
}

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
    painter.end();

    const auto lines = TesseractOCRService::recognize(*platform::makeTesseractRecognizer(), image, {});
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    const auto blocks = TextBlock::blocks(*lines);
    const auto footer = std::ranges::find_if(blocks, [](const TextBlock& b) { return b.text.contains(u"dessert"_s); });
    ASSERT_NE(footer, blocks.end());
    ASSERT_EQ(footer->lines.size(), 1);

    // The footer's translation twice as long as it was: too long for the room beside it at its
    // size, but only a little.
    QList<TranslatedBlock> translated;
    QList<Rect> rects;
    QList<fitting::Look> looks;
    for (const TextBlock& block : blocks) {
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
    EXPECT_GE(style.fontSize, 0.75 * start) << "from " << start;
    EXPECT_LE(measurer.size(style.text, style.fontSize, std::numeric_limits<double>::max()).width, style.rect.width())
        << "one line";
}
