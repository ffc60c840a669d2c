#pragma once

// The ways a Wayland desktop lets Korvane read its screen, one object each, tried in order as the
// loader tries the display backends: the wlroots screen copy, KWin's screenshot interface, the
// ScreenCast portal. The backend asks the chosen one everything that differs between them.

#include "platform/core/Concurrency.h"
#include "platform/DesktopScreenAccess.h"
#include "platform/ScreenCapture.h"

#include <QString>

#include <expected>
#include <memory>

namespace korvane::platform {

class WaylandOutputScales;

class CaptureRoute
{
public:
    virtual ~CaptureRoute() = default;

    // "wlroots", "kwin", "portal": what KORVANE_CAPTURE_ROUTE names it by.
    virtual QString name() const = 0;
    // Whether this desktop offers the route. Asked once, of each route in turn, until one does.
    virtual bool available() const = 0;
    // Whether Korvane may read the screen this way now; otherwise the reason, as a sentence. Never
    // asks the user anything.
    virtual std::expected<void, QString> access() = 0;
    // Whether the desktop asks the user before Korvane reads the screen this way, so that asking
    // again can change its answer.
    virtual bool asks() { return false; }
    // Where the desktop asks, lets it ask again at the next read, though the user said no before;
    // then access().
    virtual std::expected<void, QString> request() { return access(); }
    // How the permission window and the guide name the way.
    virtual ScreenReadRoute readRoute() const = 0;
    virtual std::shared_ptr<ScreenGrabber> makeGrabber(std::shared_ptr<WaylandOutputScales> scales,
                                                       std::shared_ptr<Clock> clock) = 0;
};

// The route this desktop offers first (the portal when it offers neither of the others: asked
// afresh until it answers, since it may be started on demand, and slowly), or the one that
// KORVANE_CAPTURE_ROUTE names, for tests and bug reports, whatever the desktop offers.
std::unique_ptr<CaptureRoute> chooseCaptureRoute();

} // namespace korvane::platform
