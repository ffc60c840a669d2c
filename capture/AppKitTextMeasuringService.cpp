/*
 * Measures text by laying it out in the system font, wrapped to `maxWidth`, and returning the size
 * that layout needs.
 */
#include "capture/AppKitTextMeasuringService.h"

#include "reading/TextLayout.h"

namespace korvane {

Size AppKitTextMeasuringService::size(const QString& text, double fontSize, double maxWidth) const
{
    const auto layout = TextLayout::wrapped(text, TextLayout::systemFont(fontSize), maxWidth);
    return TextLayout::neededSize(*layout);
}

} // namespace korvane
