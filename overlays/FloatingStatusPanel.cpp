/*
 * Shows a status panel at the top centre of a display, either as a floating card or as a compact
 * strip flush with the edge. FloatingStatusPanel decides when and where to show it; PanelWindow
 * holds the two content views, shapes itself and draws the background. Requests to expand or
 * compact meet in present(), which waits for a screen grab to end, picks or rebuilds the window
 * and fades it in, while hide() fades it out. These coroutines can overlap, so present() and
 * hide() take a fresh generation number, and one that wakes to find a newer number gives up.
 */
#include "overlays/StatusPanel.h"

#include "overlays/OverlayPanel.h"

#include "platform/ScreenCapture.h"
#include "platform/WindowLevels.h"
#include "platform/core/Concurrency.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <utility>

namespace korvane {

namespace {

// Selects which content view is visible, the shape of the outline and the distance from the top
// edge.
enum class Form { expanded, compact };

// How far the floating panel stays below the top edge, and its corner radius.
constexpr double floatingTopGap = 8;
constexpr double floatingRadius = 16;
// The room a cut-out would take between the two compact views.
constexpr double cutoutGap = 200;
constexpr double compactRadius = 10;

QColor panelColor(bool composited)
{
    // Nearly black, like the cut-out it stands in for; opaque where nothing can blend it.
    return composited ? QColor(10, 11, 14, 240) : QColor(14, 16, 21);
}

// The widget that carries the content. Its surface and kind are fixed at construction, so a change
// of either means building a new one; form and display change through present().
class PanelWindow final : public QWidget
{
public:
    // `surface`: the display surface to draw on, where windows cannot be placed; `ordinary`: with
    // none, an ordinary window the desktop places.
    PanelWindow(const StatusPanelViews& views, int level, bool composited, OverlayPanel* surface, bool ordinary)
        : QWidget(surface,
                  surface        ? Qt::WindowFlags(Qt::Widget)
                      : ordinary ? Qt::WindowFlags(Qt::Window)
                                 : Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint
                          | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
          level_(level),
          composited_(composited),
          surface_(surface),
          ordinary_(ordinary && !surface)
    {
        if (ordinary_)
            setWindowTitle(QGuiApplication::applicationDisplayName());
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        // Closing this window, even as the last one open, must not end the application.
        setAttribute(Qt::WA_QuitOnClose, false);
        setFocusPolicy(Qt::NoFocus);
        // A child paints onto its surface, so it needs no translucent background of its own.
        if (composited_ && !surface)
            setAttribute(Qt::WA_TranslucentBackground);

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The window follows its content's size: the history grows and shrinks as its lists change.
        layout->setSizeConstraint(QLayout::SetFixedSize);

        expandedHost_ = new QWidget(this);
        auto* expandedLayout = new QVBoxLayout(expandedHost_);
        expandedLayout->setContentsMargins(14, 10, 14, 12);
        if (views.expanded)
            expandedLayout->addWidget(views.expanded());
        layout->addWidget(expandedHost_);

        compactHost_ = new QWidget(this);
        auto* compactLayout = new QHBoxLayout(compactHost_);
        compactLayout->setContentsMargins(10, 4, 10, 6);
        compactLayout->setSpacing(0);
        if (views.compactLeading)
            compactLayout->addWidget(views.compactLeading(), 0, Qt::AlignVCenter);
        compactLayout->addSpacing(int(cutoutGap));
        if (views.compactTrailing)
            compactLayout->addWidget(views.compactTrailing(), 0, Qt::AlignVCenter);
        layout->addWidget(compactHost_);
        compactHost_->hide();
    }

    ~PanelWindow() override
    {
        // Done here because QWidget's destructor takes the native window down afterwards. The
        // handle is null if none was ever created.
        if (QWindow* handle = windowHandle())
            platform::WindowLevels::instance().forget(handle);
    }

    std::function<void(bool)> onHover;
    // The user closed the ordinary window.
    std::function<void()> onClosed;

    void present(Form form, const platform::Display& display)
    {
        form_ = form;
        display_ = display;
        // Both views stay in the layout, where a hidden one takes no room, so adjustSize() fits
        // the visible one. place() is still called afterwards, because an unchanged size brings no
        // resize event although the display or form may be new.
        expandedHost_->setVisible(form == Form::expanded);
        compactHost_->setVisible(form == Form::compact);
        adjustSize();
        place();
    }

    void orderFront()
    {
        // Showing comes first, because windowHandle() is null until the native window has been
        // created.
        show();
        if (surface_)
            OverlayPanel::stackOnSurface(this, level_);
        else if (ordinary_)
            raise();
        else if (QWindow* handle = windowHandle())
            platform::WindowLevels::instance().orderFront(handle, level_);
    }

    OverlayPanel* surface() const { return surface_; }
    bool isOrdinary() const { return ordinary_; }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // dropWindow() hides the window instead of closing it, so replacing the window does not
        // pass through here and is not reported as closed.
        QWidget::closeEvent(event);
        if (ordinary_ && onClosed)
            onClosed();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outline(), panelColor(composited_));
        QPen hairline(QColor(255, 255, 255, 26), 1);
        painter.setPen(hairline);
        painter.setBrush(Qt::NoBrush);
        // Inset by half a point, a line one point wide falls wholly inside the edge instead of
        // losing its outer half.
        painter.drawPath(outline(0.5));
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Content that grows or shrinks changes the width, so the window has to be centred again.
        place();
    }

    void enterEvent(QEnterEvent* event) override
    {
        QWidget::enterEvent(event);
        if (onHover)
            onHover(true);
    }

    void leaveEvent(QEvent* event) override
    {
        QWidget::leaveEvent(event);
        if (onHover)
            onHover(false);
    }

private:
    QPainterPath outline(double inset = 0) const
    {
        const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        QPainterPath path;
        if (form_ == Form::expanded) {
            path.addRoundedRect(area, floatingRadius, floatingRadius);
            return path;
        }
        // Flat against the top edge, rounded below, as if hanging from the cut-out.
        const double r = compactRadius;
        path.moveTo(area.topLeft());
        path.lineTo(area.topRight());
        path.lineTo(area.right(), area.bottom() - r);
        // The corner itself is the control point, so the curve runs from 10 above the corner to 10
        // beside it.
        path.quadTo(area.bottomRight(), QPointF(area.right() - r, area.bottom()));
        path.lineTo(area.left() + r, area.bottom());
        path.quadTo(area.bottomLeft(), QPointF(area.left(), area.bottom() - r));
        path.closeSubpath();
        return path;
    }

    // Top centre of the display, a little below the edge when floating.
    void place()
    {
        if (display_.frame.isEmpty())
            return;
        const double top = form_ == Form::expanded ? floatingTopGap : 0;
        // On a display 1920 wide, a window 401 wide gives (1920 - 401) / 2 = 759.5, rounded to 760
        // so that it does not start on half a point.
        const Point local{std::round((display_.frame.width() - width()) / 2), top};
        const QPoint global = platform::qtPointFromLocal(display_, local).toPoint();
        // A child is positioned relative to its parent: global (2680, 8) on a surface whose frame
        // begins at (1920, 0) becomes (760, 8).
        move(surface_ ? global - surface_->frame().topLeft() : global);
        // Without compositing the corners cannot be see-through, so the window is cut to its
        // outline. The mask depends on size and form, which is why it is renewed with the
        // placement.
        if (!composited_)
            setMask(QRegion(outline().toFillPolygon().toPolygon()));
    }

    int level_;
    bool composited_;
    OverlayPanel* surface_;
    bool ordinary_;
    Form form_ = Form::expanded;
    platform::Display display_;
    QWidget* expandedHost_ = nullptr;
    QWidget* compactHost_ = nullptr;
};

// Keeps one window at a time and reuses it for both forms where it can. present() and hide() hold
// a QPointer to the panel across their waits, because the panel may be destroyed meanwhile.
class FloatingStatusPanel final : public StatusPanel
{
public:
    FloatingStatusPanel(StatusPanelViews views, int level, double transition)
        : views_(std::move(views)),
          level_(level),
          transition_(transition)
    {
        OverlayPanel::whenDisplaySurfaceShown(this, [this] { surfaceShown(); });
    }

    ~FloatingStatusPanel() override
    {
        // Ended while the panel is still whole, so that the connection made in fade() still
        // delivers the animation's destroyed signal and the wait there finishes.
        finishAnimation();
        delete window_.data();
    }

    bool hasCameraCutout(const platform::Display&) const override { return false; }

    QCoro::Task<void> expand(platform::Display display) override { return present(std::move(display), Form::expanded); }
    QCoro::Task<void> compact(platform::Display display) override { return present(std::move(display), Form::compact); }

    QCoro::Task<void> hide() override
    {
        wanted_.reset();
        // Counted up even with nothing on screen, so that a present() still waiting for a grab to
        // end gives up.
        const quint64 generation = ++generation_;
        if (!window_ || !window_->isVisible())
            co_return;
        QPointer<FloatingStatusPanel> self(this);
        co_await fade(0);
        // A present() made during the fade has taken a newer generation and wants the window kept,
        // so it must not be hidden here.
        if (!self || generation != generation_ || !window_)
            co_return;
        window_->hide();
        setHovering(false);
    }

    bool isHovering() const override { return hovering_; }
    QWidget* window() const override { return window_; }

    void closeWindow() override
    {
        wanted_.reset();
        dropWindow();
    }

private:
    void dropWindow()
    {
        finishAnimation();
        if (window_) {
            window_->hide();
            // Deletion waits for the event loop, so a call made from within one of the window's
            // own handlers can return first.
            window_->deleteLater();
        }
        window_ = nullptr;
        setHovering(false);
    }

    // Where windows cannot be placed, the panel asked for before its display had a run's surface,
    // or whose surface has gone, shows on the next surface of its display.
    void surfaceShown()
    {
        if (!wanted_ || platform::placesWindows())
            return;
        const platform::Display& display = wanted_->first;
        const OverlayPanel* surface = OverlayPanel::displaySurfaceAt(
            platform::qtRectFromLocal(display, Rect(0, 0, display.frame.width(), display.frame.height()))
                .toAlignedRect());
        // A panel already visible on this very surface is left alone.
        if (!surface || (window_ && window_->surface() == surface && window_->isVisible()))
            return;
        // The task works on a copy, because hide() or closeWindow() may clear wanted_ before it
        // runs, and present() assigns it anew.
        platform::spawnOnMain([self = QPointer(this), wanted = *wanted_](std::stop_token) -> QCoro::Task<void> {
            if (self)
                co_await self->present(wanted.first, wanted.second);
        });
    }

    QCoro::Task<void> present(platform::Display display, Form form)
    {
        // Recorded before the early returns below, so that surfaceShown() can ask again later. The
        // generation must rise before the old animation is ended: that wakes a hide() waiting on
        // its fade, which has to see the newer number or it would hide the window.
        wanted_ = std::pair(display, form);
        const quint64 generation = ++generation_;
        finishAnimation();
        QPointer<FloatingStatusPanel> self(this);
        // Shown during a grab, the panel would be in the frozen image of the screen.
        co_await platform::GrabShield::instance().untilLowered();
        if (!self || generation != generation_)
            co_return;
        OverlayPanel* surface = nullptr;
        bool ordinary = false;
        if (!platform::placesWindows()) {
            // Drawn on the run's surface of its display. With no run on screen it has no place,
            // except the recent translations, which open as an ordinary window.
            surface = OverlayPanel::displaySurfaceAt(
                platform::qtRectFromLocal(display, Rect(0, 0, display.frame.width(), display.frame.height()))
                    .toAlignedRect());
            ordinary = !surface && views_.standsAlone && views_.standsAlone();
            // The parent and window flags are chosen in the constructor, so a window made for
            // another surface or kind is replaced, not moved.
            if (window_ && (window_->surface() != surface || window_->isOrdinary() != ordinary))
                dropWindow();
            // Returns with wanted_ still set, which lets surfaceShown() present the panel once its
            // display has a surface.
            if (!surface && !ordinary)
                co_return;
        }
        if (!window_) {
            window_ = new PanelWindow(views_, level_, platform::isCompositing(), surface, ordinary);
            window_->onHover = [this](bool hovering) { setHovering(hovering); };
            window_->onClosed = [closed = views_.closed] {
                if (closed)
                    closed();
            };
        }
        // Read before orderFront() shows the window. A hidden window starts from opacity 0, so it
        // does not flash at full strength; one caught at 0.4 while fading out counts as visible
        // and fades back from 0.4.
        const bool appearing = !window_->isVisible();
        window_->present(form, display);
        if (appearing && platform::isCompositing())
            window_->setWindowOpacity(0);
        window_->orderFront();
        co_await fade(1);
    }

    QCoro::Task<void> fade(double to)
    {
        finishAnimation();
        if (!window_)
            co_return;
        // A panel drawn on a display surface is a child, which has no opacity of its own.
        if (transition_ <= 0 || !platform::isCompositing() || !window_->isWindow() || window_->windowOpacity() == to) {
            window_->setWindowOpacity(to);
            co_return;
        }
        platform::Completion<bool> done;
        // The window is the parent, so the animation is destroyed with it. The transition is in
        // seconds: 0.25 becomes a duration of 250 ms.
        auto* animation = new QVariantAnimation(window_);
        animation->setStartValue(window_->windowOpacity());
        animation->setEndValue(to);
        animation->setDuration(int(std::round(transition_ * 1000)));
        animation->setEasingCurve(to > 0 ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
        connect(animation, &QVariantAnimation::valueChanged, window_,
                [window = window_.data()](const QVariant& value) { window->setWindowOpacity(value.toDouble()); });
        // Finished, stopped early by the next transition, or gone with its window: the wait ends.
        connect(animation, &QObject::destroyed, this, [done] { done.complete(true); });
        // A natural end deletes the animation too, and that is what sends destroyed and ends the
        // wait; animation_ then clears itself.
        connect(animation, &QVariantAnimation::finished, animation, &QObject::deleteLater);
        animation_ = animation;
        animation->start();
        co_await done;
    }

    void finishAnimation()
    {
        if (animation_) {
            // Stopping leaves the opacity where it is. An early stop does not emit finished, so
            // the deletion has to happen here.
            animation_->stop();
            delete animation_.data();
        }
    }

    void setHovering(bool hovering)
    {
        // An unchanged value is dropped, so hiding a panel that was not hovered emits no signal.
        if (hovering_ == hovering)
            return;
        hovering_ = hovering;
        Q_EMIT hoverChanged(hovering);
    }

    StatusPanelViews views_;
    int level_;
    double transition_;
    // As a child of a display surface the window can be destroyed along with it; the pointer then
    // turns null and present() builds another.
    QPointer<PanelWindow> window_;
    QPointer<QVariantAnimation> animation_;
    quint64 generation_ = 0;
    bool hovering_ = false;
    // The display and form last asked for, until the panel is hidden or closed.
    std::optional<std::pair<platform::Display, Form>> wanted_;
};

} // namespace

// The transition is in seconds; at 0 or less the panel comes and goes without a fade.
std::unique_ptr<StatusPanel> makeFloatingStatusPanel(StatusPanelViews views, int level, double transition)
{
    return std::make_unique<FloatingStatusPanel>(std::move(views), level, transition);
}

} // namespace korvane
