#pragma once

// One way to turn a size in points into a font and to wrap text, shared by measuring and painting so
// painted text takes exactly the room it was measured to need. A point is one device-independent
// pixel.

#include "capture/Geometry.h"

#include <QFont>
#include <QString>
#include <QTextLayout>

#include <memory>

namespace korvane::TextLayout {

// The desktop's general font at `points` device-independent pixels. `logicalDpi` is that of the
// device the text is painted on; 0 means the default (the primary screen's).
QFont systemFont(double points, double logicalDpi = 0);

// The text laid out in `font`, wrapped at `maxWidth` (at word boundaries, inside a word only when it
// does not fit on a line), line spacing with the font's leading. A `maxWidth` that is not a finite
// width a layout can hold means no wrapping: one line per line break. Lines are stacked from y = 0.
std::unique_ptr<QTextLayout> wrapped(const QString& text, const QFont& font, double maxWidth,
                                     Qt::Alignment alignment = Qt::AlignLeft);

// Width and height the laid-out text needs, each rounded up to a whole point.
Size neededSize(const QTextLayout& layout);

} // namespace korvane::TextLayout
