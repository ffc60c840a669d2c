#include "reading/TextReadability.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

bool holdsAWord(const QString& text)
{
    int run = 0;
    for (const QChar c : text) {
        run = c.isLetterOrNumber() ? run + 1 : 0;
        if (run >= 2)
            return true;
    }
    return false;
}

// Whether `next` is the line of a paragraph right below `line`: as tall, no more than a line's
// leading under it, and set under most of it or of itself.
bool setUnder(const TextLine& line, const TextLine& next)
{
    const Rect& a = line.boxInImagePixels;
    const Rect& b = next.boxInImagePixels;
    const double height = std::max(a.height(), b.height());
    const double gap = b.minY() - a.maxY();
    const double overlap = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    return height > 0 && std::abs(a.height() - b.height()) <= 0.25 * height && gap > -0.5 * height && gap < 0.7 * height
        && overlap > 0.5 * std::min(a.width(), b.width());
}

} // namespace

QList<TextLine> TextReadability::readableLines(const QList<TextLine>& lines)
{
    QList<TextLine> sure;
    for (const TextLine& line : lines)
        if (line.confidence >= minimumConfidence)
            sure.push_back(line);
    // A line read with less confidence between two lines of a paragraph is one of its lines (a
    // manual's line of bold words and signs): left out, it would stand in the original among the
    // paragraph's translation.
    QList<TextLine> readable;
    for (const TextLine& line : lines) {
        const auto over = [&](const TextLine& other) { return setUnder(other, line); };
        const auto under = [&](const TextLine& other) { return setUnder(line, other); };
        if (line.confidence >= minimumConfidence
            || (line.confidence >= doubtfulInParagraph && std::ranges::any_of(sure, over)
                && std::ranges::any_of(sure, under)))
            readable.push_back(line);
    }
    const bool anyConfidentText = std::ranges::any_of(
        readable, [](const TextLine& line) { return line.confidence >= confidentText && holdsAWord(line.text); });
    return anyConfidentText ? readable : QList<TextLine>();
}

} // namespace korvane
