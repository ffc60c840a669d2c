#pragma once

#include "capture/WindowInfo.h"

#include <QList>

namespace korvane {

class WindowListService
{
public:
    virtual ~WindowListService() = default;

    // The normal windows of other applications on screen now, front to back; possibly empty,
    // never failing. GUI thread.
    virtual QList<WindowInfo> windows() = 0;
    // Whether this session lists windows at all. When not, picking a window (Space) and the
    // front-window shortcut have nothing to work on and are not offered; widening takes the display.
    virtual bool canListWindows() const { return true; }
};

} // namespace korvane
