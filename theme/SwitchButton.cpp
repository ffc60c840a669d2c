/*
 * Draws the switch and slides its knob. A change of the check state ends in followCheckState(),
 * which gives position_ its new target and asks for frames. Each frame schedules a repaint, and
 * paintEvent() turns the position at that moment into the fill and the knob's place. When the
 * slide is over, the frame callback stops the frames.
 */
#include "theme/SwitchButton.h"

#include "theme/KorvaneTheme.h"

#include <QPainter>

namespace korvane {

SwitchButton::SwitchButton(ViewEnvironment environment, QWidget* parent)
    : QAbstractButton(parent),
      environment_(std::move(environment)),
      frames_(environment_.clock, this)
{
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // The repaint is scheduled before the check, so the frame that finds the slide finished still
    // draws the knob at its end.
    frames_.onFrame([this] {
        update();
        if (!position_.isAnimating(environment_.clock->now()))
            frames_.requestFrames(false);
    });
}

void SwitchButton::checkStateSet()
{
    followCheckState();
}

// Qt skips checkStateSet() for the change a click makes, so that change is followed here. The base
// call comes first because followCheckState() reads the new isChecked().
void SwitchButton::nextCheckState()
{
    QAbstractButton::nextCheckState();
    followCheckState();
}

void SwitchButton::followCheckState()
{
    // Followed here rather than on toggled(), which a view blocks while it sets the switch. A switch
    // not on screen jumps; one the user sees slides.
    position_.moveTo(isChecked() ? 1 : 0, KorvaneTheme::quick(), environment_.clock->now(), isVisible());
    frames_.requestFrames(isVisible());
    update();
}

SwitchButton::~SwitchButton() = default;

QSize SwitchButton::sizeHint() const
{
    return {trackWidth, trackHeight};
}

bool SwitchButton::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void SwitchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double on = position_.value(environment_.clock->now());
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const ChromeShape shape = ChromeShape::capsule(track);
    const QColor offFill(255, 255, 255, 38);
    QColor fill = KorvaneTheme::mix(offFill, KorvaneTheme::accent(), on);
    if (!isEnabled())
        fill = KorvaneTheme::withOpacity(fill, 0.5);
    painter.fillPath(shape.path(), fill);
    strokeInside(painter, shape, KorvaneTheme::hairline(), 1);

    const double inset = 2;
    const double knob = track.height() - 2 * inset;
    // At 36 × 20 the track is 35 × 19 and the knob 15, so x runs from 2.5 when off to 18.5 when
    // on.
    const double x = track.left() + inset + on * (track.width() - 2 * inset - knob);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? QColor(Qt::white) : KorvaneTheme::textSecondary());
    painter.drawEllipse(QRectF(x, track.top() + inset, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(KorvaneTheme::accentLight(), 1));
        painter.drawPath(shape.path(-1.5));
    }
}

} // namespace korvane
