#pragma once

// The backend of Wayland sessions. The screen is read in memory, never through the disk: through
// the wlroots screen copy (sway, Hyprland, river, …) into shared memory, on KDE Plasma through
// KWin's screenshot interface and a pipe, else through the desktop's ScreenCast portal and PipeWire
// (GNOME and other portal desktops, ScreenCastGrabber.h); a desktop with none of them refuses, and
// says which desktop it is. Wayland gives no program a window list or global key grabs: the window
// list is empty and the shortcuts only keep their values.
//
// Root pixels on Wayland: there is no root window, so the backend makes one up that agrees with
// what Qt reports on either of its platforms here (its own Wayland one, or X11 through XWayland):
// each display's top-left corner is its place in the compositor's layout, as Qt's screen geometry
// has it, and its size is that layout size times the display's scale in Qt, so that a display
// of scale k shows k × k image pixels per point as on X11.

#include "platform/DisplayBackend.h"

#include <QHash>
#include <QPoint>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace korvane::platform {

// None when no Wayland compositor answers.
std::unique_ptr<DisplayBackend> makeWaylandBackend();

// Whether this is a Wayland session whose compositor answers.
bool waylandCompositorAnswers();

// The scale of each display by its place in the compositor's layout (its top-left corner), as the
// screens last reported it: the grabber, on its own connection and thread, cuts and sizes each
// output's image by it. The place, not the name: through XWayland, Qt's screens have names of
// XWayland's own.
class WaylandOutputScales
{
public:
    void set(QPoint layoutPosition, double scale);
    std::optional<double> of(QPoint layoutPosition) const;

private:
    mutable std::mutex mutex_;
    QHash<QPoint, double> scales_;
};

std::shared_ptr<Screens> makeWaylandScreens(std::shared_ptr<WaylandOutputScales> scales);

// `settleTime` is how long the compositor gets to take our hidden windows off the screen.
std::shared_ptr<ScreenGrabber> makeWaylandScreenGrabber(std::shared_ptr<WaylandOutputScales> scales,
                                                        std::shared_ptr<Clock> clock = systemClock(),
                                                        Duration settleTime = std::chrono::milliseconds(100));

// Whether this compositor lets Korvane read the screen; otherwise why not, as a sentence.
std::expected<void, QString> waylandScreenCaptureAccess();

} // namespace korvane::platform
