// Putting a grab together from its displays' pictures, as the Wayland grabbers do: each display's
// part at its place, black where no display lies, pictures of another size brought to the
// display's, and a display outside the area never asked for its picture.

#include "platform/ScreenCapture.h"

#include <QColor>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvane::platform;
using namespace Qt::StringLiterals;

namespace {

QImage filled(QSize size, Qt::GlobalColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// One letter a pixel: r red, g green, k black.
std::vector<std::string> letters(const QImage& image)
{
    std::vector<std::string> rows;
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            row += pixel == qRgb(255, 0, 0) ? 'r' : pixel == qRgb(0, 255, 0) ? 'g' : pixel == qRgb(0, 0, 0) ? 'k' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(ComposeDisplays, PutsEachDisplaysPartAtItsPlace)
{
    // Red 4 × 2 at the origin; green beside it, its picture at half the display's size; a third
    // display far away whose picture cannot be had.
    const std::vector<QRect> places{QRect(0, 0, 4, 2), QRect(4, 0, 4, 2), QRect(100, 100, 2, 2)};
    const DisplayPicture picture = [](std::size_t display) -> std::expected<QImage, ScreenGrabError> {
        switch (display) {
        case 0:
            return filled(QSize(4, 2), Qt::red);
        case 1:
            return filled(QSize(2, 1), Qt::green);
        default:
            return std::unexpected(ScreenGrabError{ScreenGrabError::Kind::failed, u"unreadable"_s});
        }
    };
    struct Case
    {
        QRect area;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {QRect(0, 0, 8, 2), {"rrrrgggg", "rrrrgggg"}},
        {QRect(2, -1, 8, 4), {"kkkkkkkk", "rrggggkk", "rrggggkk", "kkkkkkkk"}},
        {QRect(-3, 1, 2, 2), {"kk", "kk"}},
        {QRect(3, 1, 2, 1), {"rg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::pair(c.area.topLeft().x(), c.area.topLeft().y())));
        const auto image = composeDisplays(c.area, places, picture);
        ASSERT_TRUE(image.has_value()) << image.error().description.toStdString();
        EXPECT_EQ(image->format(), QImage::Format_RGB32);
        EXPECT_EQ(letters(*image), c.rows);
    }

    // Once the area reaches the display whose picture fails, the grab fails with its error.
    const auto failed = composeDisplays(QRect(0, 0, 101, 101), places, picture);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().description, u"unreadable"_s);
}
