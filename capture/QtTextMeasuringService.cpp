/*
 * Measures text in regular or bold type through TextBlockLayout, within a given width, and returns
 * whole-number sizes.
 */
#include "capture/QtTextMeasuringService.h"

#include "reading/TextLayout.h"

#include <cmath>

namespace korvane {

namespace {

Size measured(const QString& text, const QFont& font, double maxWidth)
{
    const QSizeF needed = TextBlockLayout::measure(text, font, maxWidth);
    // Rounded up so the box is not smaller than the text needs: 41.2 by 17 becomes 42 by 17.
    return Size{std::ceil(needed.width()), std::ceil(needed.height())};
}

} // namespace

Size QtTextMeasuringService::size(const QString& text, double fontSize, double maxWidth) const
{
    return measured(text, fontFromPoints(fontSize), maxWidth);
}

Size QtTextMeasuringService::boldSize(const QString& text, double fontSize, double maxWidth) const
{
    return measured(text, fontFromPoints(fontSize, QFont::Bold), maxWidth);
}

} // namespace korvane
