#pragma once

// Reading the 24-bit RGB images the recogniser prepares, pixel by pixel.

#include <QImage>
#include <QRgb>

#include <cstddef>
#include <cstdlib>

namespace korvane::platform {

// Perceived lightness, 0 … 255 (Rec. 709 weights).
inline int lightness(QRgb colour)
{
    return (54 * qRed(colour) + 183 * qGreen(colour) + 19 * qBlue(colour)) >> 8;
}

// Pixels of one bar or stroke: each channel within 40 of the other's (smoothed ends aside).
inline bool nearColour(QRgb a, QRgb b)
{
    constexpr int sameColour = 40;
    return std::abs(qRed(a) - qRed(b)) <= sameColour && std::abs(qGreen(a) - qGreen(b)) <= sameColour
        && std::abs(qBlue(a) - qBlue(b)) <= sameColour;
}

// Ink against its page: lightness 60 apart at least.
inline bool clearlyDifferent(QRgb a, QRgb b)
{
    constexpr int apart = 60;
    return std::abs(lightness(a) - lightness(b)) >= apart;
}

// An RGB888 image's pixels. It keeps its own reference to the image's data, so a copy of the image
// may be changed while this reads the original.
class RgbPixels
{
public:
    explicit RgbPixels(const QImage& image) : image_(image), bits_(image_.constBits()), stride_(image_.bytesPerLine())
    {}
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    QRgb at(int x, int y) const
    {
        const uchar* p = bits_ + std::ptrdiff_t(y) * stride_ + std::ptrdiff_t(x) * 3;
        return qRgb(p[0], p[1], p[2]);
    }

private:
    const QImage image_;
    const uchar* bits_;
    qsizetype stride_;
};

} // namespace korvane::platform
