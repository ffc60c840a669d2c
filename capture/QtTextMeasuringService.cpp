#include "capture/QtTextMeasuringService.h"

#include "reading/TextLayout.h"

#include <cmath>

namespace korvane {

Size QtTextMeasuringService::size(const QString& text, double fontSize, double maxWidth) const
{
    const QSizeF needed = TextBlockLayout::measure(text, fontFromPoints(fontSize), maxWidth);
    return Size{std::ceil(needed.width()), std::ceil(needed.height())};
}

} // namespace korvane
