#pragma once

#include "theme/Animation.h"
#include "theme/ViewEnvironment.h"

#include <QRegion>
#include <QWidget>

#include <functional>

namespace korvane {

// The window of every layer of a run: frameless, never activating the application and never taking
// keyboard focus (a run's keys are global shortcuts), unmanaged by the window manager, and kept
// above other windows at one of our own levels. The owner gives it content, shows it, fades it out
// and then releases it with deleteLater(); a panel is never shown twice.
//
// A panel draws in one of two ways, decided when it is made: translucent while a compositing
// manager runs, else opaque, with the shape of what it shows cut out by a mask (the owner sets
// it), and with fades that end at once.
//
// Where no program may place its windows (Wayland), a panel at the selection's level is its
// display's full-screen surface for the run: opaque, showing the frozen screen, and the one window
// that has the keyboard. Every other panel made while its display has such a surface is drawn on
// it, as a translucent child at the same display coordinates and stacked by level; a panel made
// while there is none is an ordinary window the desktop places.
class OverlayPanel final : public QWidget
{
    Q_OBJECT

public:
    enum class Placement {
        // At a point of the screen and above other programs' windows (X11).
        window,
        // Its display's full-screen surface for the run.
        displaySurface,
        // A child of its display's surface.
        onSurface,
        // An ordinary window the desktop places.
        ordinaryWindow,
    };

    // Our levels, bottom to top.
    static constexpr int selectionLevel = 1000;
    static constexpr int resultLevel = 1001;
    static constexpr int floatingPanelLevel = 1002; // the side panel and the language bar
    static constexpr int statusPanelLevel = 1003;
    static constexpr int pointerCompanionLevel = 1004;

    enum class RenderMode { composited, plain };

    // `geometry` in Qt's logical coordinates. Not shown yet.
    OverlayPanel(const QRectF& geometry, int level, ViewEnvironment environment);
    ~OverlayPanel() override;

    int level() const { return level_; }
    Placement placement() const { return placement_; }
    RenderMode renderMode() const { return renderMode_; }
    bool isComposited() const { return renderMode_ == RenderMode::composited; }

    // Where the panel is, in Qt's logical coordinates of the whole desktop, whatever its placement.
    void setFrame(const QRect& geometry);
    QRect frame() const;

    // The panel `widget` is drawn in; none when it is in none.
    static OverlayPanel* of(const QWidget* widget);
    // Whether `widget` is drawn on a display surface, over what the surface shows: there a view must
    // not clear its area to transparent, which would cut a hole through the surface.
    static bool isOnSurface(const QWidget* widget);
    // The display surface a panel at `geometry` would be drawn on; none where windows are placed, or
    // while its display has none.
    static OverlayPanel* displaySurfaceAt(const QRect& geometry);
    // Puts `guest`, a child of a display surface, in front of the surface's children of its level
    // and lower ones, and behind those of higher levels.
    static void stackOnSurface(QWidget* guest, int level);
    // Calls `shown` each time a display surface shows, for as long as `context` lives: what is drawn
    // on surfaces and was asked for before one was there takes its place then.
    static void whenDisplaySurfaceShown(const QObject* context, std::function<void()> shown);

    // The panel's one child, kept to its size.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Clicks and pointer movement pass through an ignoring panel to whatever lies below, through
    // the window's input shape; the widgets inside never see them.
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const;

    // Shows the panel in front of its level without activating anything, at its current opacity.
    void orderFront();
    // Takes the panel off screen; it stays a valid object.
    void orderOut();
    // From transparent (before it is shown) to opaque, easing out over `duration` seconds.
    void fadeIn(double duration);
    // Ignores the mouse at once, then eases to transparent over `duration` seconds and orders
    // itself out; fadedOut() follows. Harmless to call again.
    void fadeOut(double duration);
    bool isFadingOut() const { return fadingOut_; }
    // fadeOut(), then the panel deletes itself on a later turn of the event loop, so this may be
    // called from inside one of its own handlers.
    void fadeOutAndRelease(double duration);
    // The opacity a fade has reached.
    double opacity() const;

    // For opaque panels: the part of the panel that is drawn; the rest shows what lies below.
    // An empty region hides the panel while it stays ordered in.
    void setShape(const QRegion& shape);

Q_SIGNALS:
    void fadedOut();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    OverlayPanel(const QRectF& geometry, int level, ViewEnvironment environment,
                 std::pair<Placement, OverlayPanel*> where);
    // Where the panel's own coordinates start in the desktop's: its surface's place for a child of
    // one, else the desktop's origin.
    QPoint coordinateOrigin() const;
    void applyOpacity(double opacity);
    void onFrame();
    void applyShape();
    void finishFadeOut();

    int level_;
    ViewEnvironment environment_;
    FrameSubscription frames_;
    Placement placement_ = Placement::window;
    RenderMode renderMode_;
    // A display surface's place in the desktop, which children are placed from.
    QPoint surfaceOrigin_;
    QWidget* content_ = nullptr;
    AnimatedValue opacity_{1};
    bool fadingOut_ = false;
    bool fadeFinished_ = false;
    bool orderedIn_ = false;
    std::optional<QRegion> shape_;
};

} // namespace korvane
