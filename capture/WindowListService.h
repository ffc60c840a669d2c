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
};

} // namespace korvane
