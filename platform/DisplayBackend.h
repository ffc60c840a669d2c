#pragma once

// The part of the platform that follows the display server: the screens, reading the screen, the
// windows on it and the global shortcuts. One backend serves the whole process; it is chosen once
// at start-up from the session. Each backend lives in a folder of its own (x11/, wayland/, null/)
// and is one line in loadDisplayBackend().

#include "platform/core/Concurrency.h"
#include "platform/core/SettingsFile.h"
#include "platform/DesktopScreenAccess.h"
#include "platform/ScreenCapture.h"
#include "platform/Screens.h"
#include "platform/Shortcuts.h"
#include "platform/WindowServer.h"

#include <QString>

#include <expected>
#include <memory>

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

// The first backend that can serve this session, else the null backend. Logs which.
std::unique_ptr<DisplayBackend> loadDisplayBackend();

} // namespace korvane::platform
