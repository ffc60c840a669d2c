#pragma once

#include <QObject>

#include <utility>

namespace korvane {

// Stores `value` in an observed field of `owner` and tells observers, through the field's own
// signal and then the owner's `changed()`, only when it differs from what is stored. Values compare
// with ==, which is exact for rectangles and points and false whenever a NaN is involved, so a NaN
// always counts as a change. Returns whether it changed.
//
// Views that redraw whole connect to `changed()`; those that react to one field connect to its signal.
template <typename Owner, typename T, typename Value>
bool assignObserved(Owner& owner, T& field, Value&& value, void (Owner::*notify)())
{
    if (field == value)
        return false;
    field = std::forward<Value>(value);
    Q_EMIT(owner.*notify)();
    Q_EMIT owner.changed();
    return true;
}

} // namespace korvane
