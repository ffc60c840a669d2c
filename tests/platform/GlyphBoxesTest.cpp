#include "platform/pages/GlyphBoxes.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

using namespace korvane::platform;
using namespace Qt::StringLiterals;

namespace {

const QColor surface(0xdc, 0xdc, 0xdc);
const QColor outline(0x7f, 0x7f, 0x7f);
const QColor ink(0x22, 0x22, 0x22);

QFont dejaVu(int pixels)
{
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(pixels);
    return font;
}

struct Drawn
{
    QImage image;
    QRect glyphs; // where the word's ink is, as painted
};

// `word` at (20, 40) on the baseline, in 14 px DejaVu Sans, over what `around` draws first.
Drawn drawn(const QString& word, const std::function<void(QPainter&, const QRect&)>& around)
{
    QImage image(200, 80, QImage::Format_RGB888);
    image.fill(surface);
    QPainter painter(&image);
    painter.setFont(dejaVu(14));
    const QPoint baseline(20, 40);
    const QRect glyphs = QFontMetrics(painter.font()).tightBoundingRect(word).translated(baseline);
    around(painter, glyphs);
    painter.setPen(ink);
    painter.drawText(baseline, word);
    return {image, glyphs};
}

} // namespace

// A word's box taken with a tab's outline, a heading cell's borders and separator, a button's
// frame, or the height of its whole row: what is left is the word's own glyphs, to the pixel that
// smoothing adds around them.
TEST(GlyphBoxes, FramesBordersAndBlankRowsAroundAWordAreLeftOut)
{
    const struct
    {
        const char* name;
        QString word;
        std::function<void(QPainter&, const QRect&)> around;
        QMargins taken; // how far beyond the glyphs the engine's box reached
    } cases[] = {
        {"a tab's outline, touching the next tab's", u"Library"_s,
         [](QPainter& painter, const QRect& glyphs) {
             painter.setPen(outline);
             painter.drawRect(glyphs.adjusted(-5, -6, 5, 9));
             painter.drawRect(glyphs.adjusted(glyphs.width() + 5, -6, glyphs.width() + 60, 9));
         },
         QMargins(5, 6, 5, 9)},
        {"a heading cell's borders and the separator after it", u"Name"_s,
         [](QPainter& painter, const QRect& glyphs) {
             painter.fillRect(QRect(0, glyphs.top() - 6, 200, 1), outline);
             painter.fillRect(QRect(0, glyphs.bottom() + 7, 200, 2), outline);
             painter.fillRect(QRect(glyphs.right() + 4, glyphs.top() - 6, 1, glyphs.height() + 15), outline);
         },
         QMargins(0, 6, 4, 8)},
        {"a button's frame, dark on one side", u"Cancel"_s,
         [](QPainter& painter, const QRect& glyphs) {
             const QRect frame = glyphs.adjusted(-3, -4, 3, 4);
             painter.setPen(Qt::white);
             painter.drawRect(frame);
             painter.fillRect(QRect(frame.right(), frame.top(), 2, frame.height() + 1), Qt::black);
         },
         QMargins(3, 4, 4, 4)},
        {"the height of its row, with the row above it", u"photos"_s,
         [](QPainter& painter, const QRect& glyphs) {
             painter.setPen(ink);
             painter.drawText(QPoint(20, glyphs.top() - 8), u"report"_s);
         },
         QMargins(0, 12, 0, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Drawn page = drawn(c.word, c.around);
        const QRect found = glyphBox(page.image, page.glyphs.marginsAdded(c.taken));
        EXPECT_NEAR(found.top(), page.glyphs.top(), 1);
        EXPECT_NEAR(found.bottom(), page.glyphs.bottom(), 1);
        EXPECT_NEAR(found.left(), page.glyphs.left(), 1);
        EXPECT_NEAR(found.right(), page.glyphs.right(), 1);
    }
}

// The glyphs' own strokes, accents and dots are no frame: a word's box that holds its glyphs only
// stays as it is, and a box with nothing but a line in it is kept whole.
TEST(GlyphBoxes, LettersBracketsAccentsAndDotsStay)
{
    for (const QString& word : {u"all"_s, u"[ill]"_s, u"|Il|"_s, u"Élan"_s, u"jíj"_s, u"Ünïon"_s}) {
        SCOPED_TRACE(word.toStdString());
        const Drawn page = drawn(word, [](QPainter&, const QRect&) {});
        const QRect found = glyphBox(page.image, page.glyphs);
        EXPECT_NEAR(found.top(), page.glyphs.top(), 1);
        EXPECT_NEAR(found.bottom(), page.glyphs.bottom(), 1);
        EXPECT_NEAR(found.left(), page.glyphs.left(), 1);
        EXPECT_NEAR(found.right(), page.glyphs.right(), 1);
    }
    QImage line(60, 40, QImage::Format_RGB888);
    line.fill(surface);
    QPainter(&line).fillRect(QRect(30, 2, 1, 36), outline);
    EXPECT_EQ(glyphBox(line, QRect(26, 4, 8, 30)), QRect(26, 4, 8, 30));
}
