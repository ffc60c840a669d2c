#pragma once

#include "geometry/Geometry.h"
#include "geometry/ScreenDescriptor.h"

namespace korvane {

// One selected region and the display it lies on.
struct SelectionResult
{
    ScreenDescriptor screen;
    // Global points. The selection snaps its edges to the display's pixel grid; nothing that reads
    // it relies on that.
    Rect rectInScreenPoints;

    friend bool operator==(const SelectionResult&, const SelectionResult&) = default;
};

} // namespace korvane
