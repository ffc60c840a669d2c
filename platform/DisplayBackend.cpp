#include "platform/DisplayBackend.h"

#include "platform/core/Log.h"
#include "platform/null/NullBackend.h"
#include "platform/wayland/WaylandBackend.h"
#include "platform/x11/X11Backend.h"

#include <QtGlobal>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

const Logger& platformLog()
{
    static const Logger log(defaultLogSubsystem(), u"Platform"_s);
    return log;
}

struct BackendChoice
{
    QStringView name;
    // Whether the backend is the one for this session; its own factory says whether its server
    // answers.
    bool (*serves)();
    std::unique_ptr<DisplayBackend> (*make)();
};

// In the order they are tried. In a Wayland session an X11 client sees neither the screen nor other
// programs' windows, only those of XWayland, so X11 serves only outside one.
constexpr BackendChoice backends[] = {
    {u"x11", [] { return !isWaylandSession(); }, makeX11Backend},
    {u"wayland", isWaylandSession, makeWaylandBackend},
    {u"null", [] { return true; }, makeNullBackend},
};

} // namespace

bool isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland"_s || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::unique_ptr<DisplayBackend> loadDisplayBackend()
{
    QStringList names;
    for (const BackendChoice& choice : backends)
        names.append(choice.name.toString());
    const std::optional<QString> forced = forcedChoice("KORVANE_DISPLAY_BACKEND", names);
    std::unique_ptr<DisplayBackend> backend;
    for (const BackendChoice& choice : backends) {
        if (forced ? choice.name == *forced : choice.serves())
            backend = choice.make();
        if (backend)
            break;
    }
    if (!backend)
        backend = makeNullBackend();
    platformLog().log("Display backend: %{public}s", {backend->name()});
    return backend;
}

std::optional<QString> displayStartProblem()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith(u"xcb"_s))
        return std::nullopt;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && isWaylandSession()) {
        // Qt picks its Wayland platform there.
        if (waylandCompositorAnswers())
            return std::nullopt;
        return u"Korvane cannot reach this Wayland session’s compositor (WAYLAND_DISPLAY “%1”), and there is no X "
               u"display either. Start Korvane from inside your desktop session, or log out, choose an X11 session "
               u"at the login screen (on GNOME, “GNOME on Xorg”) and start Korvane again."_s.arg(
                   qEnvironmentVariable("WAYLAND_DISPLAY", u"wayland-0"_s));
    }
    return x11DisplayStartProblem();
}

std::optional<QString> forcedChoice(const char* variable, const QStringList& names)
{
    QString value = qEnvironmentVariable(variable);
    if (value.isEmpty())
        return std::nullopt;
    if (names.contains(value))
        return value;
    platformLog().error("%{public}s is “%{public}s”, which is none of %{public}s: choosing as if it were not set",
                        {QString::fromLatin1(variable), value, names.join(u", "_s)});
    return std::nullopt;
}

} // namespace korvane::platform
