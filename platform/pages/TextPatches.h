#pragma once

// Text on a patch of its own inside a lighter page: a selection's highlight (white letters on
// blue, or dark ones on an unfocused window's grey), a dark tip box, a badge. Read with the page
// around it, the engine's threshold takes a dark patch for one blot of ink and its letters are
// lost, and the patch's edge beside a letter costs that letter; the edges also join the patch to
// the text beside it when the image is cut into pieces. The same holds for a light bar with dark
// letters on a dark page (a terminal's reverse video). Redrawn as the page, such text reads like
// the text around it.

#include <QImage>

namespace korvane::platform {

// `image` with each such patch painted in the colour around it and its letters dark (light on a
// dark page), every pixel by how far it lies between the patch's colour and its letters'. Anything
// else, and a page that is dark all over, is left as it is; an image without such patches comes back uncopied. Gives
// Format_RGB888.
QImage withPatchesAsPage(QImage image);

} // namespace korvane::platform
