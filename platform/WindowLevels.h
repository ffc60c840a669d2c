#pragma once

// Korvane's own layers over every other window. X11 has no window levels: the run's panels are
// unmanaged (override-redirect) windows that we stack ourselves, in the order of their levels, and
// raise again when another program's window comes above them. Translucency needs a compositing
// manager; without one, windows are drawn opaque and shaped.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <memory>
#include <optional>

namespace korvane::platform {

// Whether a compositing manager draws the screen (it owns the _NET_WM_CM_S0 selection), so that
// windows can be translucent. Asked anew at each call. True off X11, where windows draw as asked.
bool isCompositing();

// Whether a program may put its windows at a point of the screen and above every other window, as
// on X11. Wayland lets no client do either: there each display gets one full-screen surface for the
// run, and the run's panels are drawn on it. Decided by the platform Qt runs on.
bool placesWindows();
// Tests decide it, so that both ways can be drawn on any platform; none goes back to Qt's.
void setPlacesWindowsForTesting(std::optional<bool> places);

// Loads now what the first window shown will need. On Wayland, Qt loads the graphics driver (its
// EGL buffer integration) when it shows its first window, whatever that window draws with: tens of
// milliseconds and some 30 MB that would otherwise come with the first run's selection. Showing a
// window on X11 loads nothing of the kind. Main thread only.
void prepareWindowDrawing();

// Stacks our layered windows by level, above every other window. Main thread only.
class WindowLevels final : public QObject
{
    Q_OBJECT

public:
    static WindowLevels& instance();

    // Puts `window` in front of every window of its level and of lower levels, and behind our
    // windows of higher levels; all of them above other programs' windows.
    void orderFront(QWindow* window, int level);
    // Stops keeping `window` in place.
    void forget(QWindow* window);

    // The level a window was given; -1 when none.
    int levelOf(const QWindow* window) const;

private:
    WindowLevels();
    ~WindowLevels() override;

    struct Layer
    {
        QPointer<QWindow> window;
        int level = 0;
    };
    void raise(QWindow* window);
    void restackIfCovered();
    void watchRoot(bool watch);
    void readRootEvents();

    // In stacking order, bottom to top.
    QList<Layer> layers_;
    struct Watcher;
    std::unique_ptr<Watcher> watcher_;
    bool restackPending_ = false;
};

} // namespace korvane::platform
