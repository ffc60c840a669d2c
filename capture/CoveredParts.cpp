#include "capture/CoveredParts.h"

#include "capture/ResultOverlayViewModel.h"

#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace korvane::CoveredParts {

namespace {

// A word space is at most about half a line's height; a one-line translation may be painted up to
// a quarter of its line's height taller at the top and at the bottom.
constexpr double besideReach = 0.5;
constexpr double aboveReach = 0.25;
// Points kept free beyond a patch's padding.
constexpr double patchMargin = 1;

Rect grownBy(const Rect& rect, double dx, double dy)
{
    return Rect(rect.minX() - dx, rect.minY() - dy, rect.width() + 2 * dx, rect.height() + 2 * dy);
}

bool reachesAny(const QList<QRect>& hidden, const Rect& rect)
{
    return std::ranges::any_of(hidden, [&](const QRect& part) {
        return rect.intersects(Rect(part.x(), part.y(), part.width(), part.height()));
    });
}

double patchReach(double pixelsPerPoint)
{
    return (ResultOverlayViewModel::patchPadding + patchMargin) * pixelsPerPoint;
}

} // namespace

QList<QRect> imageRects(const SelectionResult& selection, QSize imageSize, const QList<Rect>& covered)
{
    QList<QRect> rects;
    const Rect& region = selection.rectInScreenPoints;
    if (imageSize.isEmpty() || !(region.width() > 0) || !(region.height() > 0))
        return rects;
    // Image pixels per point, as the image came out (a crop of the still or a live capture).
    const double sx = imageSize.width() / region.width();
    const double sy = imageSize.height() / region.height();
    const QRect image(QPoint(0, 0), imageSize);
    for (const Rect& part : covered) {
        const Rect hidden = part.intersected(region);
        if (hidden.isEmpty())
            continue;
        // Global points run upwards; the image's rows run down from the region's top edge.
        const double left = std::floor((hidden.minX() - region.minX()) * sx);
        const double right = std::ceil((hidden.maxX() - region.minX()) * sx);
        const double top = std::floor((region.maxY() - hidden.maxY()) * sy);
        const double bottom = std::ceil((region.maxY() - hidden.minY()) * sy);
        if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom))
            continue;
        const auto clampedX = [&](double v) { return int(std::clamp(v, 0.0, double(imageSize.width()))); };
        const auto clampedY = [&](double v) { return int(std::clamp(v, 0.0, double(imageSize.height()))); };
        const QRect pixels = QRect(QPoint(clampedX(left), clampedY(top)), QPoint(clampedX(right), clampedY(bottom)))
                                 .adjusted(0, 0, -1, -1)
                                 .intersected(image);
        if (!pixels.isEmpty())
            rects.append(pixels);
    }
    return rects;
}

QList<Rect> localRects(const SelectionResult& selection, const QList<Rect>& covered)
{
    QList<Rect> rects;
    for (const Rect& part : covered) {
        const Rect hidden = part.intersected(selection.rectInScreenPoints);
        if (!hidden.isEmpty())
            rects.append(Geometry::displayLocalRect(hidden, selection.screen.frame));
    }
    return rects;
}

bool cutsLine(const QList<QRect>& hidden, const Rect& lineBox, double pixelsPerPoint)
{
    const double patch = patchReach(pixelsPerPoint);
    const double height = lineBox.height();
    return reachesAny(hidden, grownBy(lineBox, std::max(besideReach * height, patch), aboveReach * height + patch));
}

QList<TextBlock> keptClear(const QList<TextBlock>& blocks, const QList<QRect>& hidden, double pixelsPerPoint)
{
    if (hidden.isEmpty())
        return blocks;
    const double patch = patchReach(pixelsPerPoint);
    QList<TextBlock> kept;
    for (const TextBlock& block : blocks) {
        QList<TextLine> part;
        Rect box = Rect::null();
        const auto close = [&] {
            if (!part.isEmpty())
                kept.append(TextBlock{part, TextBlock::joinedText(part)});
            part.clear();
            box = Rect::null();
        };
        for (const TextLine& line : block.lines) {
            if (!part.isEmpty() && reachesAny(hidden, grownBy(box.united(line.boxInImagePixels), patch, patch)))
                close();
            part.append(line);
            box = box.united(line.boxInImagePixels);
        }
        if (part.size() == block.lines.size())
            kept.append(block);
        else
            close();
    }
    return kept;
}

QList<Rect> grown(const QList<Rect>& rects, double by)
{
    QList<Rect> result;
    result.reserve(rects.size());
    for (const Rect& rect : rects)
        result.append(grownBy(rect, by, by));
    return result;
}

QImage paintedOver(QImage image, const QList<QRect>& rects)
{
    if (rects.isEmpty() || image.isNull())
        return image;
    // Paletted and one-bit images take no painter.
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB
        || image.format() == QImage::Format_Indexed8)
        image = image.convertToFormat(QImage::Format_RGB32);
    // The commonest colour on a grid of at most 64 × 64 points outside the parts.
    const int stepX = std::max(1, image.width() / 64);
    const int stepY = std::max(1, image.height() / 64);
    QHash<QRgb, int> counts;
    for (int y = stepY / 2; y < image.height(); y += stepY) {
        for (int x = stepX / 2; x < image.width(); x += stepX) {
            const QPoint point(x, y);
            if (std::ranges::any_of(rects, [&](const QRect& r) { return r.contains(point); }))
                continue;
            ++counts[image.pixel(point) | 0xff000000u];
        }
    }
    QRgb fill = 0xffffffffu;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Ties go to the lighter value, so the choice does not depend on the hash's order.
        if (it.value() > most || (it.value() == most && it.key() > fill)) {
            most = it.value();
            fill = it.key();
        }
    }
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& rect : rects)
        painter.fillRect(rect, QColor::fromRgb(fill));
    return image;
}

} // namespace korvane::CoveredParts
