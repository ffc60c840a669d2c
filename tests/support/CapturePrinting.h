/*
 * GoogleTest finds these PrintTo overloads by argument-dependent lookup, so they have to stay in
 * the namespace of the types they print. The overload for SelectionOutcome passes its rectangle on
 * to the one for Rect.
 */
#pragma once

// Readable failure messages for geometry and selection values in GoogleTest assertions.

#include "geometry/Geometry.h"
#include "capture/SelectionOutcome.h"

#include <ostream>

namespace korvane {

inline void PrintTo(const Rect& rect, std::ostream* out)
{
    if (rect.isNull())
        *out << "null";
    else
        *out << '(' << rect.origin.x << ", " << rect.origin.y << ", " << rect.size.width << ", " << rect.size.height
             << ')';
}

inline void PrintTo(const Point& point, std::ostream* out)
{
    *out << '(' << point.x << ", " << point.y << ')';
}

inline void PrintTo(const SelectionOutcome& outcome, std::ostream* out)
{
    // Tested first, because selection() is dereferenced below and a cancelled outcome returns
    // before that.
    if (outcome.isCancelled()) {
        *out << "cancelled";
        return;
    }
    *out << "selected ";
    PrintTo(outcome.selection()->rectInScreenPoints, out);
    *out << " on display " << outcome.selection()->screen.displayID;
}

} // namespace korvane
