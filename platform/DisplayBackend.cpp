#include "platform/DisplayBackend.h"

#include "platform/core/Log.h"
#include "platform/null/NullBackend.h"
#include "platform/wayland/WaylandBackend.h"
#include "platform/x11/X11Backend.h"

#include <QtGlobal>

namespace korvane::platform {

using namespace Qt::StringLiterals;

bool isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland"_s || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::unique_ptr<DisplayBackend> loadDisplayBackend()
{
    static const Logger log(defaultLogSubsystem(), u"Platform"_s);
    // Each answers only for a session it can serve.
    static constexpr std::unique_ptr<DisplayBackend> (*backends[])() = {
        makeX11Backend,
    };
    std::unique_ptr<DisplayBackend> backend;
    for (const auto make : backends) {
        backend = make();
        if (backend)
            break;
    }
    if (!backend)
        backend = makeWaylandBackend();
    if (!backend)
        backend = makeNullBackend();
    log.log("Display backend: %{public}s", {backend->name()});
    return backend;
}

} // namespace korvane::platform
