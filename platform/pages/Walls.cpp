#include "platform/pages/Walls.h"

#include "platform/pages/RgbPixels.h"

#include <algorithm>

namespace korvane::platform {

// Most of a row (or column) changes colour at a rule's edge or between two surfaces; the smoothed
// end of a stroke reaching into the gap changes a few pixels.
bool ruleAcross(const QImage& image, const QRect& gap, Qt::Orientation along, double share)
{
    const QRect area = gap & image.rect();
    const bool horizontal = along == Qt::Horizontal;
    // Steps across the rule's way, and the pixels along it at each step.
    const int steps = horizontal ? area.height() : area.width();
    const int length = horizontal ? area.width() : area.height();
    if (steps < 2 || length < 1)
        return false;
    const RgbPixels pixels(image);
    const auto at = [&](int step, int position) {
        return horizontal ? pixels.at(area.left() + position, area.top() + step)
                          : pixels.at(area.left() + step, area.top() + position);
    };
    for (int step = 1; step < steps; ++step) {
        int changed = 0;
        for (int position = 0; position < length; ++position)
            changed += !nearColour(at(step, position), at(step - 1, position));
        if (changed >= share * length)
            return true;
    }
    return false;
}

} // namespace korvane::platform
