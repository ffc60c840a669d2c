#pragma once

#include "geometry/Geometry.h"

#include <cstdint>

namespace korvane {

// One display as the selection saw it.
struct ScreenDescriptor
{
    // The display's identifier; also the key of its frozen image.
    std::uint32_t displayID = 0;
    // Global points.
    Rect frame;
    // Pixels per point. A NaN scale never equals anything, so such a display never matches.
    double devicePixelRatio = 1;

    friend bool operator==(const ScreenDescriptor&, const ScreenDescriptor&) = default;
};

} // namespace korvane
