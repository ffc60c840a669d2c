#include "reading/TextReadability.h"

#include <algorithm>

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

} // namespace

QList<TextLine> TextReadability::readableLines(const QList<TextLine>& lines)
{
    QList<TextLine> readable;
    for (const TextLine& line : lines)
        if (line.confidence >= minimumConfidence)
            readable.push_back(line);
    const bool anyConfidentText = std::ranges::any_of(
        readable, [](const TextLine& line) { return line.confidence >= confidentText && holdsAWord(line.text); });
    return anyConfidentText ? readable : QList<TextLine>();
}

} // namespace korvane
