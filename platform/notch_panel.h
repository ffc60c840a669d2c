#pragma once

// The panel at the top of a display that shows the run's status and the recent translations.
// Where a display has a camera housing the panel can take the notched form (two small views either
// side of the housing); elsewhere it floats: a dark rounded panel at the top centre of the display.
// X11 displays have no housing, so ours always floats; the notched form stays reachable for tests
// through the panel's interface.

#include "platform/screens.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace korvane::platform {

// Makes the panel's views. The panel owns what they return and asks again for each window it makes.
struct NotchPanelViews
{
    std::function<QWidget*()> expanded;
    std::function<QWidget*()> compactLeading;  // left of the housing
    std::function<QWidget*()> compactTrailing; // right of the housing
};

class NotchPanel : public QObject
{
    Q_OBJECT

public:
    // Whether `display` has a camera housing, so the panel can sit compact beside it.
    virtual bool hasCameraHousing(const Display& display) const = 0;

    // Each returns when its transition is over. expand() and compact() make the window when there
    // is none; both also work from any other form or display. hide() is harmless when hidden.
    virtual QCoro::Task<void> expand(Display display) = 0;
    virtual QCoro::Task<void> compact(Display display) = 0;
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
std::unique_ptr<NotchPanel> makeFloatingNotchPanel(NotchPanelViews views, int level, double transition = 0.18);

} // namespace korvane::platform
