#pragma once

// The part of the platform that follows the display server: the screens, reading the screen, the
// windows on it and the global shortcuts. One backend serves the whole process; it is chosen once
// at start-up from the session. Each backend lives in a folder of its own (x11/, wayland/, null/)
// and is one line in loadDisplayBackend(); what the session is, the loader alone decides.

#include "platform/core/Concurrency.h"
#include "platform/core/SettingsFile.h"
#include "platform/DesktopScreenAccess.h"
#include "platform/ScreenCapture.h"
#include "platform/Screens.h"
#include "platform/Shortcuts.h"
#include "platform/WindowServer.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <memory>
#include <optional>

namespace korvane::platform {

class DisplayBackend
{
public:
    virtual ~DisplayBackend() = default;

    // "x11", "wayland", "null": for the log and for tests.
    virtual QString name() const = 0;

    virtual std::shared_ptr<Screens> makeScreens() = 0;
    virtual std::shared_ptr<ScreenGrabber> makeScreenGrabber(std::shared_ptr<Clock> clock) = 0;
    virtual std::shared_ptr<GlobalShortcuts> makeGlobalShortcuts(std::shared_ptr<SettingsFile> settings) = 0;
    virtual std::shared_ptr<WindowServer> makeWindowServer() = 0;

    // Whether Korvane may read the screen now; otherwise the reason, as a sentence. Never asks the
    // user anything.
    virtual std::expected<void, QString> screenCaptureAccess() = 0;
    // Whether the desktop asks the user before Korvane reads the screen, so that asking again can
    // change its answer.
    virtual bool asksForScreenCapture() { return false; }
    // Where the desktop asks, lets it ask again at the next read, though the user said no before;
    // then whether Korvane may read the screen now, as `screenCaptureAccess()`.
    virtual std::expected<void, QString> requestScreenCaptureAccess() { return screenCaptureAccess(); }

    // What this desktop does about programs that read the screen; nothing particular on X11.
    virtual DesktopScreenAccess desktopScreenAccess() const { return {}; }
};

// Whether the desktop session is a Wayland one, where the screen and other programs' windows are
// reached only through what the compositor or the desktop offers.
bool isWaylandSession();

// The backend for this session: X11 outside a Wayland session, Wayland in one, where its server
// answers; else the null backend. KORVANE_DISPLAY_BACKEND (x11, wayland, null) forces one for tests
// and bug reports, still the null backend when its server does not answer. Logs which.
std::unique_ptr<DisplayBackend> loadDisplayBackend();

// Before the application object is made (Qt ends the process when it cannot open its display, with
// advice that does not help): why this process cannot open a display, with what the user can do, as
// sentences; none when it can, or when Qt was told to use another platform.
std::optional<QString> displayStartProblem();

// The name that the environment variable `variable` forces among `names`, for tests and bug
// reports; none when the variable is unset or empty. Any other value is logged as an error and
// forces nothing, so that the automatic choice holds.
std::optional<QString> forcedChoice(const char* variable, const QStringList& names);

} // namespace korvane::platform
