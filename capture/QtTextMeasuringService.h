#pragma once

#include "reading/TextMeasuringService.h"

namespace korvane {

// Measures with Qt's text layout in the desktop's general font, exactly as the result overlay lays
// out what it paints.
class QtTextMeasuringService final : public TextMeasuringService
{
public:
    Size size(const QString& text, double fontSize, double maxWidth) const override;
    Size boldSize(const QString& text, double fontSize, double maxWidth) const override;
};

} // namespace korvane
