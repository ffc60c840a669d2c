#include "theme/Shadows.h"

#include <QHash>
#include <QPainter>
#include <QPaintDevice>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace korvane {

namespace {

// One box pass along rows (or columns when `vertical`) of premultiplied ARGB32 pixels.
void boxPass(QImage& image, int half, bool vertical)
{
    const int width = image.width();
    const int height = image.height();
    const int lines = vertical ? width : height;
    const int length = vertical ? height : width;
    const int window = 2 * half + 1;
    std::vector<QRgb> line(static_cast<std::size_t>(length));
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / 4;
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> QRgb& { return vertical ? bits[i * stride + l] : bits[l * stride + i]; };
        for (int i = 0; i < length; ++i)
            line[std::size_t(i)] = at(i);
        int sum[4] = {0, 0, 0, 0};
        const auto add = [&](int i, int sign) {
            if (i < 0 || i >= length)
                return;
            const QRgb p = line[std::size_t(i)];
            sum[0] += sign * qAlpha(p);
            sum[1] += sign * qRed(p);
            sum[2] += sign * qGreen(p);
            sum[3] += sign * qBlue(p);
        };
        for (int i = -half; i < half; ++i)
            add(i, 1);
        for (int i = 0; i < length; ++i) {
            add(i + half, 1);
            at(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
            add(i - half, -1);
        }
    }
}

struct ShadowKey
{
    QByteArray path;
    QRgb color;
    int radius100;
    int scale100;
    friend bool operator==(const ShadowKey&, const ShadowKey&) = default;
};

size_t qHash(const ShadowKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.path, key.color, key.radius100, key.scale100);
}

// The shape's outline relative to its bounds, so one cached picture serves wherever it is drawn.
QByteArray pathKey(const QPainterPath& shape)
{
    const QRectF bounds = shape.boundingRect();
    QByteArray key;
    key.reserve(shape.elementCount() * 8 + 8);
    const auto put = [&](double v) {
        const qint32 q = qint32(std::lround(v * 16));
        key.append(reinterpret_cast<const char*>(&q), sizeof q);
    };
    put(bounds.width());
    put(bounds.height());
    for (int i = 0; i < shape.elementCount(); ++i) {
        const QPainterPath::Element e = shape.elementAt(i);
        put(e.x - bounds.x());
        put(e.y - bounds.y());
        key.append(char(e.type));
    }
    return key;
}

double deviceScale(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    const double transformScale = std::sqrt(std::abs(painter.worldTransform().determinant()));
    return (device ? device->devicePixelRatioF() : 1.0) * std::max(transformScale, 1e-3);
}

// A picture of `shape` blurred and tinted, in device pixels, with `margin` points around the bounds.
QImage shadowPicture(const QPainterPath& shape, const QColor& color, double radius, double scale, double margin)
{
    const QRectF bounds = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    QImage image(int(std::ceil(bounds.width() * scale)), int(std::ceil(bounds.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(-bounds.topLeft());
        p.fillPath(shape, color);
    }
    blurImage(image, radius * scale);
    image.setDevicePixelRatio(scale);
    return image;
}

template <typename Key> class PictureCache
{
public:
    const QImage* find(const Key& key) const
    {
        auto it = pictures_.constFind(key);
        return it == pictures_.constEnd() ? nullptr : &*it;
    }
    const QImage& insert(const Key& key, QImage picture)
    {
        // Pictures follow a few shapes at a time; forgetting all now and then keeps the cache small.
        if (pictures_.size() >= 96)
            pictures_.clear();
        return *pictures_.emplace(key, std::move(picture));
    }

private:
    QHash<Key, QImage> pictures_;
};

} // namespace

namespace {
std::atomic<qint64> blurCount{0};
} // namespace

qint64 blurredImages()
{
    return blurCount.load(std::memory_order_relaxed);
}

int blurLevel(double radius)
{
    if (!(radius > 0.01))
        return 0;
    // Three boxes of this half-width give about the variance of a Gaussian of sigma = radius / 2.
    const double sigma = radius / 2;
    return std::max(1, int(std::lround(std::sqrt(sigma * sigma + 1) - 0.5)));
}

void blurImage(QImage& image, double radius)
{
    const int half = blurLevel(radius);
    if (image.isNull() || half == 0)
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    blurCount.fetch_add(1, std::memory_order_relaxed);
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, half, false);
        boxPass(image, half, true);
    }
}

void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius, QPointF offset)
{
    if (color.alpha() == 0 || shape.isEmpty())
        return;
    const double scale = deviceScale(painter);
    const double margin = std::ceil(radius * 1.6) + 1;
    static PictureCache<ShadowKey> cache;
    const ShadowKey key{pathKey(shape), color.rgba(), int(std::lround(radius * 100)), int(std::lround(scale * 100))};
    const QImage* picture = cache.find(key);
    if (!picture)
        picture = &cache.insert(key, shadowPicture(shape, color, radius, scale, margin));
    const QRectF bounds = shape.boundingRect();
    painter.drawImage(bounds.topLeft() - QPointF(margin, margin) + offset, *picture);
}

void paintBorderGlow(QPainter& painter, const QRectF& rect, double lineWidth, double cornerRadius, const QColor& color,
                     double radius)
{
    if (color.alpha() == 0 || rect.isEmpty())
        return;
    const auto ring = [&](const QRectF& r) {
        QPainterPath outer;
        outer.addRoundedRect(r, cornerRadius, cornerRadius);
        QPainterPath inner;
        const QRectF in = r.adjusted(lineWidth, lineWidth, -lineWidth, -lineWidth);
        const double innerRadius = std::max(0.0, cornerRadius - lineWidth);
        if (in.width() > 0 && in.height() > 0)
            inner.addRoundedRect(in, innerRadius, innerRadius);
        return outer.subtracted(inner);
    };
    const double margin = std::ceil(radius * 1.6) + 1;
    // The corner piece: the glow there has no contribution from the opposite sides.
    const double corner = std::ceil(margin + cornerRadius + lineWidth + margin);
    const double side = 2 * corner + 1;
    // A small ring, blurred once, whose corners are drawn as they are and whose middle row and
    // column are stretched along the edges. Along a side too short for that, the ring has that
    // side's own length, in whole points, so that a growing rectangle meets a picture it had
    // before instead of blurring a new one on every frame.
    const bool sliceX = rect.width() >= side;
    const bool sliceY = rect.height() >= side;
    const double w = sliceX ? side : std::max(1.0, std::round(rect.width()));
    const double h = sliceY ? side : std::max(1.0, std::round(rect.height()));
    QPainterPath small = ring(QRectF(0, 0, w, h));
    const double scale = deviceScale(painter);
    static PictureCache<ShadowKey> cache;
    const ShadowKey key{pathKey(small), color.rgba(), int(std::lround(radius * 100)), int(std::lround(scale * 100))};
    const QImage* found = cache.find(key);
    const QImage& picture = found ? *found : cache.insert(key, shadowPicture(small, color, radius, scale, margin));

    const double m = margin;
    const double c = corner;
    const QRectF target = rect.adjusted(-m, -m, m, m);
    // Source stops in the picture's points (origin at its top-left, margin included) and the
    // target stops they land on: three pieces along a sliced side, one along the other.
    struct Stops
    {
        std::vector<double> source;
        std::vector<double> target;
    };
    const auto stops = [&](bool sliced, double length, double from, double to) {
        const double total = length + 2 * m;
        if (!sliced)
            return Stops{{0, total}, {from, to}};
        return Stops{{0, m + c, m + c + 1, total}, {from, from + m + c, to - m - c, to}};
    };
    const Stops xs = stops(sliceX, w, target.left(), target.right());
    const Stops ys = stops(sliceY, h, target.top(), target.bottom());
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (std::size_t row = 0; row + 1 < ys.source.size(); ++row) {
        for (std::size_t col = 0; col + 1 < xs.source.size(); ++col) {
            if (sliceX && sliceY && row == 1 && col == 1)
                continue; // the middle lies far from every edge
            const QRectF source(xs.source[col] * scale, ys.source[row] * scale,
                                (xs.source[col + 1] - xs.source[col]) * scale,
                                (ys.source[row + 1] - ys.source[row]) * scale);
            const QRectF to(xs.target[col], ys.target[row], xs.target[col + 1] - xs.target[col],
                            ys.target[row + 1] - ys.target[row]);
            painter.drawImage(to, picture, source);
        }
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

} // namespace korvane
