#include "support/QtPrinting.h"
#include "capture/AppKitTextMeasuringService.h"
#include "capture/TextFitting.h"
#include "reading/VisionOCRService.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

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

TEST(ScreenFitting, AFooterKeepsItsSizeBesideTheParagraphAboveIt)
{
    // A paragraph in 24 px, and under it a footer in 18 px with a link at the right of its row.
    QImage image(900, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    painter.setFont(dejaVu(24));
    painter.drawText(QRectF(20, 10, 860, 100), Qt::TextWordWrap,
                     u"The museum next door collects photographs of storms, wrecks and rescues along the coast."_s);
    painter.setFont(dejaVu(18));
    painter.drawText(QRectF(0, 120, 900, 30), Qt::AlignCenter, u"Bread, drink and dessert included"_s);
    painter.drawText(QPointF(760, 142), u"Contact"_s);
    painter.end();

    const auto lines = VisionOCRService::recognize(*platform::makeTesseractRecognizer(), image, {});
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    const auto blocks = TextBlock::blocks(*lines);
    const auto footer = std::ranges::find_if(blocks, [](const TextBlock& b) { return b.text.contains(u"dessert"_s); });
    const auto paragraph = std::ranges::find_if(blocks, [](const TextBlock& b) { return b.text.contains(u"museum"_s); });
    ASSERT_NE(footer, blocks.end());
    ASSERT_NE(paragraph, blocks.end());

    // Each translated a third longer than it was.
    QList<TranslatedBlock> translated;
    QList<Rect> rects;
    QList<fitting::Look> looks;
    for (const TextBlock& block : blocks) {
        translated.append({block, block.text + u" "_s + block.text.left(block.text.size() / 3), true});
        rects.append(unitedBox(block));
        looks.append({{1, 1, 1}, {0, 0, 0}, TextAlignmentHint::leading});
    }
    const AppKitTextMeasuringService measurer;
    const auto styled = fitting::styledBlocks(translated, rects, looks, Rect(0, 0, 900, 200), 1, measurer);
    const auto at = [&](auto it) { return *styled[std::distance(blocks.begin(), it)]; };
    const StyledBlock paragraphStyle = at(paragraph);
    const StyledBlock footerStyle = at(footer);
    // The footer stays one line, at about its size beside the paragraph's (18 to 24).
    EXPECT_EQ(footerStyle.rect.height(), unitedBox(*footer).height());
    EXPECT_GE(footerStyle.fontSize / paragraphStyle.fontSize, 0.8 * 18 / 24)
        << footerStyle.fontSize << " beside " << paragraphStyle.fontSize;
}
