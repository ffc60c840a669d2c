#pragma once

// A list's round bullet ("•") is not in the engine's alphabet as screens set it: it comes back as
// "+", "*" or "¢", and a translation would show that sign in its place. What the engine read at the
// start of a line is checked against the ink itself.

#include <QImage>
#include <QRect>

namespace korvane::platform {

// Whether the ink inside `area` of `image` (RGB888) is one solid dot: about as wide as tall and
// filling most of its box, as a bullet does and "+", "*", "¢" or "o" do not. `baseline` is the row
// the line's letters stand on; a dot that sits on it is a full stop.
bool isBulletDot(const QImage& image, const QRect& area, double baseline);

} // namespace korvane::platform
