#pragma once

// Light letters on a dark patch of their own inside a lighter page: a selection's highlight, a
// dark tip box, a badge. Read with the page around them, the engine's threshold takes such a patch
// for one blot of ink and its letters are lost, and the patch's edges join it to the text beside
// it when the image is cut into pieces. Redrawn as the page, they read like the text around them.

#include <QImage>

namespace korvane::platform {

// `image` with each such patch painted in the colour around it and its letters dark, every pixel
// by how far it lies between the patch's colour and its letters'. Anything else, and a page that
// is dark all over, is left as it is. Takes and gives Format_RGB888; repaints in place when it
// holds the only reference.
QImage withPatchesAsPage(QImage image);

} // namespace korvane::platform
