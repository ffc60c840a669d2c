#include "capture/TextFitting.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

using namespace Qt::StringLiterals;

namespace korvane::TextFitting {

namespace {

constexpr double unboundedWidth = std::numeric_limits<double>::max();

QList<Rect> othersThan(const QList<Rect>& rects, qsizetype index)
{
    QList<Rect> others;
    for (qsizetype i = 0; i < rects.size(); ++i) {
        if (i != index)
            others.append(rects[i]);
    }
    return others;
}

// The rectangle grown downward to show `neededHeight`, but not past the next paragraph below that
// shares some of its width, nor past the selected region, nor taller than the text needs.
Rect grownDown(const Rect& rect, double neededHeight, const QList<Rect>& others, const Rect& bounds)
{
    double limit = bounds.maxY();
    bool found = false;
    for (const Rect& other : others) {
        if (other.minY() >= rect.maxY() - edgeTolerance && other.maxX() > rect.minX() && other.minX() < rect.maxX()) {
            limit = found ? std::min(limit, other.minY()) : other.minY();
            found = true;
        }
    }
    const double height = std::min(std::max(limit - rect.minY(), rect.height()), neededHeight);
    return Rect(rect.minX(), rect.minY(), rect.width(), height);
}

// The rectangle grown down as far as the paragraph may: over the clear background sampled below it,
// or by one line where that is not known; never past what `grownDown` allows.
Rect room(const Rect& rect, const Look& look, double lineHeight, double scale, const QList<Rect>& others,
          const Rect& bounds)
{
    const double extra = look.clearance && scale > 0 ? std::max(0.0, look.clearance->bottom) / scale : lineHeight;
    return grownDown(rect, rect.height() + extra, others, bounds);
}

// Around `rect`, the area its background is clear in the capture; null when not known.
Rect clearArea(const Rect& rect, const Look& look, double scale)
{
    if (!look.clearance || !(scale > 0))
        return Rect::null();
    const Clearance& c = *look.clearance;
    return Rect(rect.minX() - c.left / scale, rect.minY() - c.top / scale, rect.width() + (c.left + c.right) / scale,
                rect.height() + (c.top + c.bottom) / scale);
}

// The rectangle to paint over a paragraph: its box without what lies outside the clear area (a
// frame's edge the box reaches over); the box itself when that leaves nothing or is not known.
Rect paintable(const Rect& box, const Rect& clear)
{
    if (clear.isNull())
        return box;
    const Rect inside = box.intersected(clear);
    return inside.isNull() || inside.width() < 1 || inside.height() < 1 ? box : inside;
}

double sizeForLineHeight(double lineHeightPixels, double scale)
{
    const double size = std::floor(lineHeightPixels / scale * sizeFactor / sizeStep) * sizeStep;
    // A size that is not a number (a zero or broken scale) would never shrink to the minimum.
    if (!std::isfinite(size))
        return minimumSize;
    return std::max(minimumSize, size);
}

// The widest word of `text` at `size`, on one line. Wrapping breaks inside a word only when the word
// alone is wider than the line, and a word cut in two does not read as that word.
double widestWord(const QString& text, double size, const TextMeasuringService& measurer)
{
    QStringList words = text.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
    // The longest few words by letters; their widths differ by little more than their lengths.
    std::ranges::sort(
        words, [](const QString& a, const QString& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
    words.resize(std::min<qsizetype>(words.size(), 3));
    double widest = 0;
    for (const QString& word : std::as_const(words))
        widest = std::max(widest, measurer.size(word, size, unboundedWidth).width);
    return widest;
}

// Measures in the bold weight of the font another measurer measures in.
class BoldMeasuring final : public TextMeasuringService
{
public:
    explicit BoldMeasuring(const TextMeasuringService& measurer) : measurer_(measurer) {}
    Size size(const QString& text, double fontSize, double maxWidth) const override
    {
        return measurer_.boldSize(text, fontSize, maxWidth);
    }
    Size boldSize(const QString& text, double fontSize, double maxWidth) const override
    {
        return measurer_.boldSize(text, fontSize, maxWidth);
    }

private:
    const TextMeasuringService& measurer_;
};

// Letters and signs that reach below the baseline: a line's box ends where its letters do, so a line
// without any is lower than a line of the same font with them.
bool reachesBelowBaseline(const QString& text)
{
    static const QString below = u"gjpqy()[]{}|"_s;
    return std::ranges::any_of(text, [](QChar c) { return below.contains(c); });
}

// The lines that show the whole height of their font, where there are any; else all of them. A
// line without descenders is lower, but by how much its box tells less surely than one with them.
QList<TextLine> fullHeightLines(const QList<TextLine>& lines)
{
    QList<TextLine> full;
    std::ranges::copy_if(lines, std::back_inserter(full),
                         [](const TextLine& line) { return reachesBelowBaseline(line.text); });
    return full.isEmpty() ? lines : full;
}

} // namespace

double startingSize(const TextBlock& block, double scale)
{
    return sizeForLineHeight(TextBlock::medianLineHeight(block.lines), scale);
}

QList<double> startingSizes(const QList<TranslatedBlock>& blocks, double scale)
{
    // Only painted paragraphs share a size: one kept as it is (a date, a number, "OK") has no say in
    // the size of the text painted around it.
    QList<double> sizes;
    QList<qsizetype> order;
    QList<double> heights;
    QList<bool> fullHeight;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const QList<TextLine>& lines = blocks[i].block.lines;
        sizes.append(startingSize(blocks[i].block, scale));
        heights.append(TextBlock::medianLineHeight(fullHeightLines(lines)));
        fullHeight.append(
            std::ranges::any_of(lines, [](const TextLine& line) { return reachesBelowBaseline(line.text); }));
        if (blocks[i].wasTranslated)
            order.append(i);
    }
    std::ranges::sort(
        order, [&](qsizetype a, qsizetype b) { return heights[a] != heights[b] ? heights[a] < heights[b] : a < b; });

    // Groups of paragraphs, lowest first, each reaching up to `similarHeights` times its lowest; of
    // paragraphs with descenders, up to `sameFullHeights` times the lowest of them, so that a heading
    // stays apart from its text.
    for (qsizetype first = 0; first < order.size();) {
        std::optional<double> lowestFull;
        const auto joins = [&](qsizetype i) {
            if (heights[i] > heights[order[first]] * similarHeights)
                return false;
            if (!fullHeight[i])
                return true;
            if (lowestFull && heights[i] > *lowestFull * sameFullHeights)
                return false;
            lowestFull = lowestFull.value_or(heights[i]);
            return true;
        };
        qsizetype end = first;
        while (end < order.size() && joins(order[end]))
            ++end;
        QList<TextLine> lines;
        for (qsizetype k = first; k < end; ++k)
            lines.append(blocks[order[k]].block.lines);
        const double size = sizeForLineHeight(TextBlock::medianLineHeight(fullHeightLines(lines)), scale);
        for (qsizetype k = first; k < end; ++k)
            sizes[order[k]] = size;
        first = end;
    }
    return sizes;
}

std::optional<Rect> widenedSingleLineRect(const QString& text, TextAlignmentHint alignment, const QList<Rect>& others,
                                          const Rect& rect, double fontSize, const Rect& bounds,
                                          const TextMeasuringService& measurer)
{
    const Size needed = measurer.size(text, fontSize, unboundedWidth);
    if (needed.height > singleLineAllowance * rect.height())
        return std::nullopt;
    // A line a little taller than the recognised one (whose box ends where its letters do) gets its
    // whole height, about the same middle, so the painted line is not cut at the top and bottom.
    const double height = std::max(rect.height(), needed.height);
    const double top = rect.minY() - (height - rect.height()) / 2;
    if (rect.width() >= needed.width)
        return Rect(rect.minX(), top, rect.width(), height);

    // Neighbours on the same row; those overlapping the paragraph itself are no limit either way.
    std::optional<double> nearestRight;
    std::optional<double> nearestLeft;
    for (const Rect& other : others) {
        if (!(other.maxY() > rect.minY() && other.minY() < rect.maxY()))
            continue;
        if (other.minX() >= rect.maxX() - edgeTolerance)
            nearestRight = std::min(nearestRight.value_or(other.minX()), other.minX());
        if (other.maxX() <= rect.minX() + edgeTolerance)
            nearestLeft = std::max(nearestLeft.value_or(other.maxX()), other.maxX());
    }
    // Not past a neighbour, nor past the bounds (where the background stops being clear).
    const double right = std::min(bounds.maxX(), nearestRight.value_or(bounds.maxX() + gap) - gap);
    const double left = std::max(bounds.minX(), nearestLeft.value_or(bounds.minX() - gap) + gap);

    if (alignment == TextAlignmentHint::center) {
        if (right - left < needed.width)
            return std::nullopt;
        const double x = std::min(right - needed.width, std::max(left, rect.midX() - needed.width / 2));
        return Rect(x, top, needed.width, height);
    }
    // Blocked on the right, it starts further left rather than being shrunk or wrapped.
    if (right - std::min(left, rect.minX()) < needed.width)
        return std::nullopt;
    const double x = std::min(rect.minX(), std::max(left, right - needed.width));
    return Rect(x, top, needed.width, height);
}

QList<std::optional<StyledBlock>> styledBlocks(const QList<TranslatedBlock>& blocks, const QList<Rect>& rects,
                                               const QList<Look>& looks, const Rect& bounds, double scale,
                                               const TextMeasuringService& measurer, const QList<Rect>& keepClear)
{
    QList<std::optional<StyledBlock>> styled;
    styled.reserve(blocks.size());
    const QList<double> sizes = startingSizes(blocks, scale);
    const BoldMeasuring boldMeasurer(measurer);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const TranslatedBlock& block = blocks[i];
        if (!block.wasTranslated || i >= rects.size() || i >= looks.size()) {
            styled.append(std::nullopt);
            continue;
        }
        const Look& look = looks[i];
        // Measured in the weight it is painted in: bold text is wider.
        const TextMeasuringService& measuring = look.bold ? boldMeasurer : measurer;
        const QList<Rect> others = othersThan(rects, i) + keepClear;
        double size = sizes[i];
        // Widened no further than the background is clear: not over a list's border or a frame. A
        // frame's edge the recognised box reaches over is left out of the rectangle painted.
        const Rect clear = clearArea(rects[i], look, scale);
        const Rect rect = paintable(rects[i], clear);
        const Rect besideBounds = clear.isNull()
            ? bounds
            : Rect(std::max(bounds.minX(), clear.minX()), bounds.minY(),
                   std::min(bounds.maxX(), clear.maxX()) - std::max(bounds.minX(), clear.minX()), bounds.height());
        auto styledAs = [&](const Rect& where) {
            return StyledBlock{where, block.text,     look.background, look.foreground,
                               size,  look.alignment, clear,           look.bold};
        };

        // At each size, largest first: a one-line paragraph stays one line beside its neighbours;
        // otherwise the text wraps at its words within the paragraph's width, growing down into the
        // room below. A label wrapped into two lines at its size reads as the original did; shrunk
        // to fit one line, it looks like small print among text of its size.
        const bool oneLine = block.block.lines.size() == 1;
        const double lineHeight = TextBlock::medianLineHeight(block.block.lines) / scale;
        const Rect below = room(rect, look, std::isfinite(lineHeight) ? lineHeight : 0, scale, others, bounds);
        std::optional<Rect> placed;
        Size needed;
        for (;;) {
            if (oneLine)
                placed = widenedSingleLineRect(block.text, look.alignment, others, rect, size, besideBounds, measuring);
            if (placed)
                break;
            needed = measuring.size(block.text, size, rect.width());
            if (needed.height <= below.height() && widestWord(block.text, size, measuring) <= rect.width()) {
                placed = Rect(rect.minX(), rect.minY(), rect.width(), std::max(rect.height(), needed.height));
                break;
            }
            if (size <= minimumSize)
                break;
            size = std::max(minimumSize, size - sizeStep);
        }
        // Nothing fits whole even at the smallest size. A one-line label (a tab, a menu entry, a
        // cell) stays one line in its room beside, smaller still, rather than having its word broken
        // and spread over the frame below it.
        for (double smaller = minimumSize - sizeStep; !placed && oneLine && smaller >= smallestLabelSize;
             smaller -= sizeStep) {
            placed = widenedSingleLineRect(block.text, look.alignment, others, rect, smaller, besideBounds, measuring);
            if (placed)
                size = smaller;
        }
        // Else a word too wide for any room is broken, and the text grows down: into the clear room
        // below where the capture tells it, so not over the frame under a tab or a menu bar.
        const double reach = look.clearance ? std::min(needed.height, below.height()) : needed.height;
        styled.append(styledAs(placed ? *placed : grownDown(rect, reach, others, bounds)));
    }
    return styled;
}

} // namespace korvane::TextFitting
