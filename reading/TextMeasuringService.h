#pragma once

#include "geometry/Geometry.h"

#include <QString>

namespace korvane {

// Measures the room a text needs in the system font of a size (points), wrapped at a width.
class TextMeasuringService
{
public:
    virtual ~TextMeasuringService() = default;
    // Width and height, each rounded up to a whole point. The greatest finite double as `maxWidth`
    // means no wrapping. Never fails.
    virtual Size size(const QString& text, double fontSize, double maxWidth) const = 0;
    // The same in the system font's bold weight.
    virtual Size boldSize(const QString& text, double fontSize, double maxWidth) const = 0;
};

} // namespace korvane
