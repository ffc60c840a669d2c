#pragma once

#include "reading/TextLine.h"

#include <QList>

namespace korvane {

// Whether recognised lines are text at all. Noise, photographs and writing in a script the recogniser
// has no model for (Hebrew, Arabic) come back as lines of Latin letters at low confidence; real screen
// text reads at 0.9 and more, a line of names or code at about 0.7.
struct TextReadability
{
    // Below this a line is dropped: noise and textures read at 0.1 to 0.45.
    static constexpr float minimumConfidence = 0.5f;
    // Between two lines of a paragraph a line is kept from this confidence up.
    static constexpr float doubtfulInParagraph = 0.3f;
    // A capture is read only when at least one line reaches this confidence and holds two letters
    // or digits in a row; text in an unread script stays below it (about 0.6).
    static constexpr float confidentText = 0.75f;

    // The lines that are text, in their order (a doubtful one too where it stands between two lines
    // of a paragraph); none when no line is confident text.
    static QList<TextLine> readableLines(const QList<TextLine>& lines);
};

} // namespace korvane
