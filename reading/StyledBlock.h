#pragma once

#include "geometry/Geometry.h"
#include "reading/RGBColor.h"

#include <QString>

namespace korvane {

// How a paragraph's lines sit in the capture.
enum class TextAlignmentHint {
    leading, // lines start at a common left edge
    center,  // lines are centred on a common axis
};

// One translated paragraph ready to paint over its original.
struct StyledBlock
{
    Rect rect; // points, origin at the top-left corner of the run's display
    QString text;
    RGBColor background;
    RGBColor foreground;
    double fontSize = 0; // points
    TextAlignmentHint alignment = TextAlignmentHint::leading;
    // Around `rect`: how far its background may be painted before it would cover a rule, a frame or
    // other text beside it (same space); null when not known.
    Rect clearArea = Rect::null();
    // Set in the system font's bold weight, as the original was.
    bool bold = false;

    friend bool operator==(const StyledBlock&, const StyledBlock&) = default;
};

} // namespace korvane
