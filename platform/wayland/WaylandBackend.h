#pragma once

// The backend of Wayland sessions. The screen is read in memory, never through the disk: through
// the wlroots screen copy (sway, Hyprland, river, …) into shared memory, on KDE Plasma through
// KWin's screenshot interface and a pipe, else through the desktop's ScreenCast portal and PipeWire
// (GNOME and other portal desktops, ScreenCastGrabber.h), the first of them that the desktop offers
// (CaptureRoute.h); a desktop with none of them refuses, and says which desktop it is. Wayland gives no program a window list or global key grabs: the window
// list is empty and the shortcuts only keep their values.
//
// Root pixels on Wayland: there is no root window, so the backend makes one up from what Qt
// reports on either of its platforms here (its own Wayland one, or X11 through XWayland): each
// display's size is its size in the compositor's layout, as Qt's screen geometry has it, times the
// display's scale in Qt, so that a display of scale k shows k × k image pixels per point as on X11.
// The layout is in points, so a display's corner there is not its corner in pixels: the displays
// are laid out again in pixels (nativeLayout), edge to edge where they touch, so that no display's
// pixels overlap another's. At scale 1 this is the layout itself.

#include "platform/DisplayBackend.h"

#include <QHash>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace korvane::platform {

// None when no Wayland compositor answers.
std::unique_ptr<DisplayBackend> makeWaylandBackend();

// Whether a Wayland compositor answers at WAYLAND_DISPLAY (else at wayland-0).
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

// One display in the compositor's layout: its rectangle there (in points) and its scale.
struct LayoutOutput
{
    QRect layout;
    double scale = 1;
};

// Each display's rectangle in root pixels, in the order given: its layout size times its scale,
// placed against a display already placed that it touches or overlaps in the layout (edge to edge
// where they touch, else its offset from that display in that display's pixels), growing outwards
// from the display nearest the layout's origin, which keeps its layout corner. Displays apart from
// the rest keep their offset from that one. With every scale 1 this is the layout itself; the same
// layout always gives the same pixels, whatever the order of the displays.
std::vector<QRect> nativeLayout(const std::vector<LayoutOutput>& outputs);

std::shared_ptr<Screens> makeWaylandScreens(std::shared_ptr<WaylandOutputScales> scales);

// `settleTime` is how long the compositor gets to take our hidden windows off the screen.
std::shared_ptr<ScreenGrabber> makeWaylandScreenGrabber(std::shared_ptr<WaylandOutputScales> scales,
                                                        std::shared_ptr<Clock> clock = systemClock(),
                                                        Duration settleTime = std::chrono::milliseconds(100));

// Whether this compositor lets Korvane read the screen; otherwise why not, as a sentence.
std::expected<void, QString> waylandScreenCaptureAccess();

} // namespace korvane::platform
