#include "overlays/OverlayPanel.h"

#include "platform/WindowLevels.h"

#include <QResizeEvent>
#include <QWindow>

namespace korvane {

OverlayPanel::OverlayPanel(const QRectF& geometry, int level, ViewEnvironment environment)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus
                  | Qt::NoDropShadowWindowHint),
      level_(level),
      environment_(std::move(environment)),
      renderMode_(platform::isCompositing() ? RenderMode::composited : RenderMode::plain)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    if (isComposited())
        setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(geometry.toAlignedRect());
    environment_.clock->onFrame(this, [this] { onFrame(); });
}

OverlayPanel::~OverlayPanel()
{
    environment_.clock->requestFrames(this, false);
    if (QWindow* window = windowHandle())
        platform::WindowLevels::instance().forget(window);
}

void OverlayPanel::setContent(QWidget* content)
{
    content_ = content;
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
    return windowFlags().testFlag(Qt::WindowTransparentForInput);
}

double OverlayPanel::opacity() const
{
    return opacity_.value(environment_.clock->now());
}

void OverlayPanel::orderFront()
{
    if (isComposited())
        setWindowOpacity(opacity());
    orderedIn_ = true;
    if (!isComposited() && shape_ && shape_->isEmpty())
        return;
    if (shape_ && !isComposited())
        setMask(*shape_);
    show();
    platform::WindowLevels::instance().orderFront(windowHandle(), level_);
}

void OverlayPanel::orderOut()
{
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
    opacity_.set(0);
    setWindowOpacity(0);
    // The window exists once it is shown; create it first so it is stacked before anything shows.
    create();
    orderFront();
    opacity_.animate(1, Animation::easeOut(duration), environment_.clock->now());
    environment_.clock->requestFrames(this, true);
}

void OverlayPanel::fadeOut(double duration)
{
    setIgnoresMouseEvents(true);
    fadingOut_ = true;
    if (!isComposited()) {
        opacity_.set(0);
        finishFadeOut();
        return;
    }
    opacity_.animate(0, Animation::easeIn(duration), environment_.clock->now());
    environment_.clock->requestFrames(this, true);
    onFrame();
}

void OverlayPanel::fadeOutAndRelease(double duration)
{
    connect(this, &OverlayPanel::fadedOut, this, &QObject::deleteLater, Qt::UniqueConnection);
    fadeOut(duration);
}

void OverlayPanel::onFrame()
{
    const double now = environment_.clock->now();
    const bool moving = opacity_.isAnimating(now);
    if (isComposited() && orderedIn_)
        setWindowOpacity(opacity_.value(now));
    if (moving)
        return;
    environment_.clock->requestFrames(this, false);
    if (fadingOut_)
        finishFadeOut();
}

void OverlayPanel::finishFadeOut()
{
    if (std::exchange(fadeFinished_, true))
        return;
    orderOut();
    Q_EMIT fadedOut();
}

void OverlayPanel::setShape(const QRegion& shape)
{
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
    if (!isVisible()) {
        show();
        platform::WindowLevels::instance().orderFront(windowHandle(), level_);
    }
}

} // namespace korvane
