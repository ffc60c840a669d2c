#pragma once

#include <functional>

namespace korvane {

// Key presses that reach the capture coordinator wherever the focus is. Each slot holds at most one
// handler; registering replaces the slot's handler, removing empties the slot. Handlers run on the
// main thread, one event at a time, and may register or remove any slot, their own included. Main
// thread only.
class HotkeyService
{
public:
    using Handler = std::function<void()>;

    virtual ~HotkeyService() = default;

    // The named shortcuts, on key-up.
    virtual void onTranslateRegion(Handler handler) = 0;
    virtual void onTranslateAgain(Handler handler) = 0;
    virtual void onTranslateWindow(Handler handler) = 0;

    // The fixed keys, on key-down: Esc, Ctrl+C and Space.
    virtual void onCancel(Handler handler) = 0;
    virtual void removeCancel() = 0;
    virtual void onCopy(Handler handler) = 0;
    virtual void removeCopy() = 0;
    virtual void onSpace(Handler handler) = 0;
    virtual void removeSpace() = 0;
};

} // namespace korvane
