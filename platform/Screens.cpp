/*
 * Places displays in global points and converts between root pixels, display-local points, global
 * points and Qt's logical coordinates. arrangeDisplays() has to fill the frames before the
 * conversions to global points are used; those between root pixels, local points and Qt need just
 * a display's geometry, scale and screen. Root pixels reach global points in two steps, through
 * the local points of one chosen display. The lookups in Screens ask displays() afresh on every
 * call, and bursts of changes are merged into one queued signal.
 */
#include "platform/Screens.h"

#include <QCursor>
#include <QMetaObject>

#include <algorithm>

namespace korvane::platform {

namespace {

// Placement in a y-down point space whose origin is the primary's top-left corner.
struct Placed
{
    QRectF native;
    double scale = 1;
    QRectF points;
};

bool touchesOrOverlaps(const QRectF& a, const QRectF& b)
{
    // Equality counts, so displays that share just an edge or a corner are neighbours too.
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

// One axis of a display's point origin, measured against display `a` already placed: edge to edge
// when they touch on this axis, else the root-pixel offset from a's start in a's scale.
double placedStart(double start, double end, double length, const Placed& a, double aStart, double aEnd,
                   double aPointStart, double aPointEnd)
{
    // With a at root pixels 0 to 3840 and points 0 to 1920 (scale 2), a display starting at 3840
    // starts at point 1920, whatever its own scale.
    if (start == aEnd)
        return aPointEnd;
    // The display's own length in points counts here: 1920 pixels at scale 1, ending where a
    // starts at point 0, begin at -1920.
    if (end == aStart)
        return aPointStart - length;
    return aPointStart + (start - aStart) / a.scale;
}

} // namespace

// Everything is laid out with y downwards first and turned over at the end, when the primary's
// height in points is known. Sizes are divided by the scale, so no scale may be zero.
std::vector<Display> arrangeDisplays(std::vector<Display> displays)
{
    if (displays.empty())
        return displays;
    std::vector<std::optional<Placed>> placed(displays.size());
    const auto pointSize = [](const Display& d) {
        return QSizeF(d.nativeGeometry.width() / d.scale, d.nativeGeometry.height() / d.scale);
    };
    const auto place = [&](std::size_t i, const Placed& a) {
        const QRectF n = displays[i].nativeGeometry;
        const QSizeF size = pointSize(displays[i]);
        const double x =
            placedStart(n.left(), n.left() + n.width(), size.width(), a, a.native.left(),
                        a.native.left() + a.native.width(), a.points.left(), a.points.left() + a.points.width());
        const double y =
            placedStart(n.top(), n.top() + n.height(), size.height(), a, a.native.top(),
                        a.native.top() + a.native.height(), a.points.top(), a.points.top() + a.points.height());
        placed[i] = Placed{n, displays[i].scale, QRectF(QPointF(x, y), size)};
    };
    placed[0] =
        Placed{QRectF(displays[0].nativeGeometry), displays[0].scale, QRectF(QPointF(0, 0), pointSize(displays[0]))};
    // Grow outwards from the primary through displays that touch or overlap a placed one.
    for (bool progress = true; progress;) {
        // A display may be listed before the neighbour that links it to the primary, so passes
        // repeat until one places nothing.
        progress = false;
        for (std::size_t i = 1; i < displays.size(); ++i) {
            if (placed[i])
                continue;
            // Among several placed neighbours the one listed first wins, whichever was placed
            // first.
            for (std::size_t j = 0; j < displays.size(); ++j) {
                if (placed[j] && touchesOrOverlaps(QRectF(displays[i].nativeGeometry), placed[j]->native)) {
                    place(i, *placed[j]);
                    progress = true;
                    break;
                }
            }
        }
    }
    // Displays apart from the rest keep their offset from the primary.
    for (std::size_t i = 1; i < displays.size(); ++i)
        if (!placed[i])
            place(i, *placed[0]);

    const double primaryHeight = placed[0]->points.height();
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const QRectF& p = placed[i]->points;
        // The frame's origin is its bottom edge. With a primary 1080 points high, the primary gets
        // 1080 - 1080 = 0, and a display 720 high right below it gets 1080 - (1080 + 720) = -720.
        displays[i].frame = Rect(p.left(), primaryHeight - (p.top() + p.height()), p.width(), p.height());
    }
    return displays;
}

const Display* displayAtNative(std::span<const Display> displays, QPointF native)
{
    for (const Display& d : displays) {
        // The edges are built from x and width because QRect::right() is one less than the true
        // edge: 1919.5 still lies on a display 1920 pixels wide.
        const QRect& n = d.nativeGeometry;
        if (native.x() >= n.x() && native.x() < n.x() + n.width() && native.y() >= n.y()
            && native.y() < n.y() + n.height())
            return &d;
    }
    return displays.empty() ? nullptr : &displays.front();
}

Point localPointFromNative(const Display& display, QPointF native)
{
    // Nothing is clamped: a point off the display gives negative coordinates or ones past its
    // size.
    return {(native.x() - display.nativeGeometry.x()) / display.scale,
            (native.y() - display.nativeGeometry.y()) / display.scale};
}

QPointF nativePointFromLocal(const Display& display, Point local)
{
    return {display.nativeGeometry.x() + local.x * display.scale, display.nativeGeometry.y() + local.y * display.scale};
}

Point globalPointFromNative(std::span<const Display> displays, QPointF native)
{
    const Display* d = displayAtNative(displays, native);
    if (!d)
        return {native.x(), -native.y()};
    return Geometry::globalPoint(localPointFromNative(*d, native), d->frame);
}

Rect globalRectFromNative(std::span<const Display> displays, const QRectF& native)
{
    // One display's scale serves the whole rectangle, even where it reaches onto a neighbour.
    const Display* d = displayAtNative(displays, native.center());
    if (!d)
        return Rect(native.x(), -(native.y() + native.height()), native.width(), native.height());
    const Point topLeft = localPointFromNative(*d, native.topLeft());
    const Rect local(topLeft.x, topLeft.y, native.width() / d->scale, native.height() / d->scale);
    return Geometry::globalRect(local, d->frame);
}

QPointF qtPointFromLocal(const Display& display, Point local)
{
    // Local points are added unscaled: 100 points into a screen whose corner is at 3840 is 3940 in
    // Qt, while the root pixel at scale 2 is 4040.
    const QPoint origin = display.screen ? display.screen->geometry().topLeft() : display.nativeGeometry.topLeft();
    return {origin.x() + local.x, origin.y() + local.y};
}

Point localPointFromQt(const Display& display, QPointF qt)
{
    const QPoint origin = display.screen ? display.screen->geometry().topLeft() : display.nativeGeometry.topLeft();
    return {qt.x() - origin.x(), qt.y() - origin.y()};
}

QRectF qtRectFromLocal(const Display& display, const Rect& local)
{
    // Qt's logical size of a screen is its size in points, so only the origin moves.
    return {qtPointFromLocal(display, {local.minX(), local.minY()}), QSizeF(local.width(), local.height())};
}

Point globalPointFromQtCursor(std::span<const Display> displays)
{
    // Qt's cursor position is logical: back to root pixels through the screen it lies on.
    const QPoint qt = QCursor::pos();
    for (const Display& d : displays) {
        if (d.screen && d.screen->geometry().contains(qt))
            return globalPointFromNative(displays, nativePointFromLocal(d, localPointFromQt(d, QPointF(qt))));
    }
    // Off every listed screen, the position is taken as root pixels as it stands.
    return globalPointFromNative(displays, QPointF(qt));
}

const Display* displayContainingPointer(std::span<const Display> displays, Point global)
{
    for (const Display& d : displays) {
        const Rect& f = d.frame;
        // Since y runs upwards, a display's top row is its maxY: between a frame from 0 to 1080
        // and one below it, y = 0 belongs to the lower one.
        if (global.x >= f.minX() && global.x < f.maxX() && global.y > f.minY() && global.y <= f.maxY())
            return &d;
    }
    return nullptr;
}

std::optional<Display> Screens::display(std::uint32_t id) const
{
    for (const Display& d : displays())
        if (d.id == id)
            return d;
    return std::nullopt;
}

std::optional<std::uint32_t> Screens::displayID(const QScreen* screen) const
{
    // Displays without a screen hold null too, and a null argument would match them.
    if (!screen)
        return std::nullopt;
    for (const Display& d : displays())
        if (d.screen == screen)
            return d.id;
    return std::nullopt;
}

std::optional<std::uint32_t> Screens::pointerDisplayID() const
{
    // The list needs a name: the pointer found below points into it.
    const auto all = displays();
    if (const Display* d = displayContainingPointer(all, pointerLocation()))
        return d->id;
    return std::nullopt;
}

void Screens::noteConfigurationChange()
{
    if (std::exchange(changePending_, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so that a change noted by one of its receivers queues
            // another signal.
            changePending_ = false;
            Q_EMIT displayConfigurationChanged();
        },
        Qt::QueuedConnection);
}

} // namespace korvane::platform
