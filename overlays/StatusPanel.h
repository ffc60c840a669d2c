#pragma once

// The panel at the top of a display that shows the run's status and the recent translations.
// It floats: a dark rounded panel at the top centre of the display. The panel also has a compact
// form, two small views either side of a camera cut-out at the top of a laptop's display, for
// displays that report one. X11 reports no cut-outs, so ours always floats; the compact form is
// kept, and reachable for tests, so that a backend that learns of cut-outs needs only to answer
// hasCameraCutout().

#include "platform/Screens.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace korvane {

// Makes the panel's views. The panel owns what they return and asks again for each window it makes.
struct StatusPanelViews
{
    std::function<QWidget*()> expanded;
    std::function<QWidget*()> compactLeading;  // left of the cut-out
    std::function<QWidget*()> compactTrailing; // right of the cut-out
    // Whether what the views show now stands on its own, outside a run (the recent translations).
    // Where windows cannot be placed, such a panel with no run's surface on its display opens as an
    // ordinary window the desktop places; anything else waits for a run's surface.
    std::function<bool()> standsAlone = {};
    // The user closed that ordinary window.
    std::function<void()> closed = {};
};

class StatusPanel : public QObject
{
    Q_OBJECT

public:
    // Whether `display` has a camera cut-out, so the panel can sit compact beside it.
    virtual bool hasCameraCutout(const platform::Display& display) const = 0;

    // Each returns when its transition is over. expand() and compact() make the window when there
    // is none; both also work from any other form or display. hide() is harmless when hidden.
    virtual QCoro::Task<void> expand(platform::Display display) = 0;
    virtual QCoro::Task<void> compact(platform::Display display) = 0;
    virtual QCoro::Task<void> hide() = 0;

    // The pointer is over the panel.
    virtual bool isHovering() const = 0;

    // The panel's window; null before the first expand() or compact() and after closeWindow().
    virtual QWidget* window() const = 0;
    // Releases the window (later, never under its own handlers); the next expand() or compact()
    // makes a new one.
    virtual void closeWindow() = 0;

Q_SIGNALS:
    // isHovering() changed.
    void hoverChanged(bool hovering);
};

// The floating panel: an unmanaged window at our `level`, never taking focus, translucent while a
// compositing manager runs (else opaque and shaped); fades take `transition` seconds (instant when
// opaque). It waits for a running screen grab to end before it shows itself.
std::unique_ptr<StatusPanel> makeFloatingStatusPanel(StatusPanelViews views, int level, double transition = 0.18);

} // namespace korvane
