/*
 * Shows overlay content in a window of its own where the platform lets windows be placed;
 * elsewhere the selection level gets a full-screen surface and other panels become children of
 * that surface, or ordinary windows when none is found. The choice is made once, at construction,
 * and decides how stacking, opacity and mouse input are applied later. Callers give and read
 * frames in global coordinates whichever placement is used. A fade sets an animated value that
 * each clock frame applies, and the end of a fade-out hides the panel and emits fadedOut. A shared
 * list of surfaces links the panels, so a surface must exist before the panels meant to sit on it.
 */
#include "overlays/OverlayPanel.h"

#include "platform/WindowLevels.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <map>

namespace korvane {

namespace {

// The display surfaces of the runs on screen, in the order they were made.
QList<QPointer<OverlayPanel>>& displaySurfaces()
{
    static QList<QPointer<OverlayPanel>> surfaces;
    return surfaces;
}

// Kept as a dynamic property so that guests which are not OverlayPanels can be ranked too. A
// widget without it reads as level 0.
const char* const levelProperty = "korvaneOverlayLevel";

// A callback that lives as long as its context: once the context is destroyed it is no longer
// called, and the next surface shown drops it from the list.
struct SurfaceWatcher
{
    QPointer<const QObject> context;
    std::function<void()> shown;
};

QList<SurfaceWatcher>& surfaceWatchers()
{
    static QList<SurfaceWatcher> watchers;
    return watchers;
}

Qt::WindowFlags flagsFor(OverlayPanel::Placement placement)
{
    switch (placement) {
    case OverlayPanel::Placement::window:
        // Bypassing the window manager also leaves stacking to the program, which is why
        // orderFront() hands such windows to WindowLevels.
        return Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus
            | Qt::NoDropShadowWindowHint;
    case OverlayPanel::Placement::displaySurface:
        // It has the keyboard, so that the run's keys reach it.
        return Qt::Window | Qt::FramelessWindowHint;
    case OverlayPanel::Placement::onSurface:
        return Qt::Widget;
    case OverlayPanel::Placement::ordinaryWindow:
        return Qt::Window;
    }
    return Qt::Window;
}

// Sets `*surface` to the parent the panel needs, and to null for every placement but onSurface.
// The level matters only where windows cannot be placed.
OverlayPanel::Placement placementFor(const QRectF& geometry, int level, OverlayPanel** surface)
{
    *surface = nullptr;
    if (platform::placesWindows())
        return OverlayPanel::Placement::window;
    if (level == OverlayPanel::selectionLevel)
        return OverlayPanel::Placement::displaySurface;
    *surface = OverlayPanel::displaySurfaceAt(geometry.toAlignedRect());
    return *surface ? OverlayPanel::Placement::onSurface : OverlayPanel::Placement::ordinaryWindow;
}

} // namespace

// The placement is worked out before the QWidget base is built, because the base needs both the
// parent and the window flags.
OverlayPanel::OverlayPanel(const QRectF& geometry, int level, ViewEnvironment environment)
    : OverlayPanel(geometry, level, std::move(environment), [&] {
          OverlayPanel* surface = nullptr;
          const Placement placement = placementFor(geometry, level, &surface);
          return std::pair(placement, surface);
      }())
{}

// Initialisers run in declaration order, so environment_ must be declared before frames_, which
// uses its clock, and placement_ before renderMode_.
OverlayPanel::OverlayPanel(const QRectF& geometry, int level, ViewEnvironment environment,
                           std::pair<Placement, OverlayPanel*> where)
    : QWidget(where.second, flagsFor(where.first)),
      level_(level),
      environment_(std::move(environment)),
      frames_(environment_.clock, this),
      placement_(where.first),
      renderMode_(placement_ == Placement::displaySurface
                          || (placement_ == Placement::window && !platform::isCompositing())
                      ? RenderMode::plain
                      : RenderMode::composited)
{
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setProperty(levelProperty, level);
    switch (placement_) {
    case Placement::window:
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        break;
    case Placement::displaySurface:
        displaySurfaces().append(this);
        break;
    case Placement::onSurface:
        // A child made while its surface shows would otherwise show with the surface's next show().
        hide();
        break;
    case Placement::ordinaryWindow:
        setWindowTitle(QGuiApplication::applicationDisplayName());
        break;
    }
    // Translucency has to be asked for before the native window is made. A panel on a surface is
    // painted into the surface's window and needs none.
    if (isComposited() && placement_ != Placement::onSurface)
        setAttribute(Qt::WA_TranslucentBackground);
    // Rounds outward so that no part is cut off: origin (10.4, 20.6) with size 100.2 by 50 becomes
    // (10, 20) with size 101 by 51.
    surfaceOrigin_ = geometry.toAlignedRect().topLeft();
    setFrame(geometry.toAlignedRect());
    frames_.onFrame([this] { onFrame(); });
}

OverlayPanel::~OverlayPanel()
{
    // Must happen here, while the list's QPointers still compare equal to this; a panel that was
    // never a surface matches nothing.
    displaySurfaces().removeAll(this);
    if (QWindow* window = windowHandle(); window && placement_ == Placement::window)
        platform::WindowLevels::instance().forget(window);
}

// Starts at the widget itself and stops at the nearest panel, so content of a panel on a surface
// yields that panel and not the surface. Null gives null.
OverlayPanel* OverlayPanel::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* panel = qobject_cast<const OverlayPanel*>(w))
            return const_cast<OverlayPanel*>(panel);
    return nullptr;
}

bool OverlayPanel::isOnSurface(const QWidget* widget)
{
    const OverlayPanel* panel = of(widget);
    return panel && panel->placement_ == Placement::onSurface;
}

// A surface holding the centre wins over one that is merely touched. With surfaces starting at x 0
// and 1920, each 1920 wide, a panel at x 1900 of width 100 has its centre at 1949 and goes to the
// second.
OverlayPanel* OverlayPanel::displaySurfaceAt(const QRect& geometry)
{
    if (platform::placesWindows())
        return nullptr;
    OverlayPanel* touching = nullptr;
    // The latest surface first: an earlier one may still be on its way out.
    for (auto it = displaySurfaces().crbegin(); it != displaySurfaces().crend(); ++it) {
        OverlayPanel* surface = it->data();
        if (!surface || surface->isFadingOut())
            continue;
        const QRect area(surface->surfaceOrigin_, surface->size());
        if (area.contains(geometry.center()))
            return surface;
        if (!touching && area.intersects(geometry))
            touching = surface;
    }
    return touching;
}

// Puts the guest in front of siblings of its own level or lower and behind those of higher levels.
void OverlayPanel::stackOnSurface(QWidget* guest, int level)
{
    guest->setProperty(levelProperty, level);
    guest->raise();
    QWidget* surface = guest->parentWidget();
    if (!surface)
        return;
    // Those of higher levels go back in front, lowest level first, each level in its own order.
    std::map<int, QList<QWidget*>> above;
    // Collected first and raised afterwards, because raise() reorders the very list of children
    // this loop walks.
    for (QObject* child : surface->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        const int its = widget ? widget->property(levelProperty).toInt() : 0;
        if (widget && widget != guest && its > level)
            above[its].append(widget);
    }
    for (const auto& [its, widgets] : above)
        for (QWidget* widget : widgets)
            widget->raise();
}

// Stays registered and is called every time a surface is ordered front, not just once. A surface
// already showing is not reported.
void OverlayPanel::whenDisplaySurfaceShown(const QObject* context, std::function<void()> shown)
{
    surfaceWatchers().append({context, std::move(shown)});
}

// What separates global coordinates from those setGeometry() takes. On a surface at (1920, 0), a
// frame at (2000, 100) becomes child position (80, 100); for other placements the offset is zero.
QPoint OverlayPanel::coordinateOrigin() const
{
    const auto* surface =
        placement_ == Placement::onSurface ? qobject_cast<const OverlayPanel*>(parentWidget()) : nullptr;
    return surface ? surface->surfaceOrigin_ : QPoint();
}

void OverlayPanel::setFrame(const QRect& geometry)
{
    setGeometry(geometry.translated(-coordinateOrigin()));
}

QRect OverlayPanel::frame() const
{
    // Qt may say where a full-screen window is in its own way; the surface covers its display.
    if (placement_ == Placement::displaySurface)
        return QRect(surfaceOrigin_, size());
    return geometry().translated(coordinateOrigin());
}

void OverlayPanel::setContent(QWidget* content)
{
    content_ = content;
    // The panel now owns the content. Changing the parent hides a widget, hence the show() below.
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
}

void OverlayPanel::resizeEvent(QResizeEvent* event)
{
    if (content_)
        content_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void OverlayPanel::setIgnoresMouseEvents(bool ignores)
{
    if (placement_ == Placement::onSurface) {
        // The events go to what lies below on the surface: a lower panel or the surface itself.
        setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
        return;
    }
    const Qt::WindowFlags flags = windowFlags().setFlag(Qt::WindowTransparentForInput, ignores);
    if (flags == windowFlags())
        return;
    // Changing a shown widget's flags would make its window anew; the window itself can change
    // its input shape in place.
    overrideWindowFlags(flags);
    if (QWindow* window = windowHandle())
        window->setFlags(flags);
}

bool OverlayPanel::ignoresMouseEvents() const
{
    if (placement_ == Placement::onSurface)
        return testAttribute(Qt::WA_TransparentForMouseEvents);
    return windowFlags().testFlag(Qt::WindowTransparentForInput);
}

double OverlayPanel::opacity() const
{
    return opacity_.value(environment_.clock->now());
}

void OverlayPanel::applyOpacity(double opacity)
{
    if (!isComposited())
        return;
    if (placement_ != Placement::onSurface) {
        setWindowOpacity(opacity);
        return;
    }
    // A child has no window opacity of its own. The effect draws the panel through an image of
    // it, so it is there only while the panel is see-through.
    if (opacity >= 1) {
        // Removing the effect also deletes it, so the next fade makes a new one.
        setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

void OverlayPanel::orderFront()
{
    applyOpacity(opacity());
    // Set even when an empty shape keeps the window hidden, so that applyShape() can show it once
    // a shape with some area arrives.
    orderedIn_ = true;
    if (!isComposited() && shape_ && shape_->isEmpty())
        return;
    if (shape_ && !isComposited())
        setMask(*shape_);
    switch (placement_) {
    case Placement::window:
        show();
        platform::WindowLevels::instance().orderFront(windowHandle(), level_);
        break;
    case Placement::displaySurface:
        // The native window must exist to be given a screen, and must have it before going full
        // screen to cover the right display. The screen is looked up by the surface's middle:
        // (2880, 540) for 1920 by 1080 at (1920, 0).
        create();
        if (QScreen* screen = QGuiApplication::screenAt(surfaceOrigin_ + QPoint(width() / 2, height() / 2)))
            windowHandle()->setScreen(screen);
        showFullScreen();
        activateWindow();
        surfaceWatchers().removeIf([](const SurfaceWatcher& w) { return !w.context; });
        // A watcher may add others, or end its context, while it is told.
        for (const SurfaceWatcher& watcher : QList(surfaceWatchers()))
            if (watcher.context)
                watcher.shown();
        break;
    case Placement::onSurface:
        show();
        stackOnSurface(this, level_);
        break;
    case Placement::ordinaryWindow:
        show();
        raise();
        break;
    }
}

void OverlayPanel::orderOut()
{
    // Cleared so that a later frame or shape change neither touches the hidden panel nor brings it
    // back.
    orderedIn_ = false;
    hide();
}

void OverlayPanel::fadeIn(double duration)
{
    if (!isComposited()) {
        opacity_.set(1);
        orderFront();
        return;
    }
    // Opacity is zero before the panel is shown, otherwise it could flash at full strength ahead
    // of the first frame.
    opacity_.set(0);
    applyOpacity(0);
    // The window exists once it is shown; create it first so it is stacked before anything shows.
    if (placement_ == Placement::window)
        create();
    orderFront();
    opacity_.animate(1, Animation::easeOut(duration), environment_.clock->now());
    frames_.requestFrames(true);
}

void OverlayPanel::fadeOut(double duration)
{
    // From here on clicks pass to what lies below, though the panel is still partly visible.
    setIgnoresMouseEvents(true);
    // Set before onFrame() reads it; it also stops displaySurfaceAt() from offering this surface
    // to new panels.
    fadingOut_ = true;
    if (!isComposited()) {
        opacity_.set(0);
        finishFadeOut();
        return;
    }
    opacity_.animate(0, Animation::easeIn(duration), environment_.clock->now());
    frames_.requestFrames(true);
    // Finishes at once if there is nothing to animate, without waiting for a frame.
    onFrame();
}

void OverlayPanel::fadeOutAndRelease(double duration)
{
    // Connected before the fade starts, since a panel that is not composited emits fadedOut inside
    // fadeOut() itself.
    connect(this, &OverlayPanel::fadedOut, this, &QObject::deleteLater, Qt::UniqueConnection);
    fadeOut(duration);
}

void OverlayPanel::onFrame()
{
    const double now = environment_.clock->now();
    // Read at the same instant as the value below, so the frame that finds the animation over
    // still applies its end value before frames stop.
    const bool moving = opacity_.isAnimating(now);
    if (orderedIn_)
        applyOpacity(opacity_.value(now));
    if (moving)
        return;
    frames_.requestFrames(false);
    if (fadingOut_)
        finishFadeOut();
}

void OverlayPanel::finishFadeOut()
{
    // Lets the panel be hidden and fadedOut be emitted only once, however many frames or calls get
    // here.
    if (std::exchange(fadeFinished_, true))
        return;
    orderOut();
    Q_EMIT fadedOut();
}

void OverlayPanel::setShape(const QRegion& shape)
{
    // Kept even when it cannot be applied yet: orderFront() uses it when the panel is shown.
    shape_ = shape;
    applyShape();
}

void OverlayPanel::applyShape()
{
    if (isComposited() || !shape_ || !orderedIn_)
        return;
    // An empty mask would mean no mask at all: an empty shape hides the window instead.
    if (shape_->isEmpty()) {
        hide();
        return;
    }
    setMask(*shape_);
    // An earlier empty shape may have hidden the window; orderFront() restores its place in the
    // stack as well as showing it.
    if (!isVisible())
        orderFront();
}

} // namespace korvane
