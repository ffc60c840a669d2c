#pragma once

// The displays, their identifiers and the pointer, in the coordinate spaces the rest of Korvane
// works in. This is the one place that converts between them and X11's root window:
//
// - root pixels (native): X11's virtual desktop, origin at its top-left corner, y downwards, one
//   unit a device pixel. The primary display need not sit at its origin.
// - global points: origin at the primary display's bottom-left corner, y upwards; a display of
//   scale k shows k × k pixels per point.
// - display-local points: origin at one display's top-left corner, y downwards.
// - Qt's logical coordinates: on X11 each screen keeps its root-pixel top-left corner and divides
//   only its size by its scale, so with mixed or non-1 scales Qt's desktop has gaps or overlaps (on
//   Wayland each keeps its corner in the compositor's layout instead). A display-local point maps
//   to Qt through its own screen only.

#include "geometry/Geometry.h"
#include "geometry/ScreenDescriptor.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace korvane::platform {

struct Display
{
    // Stable while the X server runs: the atom of the RandR monitor's name.
    std::uint32_t id = 0;
    QString name;
    // Null for a display a test made up.
    QPointer<QScreen> screen;
    // Root pixels.
    QRect nativeGeometry;
    // Device pixels per point.
    double scale = 1;
    // Global points, set by arrangeDisplays.
    Rect frame;

    ScreenDescriptor descriptor() const { return {id, frame, scale}; }
};

// Places displays given in root pixels (primary first) in global points. The primary's frame
// starts at (0, 0). With one scale for all this is exactly root pixels divided by the scale; with
// mixed scales each display is placed against the first already placed display it touches or
// overlaps, so displays that touch in root pixels still touch in points, with no gap between them.
std::vector<Display> arrangeDisplays(std::vector<Display> displays);

// The display a root-pixel point lies on (half-open), else the primary; null when there is none.
const Display* displayAtNative(std::span<const Display> displays, QPointF native);
// Root pixels to global points through the display under the point (for a rectangle, under its centre).
Point globalPointFromNative(std::span<const Display> displays, QPointF native);
Rect globalRectFromNative(std::span<const Display> displays, const QRectF& native);
// Display-local points of `display` to root pixels and back.
QPointF nativePointFromLocal(const Display& display, Point local);
Point localPointFromNative(const Display& display, QPointF native);
// Display-local points of `display` to Qt's logical coordinates and back.
QPointF qtPointFromLocal(const Display& display, Point local);
Point localPointFromQt(const Display& display, QPointF qt);
// A rectangle in display-local points of `display` in Qt's logical coordinates.
QRectF qtRectFromLocal(const Display& display, const Rect& local);

// Qt's pointer position (logical coordinates) in global points, through the screen it lies on.
Point globalPointFromQtCursor(std::span<const Display> displays);

// The first display whose frame holds `global` when the frame's bottom edge is left out and its
// top edge kept: a point on the edge two displays share belongs to the one right of it or below it.
const Display* displayContainingPointer(std::span<const Display> displays, Point global);

// The displays as they are now, and a signal when they change.
class Screens : public QObject
{
    Q_OBJECT

public:
    // In the system's order: the primary display first. GUI thread.
    virtual std::vector<Display> displays() const = 0;
    // Global points. GUI thread. Where the platform cannot tell where the pointer is now, where it
    // was last seen.
    virtual Point pointerLocation() const = 0;
    // Where the pointer is now; none where the platform cannot tell (Wayland tells a program only
    // while the pointer is over one of its surfaces). GUI thread.
    virtual std::optional<Point> currentPointerLocation() const { return pointerLocation(); }

    // The display with identifier `id`; none when it is not connected (any more).
    std::optional<Display> display(std::uint32_t id) const;
    // The identifier of the display shown by `screen`; none for a screen that is not listed.
    std::optional<std::uint32_t> displayID(const QScreen* screen) const;
    // The display under the pointer; none when the pointer is over no display.
    std::optional<std::uint32_t> pointerDisplayID() const;

Q_SIGNALS:
    // Displays were added, removed or rearranged, or a scale changed. One signal per burst of
    // changes, sent from the event loop once the burst has been handled.
    void displayConfigurationChanged();

protected:
    // Notes one change; several before the next turn of the event loop make one signal.
    void noteConfigurationChange();

private:
    bool changePending_ = false;
};

// Qt's screens with their RandR identifiers; the pointer from the X server when on X11.
std::shared_ptr<Screens> makeQtScreens();

} // namespace korvane::platform
