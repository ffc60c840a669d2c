#pragma once

// A text field's blinking caret stands beside letters as a stroke of one of them: the engine reads
// "nombre|" as "nombrel", or a caret at a word's start as "[". A caret is taller than the line it
// stands in, from above its tallest letters to below its baseline, where no letter of the line but
// a descender reaches. A terminal's cursor, a cell filled with the text's colour or outlined in it,
// is read as "ff" or "[]" after the prompt. Read without them, the words read as they are.

#include <QImage>

namespace korvane::platform {

// `image` with each such bar painted in the page's colour beside it: one or two pixels wide, of one
// colour, with the page on at least one side, reaching clearly above the letters beside it and
// below the row they stand on; and each cursor cell on the page, filled or outlined, narrower than
// it is tall. An image without them comes back uncopied. Gives Format_RGB888.
QImage withoutCarets(QImage image);

} // namespace korvane::platform
