#pragma once

// The desktop session the whole-run benchmark drives the installed app in, as a user would: how the
// selection is asked for, the pointer and keys, and the screen read back as it is shown. An X
// display (Xvfb with a window manager: xdotool, the app's global shortcut) or a headless wlroots
// compositor (sway: the virtual pointer tool, wtype, the command a user binds, grim).

#include <QImage>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>

#include <memory>

namespace korvane::bench {

class Desktop
{
public:
    virtual ~Desktop() = default;

    // For the printed lines.
    virtual QString name() const = 0;
    // QT_QPA_PLATFORM for this process and the app.
    virtual QString qtPlatform() const = 0;
    // What reads the whole screen besides the app's own backend, as the desktop's reference.
    virtual QString referenceCaptureName() const = 0;

    // Asks the running app at `program`, started with `environment`, for a region selection once.
    virtual bool requestSelection(const QString& program, const QProcessEnvironment& environment) = 0;
    // A left-button drag from `from` to `to`, in screen pixels.
    virtual bool drag(QPoint from, QPoint to) = 0;
    virtual bool pressEscape() = 0;
    // The pixels of `rect` as shown; null when they could not be read.
    virtual QImage grab(const QRect& rect) = 0;
};

// The X display of $DISPLAY, else the Wayland compositor of $WAYLAND_DISPLAY; null when the
// compositor's pointer cannot be made.
std::unique_ptr<Desktop> makeDesktop(const QString& pointerTool);
// Whether this process runs in a Wayland session rather than on an X display.
bool onWayland();

} // namespace korvane::bench
