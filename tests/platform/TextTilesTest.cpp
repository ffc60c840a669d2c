#include "platform/pages/TextTiles.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace korvane::platform;
using namespace Qt::StringLiterals;

namespace {

constexpr int lineHeight = 20;

const char* const sentences[] = {
    "The harbour town wakes slowly in winter",
    "and the boats stay tied to the quay",
    "until the fog lifts from the water",
    "long before the first bus leaves",
};

QImage page(QSize size, const std::function<void(QPainter&)>& draw)
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    draw(painter);
    return image;
}

// `count` lines of prose from `origin` down, one every `lineHeight` pixels.
void drawLines(QPainter& painter, QPoint origin, int count)
{
    for (int line = 0; line < count; ++line)
        painter.drawText(origin + QPoint(0, 14 + line * lineHeight),
                         QString::fromLatin1(sentences[std::size_t(line) % std::size(sentences)]));
}

// `parts` equal bands down `area`, top to bottom.
std::vector<QRect> bands(const QRect& area, int parts)
{
    std::vector<QRect> result;
    for (int part = 0; part < parts; ++part) {
        const int top = area.top() + part * area.height() / parts;
        const int bottom = area.top() + (part + 1) * area.height() / parts;
        result.emplace_back(area.left(), top, area.width(), bottom - top);
    }
    return result;
}

const QRect column(20, 20, 300, 24 * lineHeight);

} // namespace

// Each case: the tiles' number and, in reading order, the area each tile's middle lies in; nothing
// of a tile may reach into `keepOut`.
TEST(TextTiles, CutsAPageIntoTheTilesItsLayoutAndTheCallerAskFor)
{
    const struct
    {
        const char* name;
        QImage image;
        int targetTiles;
        std::vector<QRect> places;
        QRect keepOut;
    } cases[] = {
        {"a blank page", page({400, 300}, [](QPainter&) {}), 4, {}, {}},
        {"two columns side by side",
         page({640, 200},
              [](QPainter& painter) {
                  drawLines(painter, {20, 20}, 6);
                  drawLines(painter, {360, 20}, 6);
              }),
         1,
         {QRect(0, 0, 320, 200), QRect(320, 0, 320, 200)},
         {}},
        // The bar runs the page's height: a strip, not a word beside the text. Six lines make two
        // tiles of three.
        {"a page with a scroll bar at its right edge",
         page({420, 200},
              [](QPainter& painter) {
                  drawLines(painter, {20, 20}, 6);
                  painter.fillRect(QRect(406, 0, 14, 200), QColor(0xc0, 0xc0, 0xc0));
                  painter.fillRect(QRect(409, 10, 8, 140), QColor(0x70, 0x70, 0x70));
              }),
         1,
         {QRect(0, 0, 400, 80), QRect(0, 80, 400, 120)},
         QRect(406, 0, 14, 200)},
        // A tall block is cut between its lines into about twice as many tiles as the caller can
        // read at once, but never into tiles of fewer than three lines.
        {"one tile asked for",
         page({340, 520}, [](QPainter& painter) { drawLines(painter, {20, 20}, 24); }),
         1,
         bands(column, 2),
         {}},
        {"two tiles asked for",
         page({340, 520}, [](QPainter& painter) { drawLines(painter, {20, 20}, 24); }),
         2,
         bands(column, 4),
         {}},
        {"four tiles asked for",
         page({340, 520}, [](QPainter& painter) { drawLines(painter, {20, 20}, 24); }),
         4,
         bands(column, 8),
         {}},
        {"more tiles asked for than the lines allow",
         page({340, 520}, [](QPainter& painter) { drawLines(painter, {20, 20}, 24); }),
         16,
         bands(column, 8),
         {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto tiles = textTiles(test.image, test.targetTiles);
        ASSERT_EQ(tiles.size(), test.places.size());
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            SCOPED_TRACE("tile " + std::to_string(i));
            EXPECT_TRUE(test.places[i].contains(tiles[i].rect.center()));
            EXPECT_FALSE(tiles[i].rect.intersects(test.keepOut));
            EXPECT_EQ(tiles[i].rows.size(), std::size_t(tiles[i].lines));
        }
    }
}
