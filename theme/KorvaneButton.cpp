/*
 * Draws capsule push buttons in two looks and drives their hover and press animations. Pointer and
 * press changes end in followState, which retargets two animated values and asks the clock for
 * every frame; the frame handler repaints and drops the request once needsFrames finds nothing
 * moving. Both looks share one painting template and hand it their own font, colours, padding and
 * background. Sizing and painting work out the label's room with the same helper, so padding or
 * dots changed there affect both.
 */
#include "theme/KorvaneButton.h"

#include "theme/KorvaneTheme.h"
#include "theme/Shadows.h"
#include "reading/TextLayout.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <utility>

namespace korvane {

namespace {

constexpr double dotsSpacing = 8;
// How much of a disabled button shows.
constexpr double disabledOpacity = 0.4;

// How wide the label may be in a capsule `capsuleWidth` wide with `padding`, after the dots when shown.
double labelRoom(double capsuleWidth, const QMarginsF& padding, bool dots)
{
    // A capsule 120 wide with 16 of padding on each side leaves 88 without dots. A capsule
    // narrower than its padding gives a negative room, which makes labelWraps true for every
    // label.
    return capsuleWidth - padding.left() - padding.right() - (dots ? KorvaneDots::width + dotsSpacing : 0);
}

// A label wider than its room wraps onto more lines, each centred, rather than running out of the
// capsule.
bool labelWraps(const QString& label, const QFont& font, double room)
{
    return QFontMetricsF(font).horizontalAdvance(label) > room;
}

// The common frame of both styles: the capsule shrunk about its centre while pressed, its
// background, then the label (after the dots, when shown) centred, on one line when it fits.
template <typename Background>
void paintCapsuleButton(QPainter& painter, const QRectF& capsule, const QMarginsF& padding, const QString& label,
                        double press, const QFont& font, const QColor& textColor, const LabelDots* dots,
                        Background background)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = 1 - 0.03 * press;
    // The calls act on a point in reverse order: the capsule's centre goes to the origin, the
    // scale is applied, and the centre goes back. Background, dots and label all shrink together
    // because they are drawn after this.
    painter.translate(capsule.center());
    painter.scale(scale, scale);
    painter.translate(-capsule.center());
    background(ChromeShape::capsule(capsule));
    painter.setFont(font);
    painter.setPen(textColor);
    const double room = labelRoom(capsule.width(), padding, dots);
    const bool wraps = labelWraps(label, font, room);
    // Without dots or wrapping, Qt can centre the label by itself. This early exit needs its own
    // restore to match the save above.
    if (!dots && !wraps) {
        painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, label);
        painter.restore();
        return;
    }
    // For a single line only the width matters below, since that label is drawn across the full
    // capsule height.
    const QSizeF text = wraps ? TextBlockLayout::measure(label, font, room)
                              : QSizeF(QFontMetricsF(font).horizontalAdvance(label), capsule.height());
    const double dotsWidth = dots ? KorvaneDots::width + dotsSpacing : 0;
    // Dots and label are centred as one group. If dotsWidth were 30 and the label 50 wide, the
    // group would start 40 left of the centre and the label 10 left of it.
    const double left = capsule.center().x() - (dotsWidth + text.width()) / 2;
    if (dots)
        KorvaneDots::paint(
            painter,
            QRectF(left, capsule.center().y() - KorvaneDots::height / 2, KorvaneDots::width, KorvaneDots::height),
            textColor, dots->time, dots->reduceMotion);
    const double textLeft = left + dotsWidth;
    if (!wraps) {
        // The box runs to the capsule's right edge instead of ending at the measured width, and
        // left alignment keeps the label next to the dots.
        painter.drawText(QRectF(textLeft, capsule.top(), capsule.right() - textLeft, capsule.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    } else {
        const QRectF frame(textLeft, capsule.center().y() - text.height() / 2, text.width(), text.height());
        TextBlockLayout(label, font, frame.size(), TextBlockLayout::Alignment::center).draw(painter, frame.topLeft());
    }
    painter.restore();
}

} // namespace

QFont KorvanePrimaryButtonStyle::font()
{
    return fontFromPoints(13, QFont::DemiBold);
}

void KorvanePrimaryButtonStyle::paint(QPainter& painter, const QRectF& capsule, const QString& label, double hover,
                                      double press, const LabelDots* dots)
{
    paintCapsuleButton(
        painter, capsule, padding(), label, press, font(), Qt::white, dots, [&](const ChromeShape& shape) {
            // The glow goes under the fill. withOpacity multiplies, so accentGlow's 0.55 becomes
            // 0.275 at rest and 0.495 at full hover, while the radius grows from 6 to 12. A larger
            // radius or offset would need larger shadowMargins, as the widget has no other room
            // for it.
            paintShadow(painter, shape.path(), KorvaneTheme::withOpacity(KorvaneTheme::accentGlow(), 0.5 + 0.4 * hover),
                        6 + 6 * hover, QPointF(0, 2));
            painter.fillPath(shape.path(), KorvaneTheme::mix(KorvaneTheme::accent(), Qt::white, 0.1 * hover));
        });
}

QFont KorvaneSecondaryButtonStyle::font()
{
    return fontFromPoints(13, QFont::Medium);
}

void KorvaneSecondaryButtonStyle::paint(QPainter& painter, const QRectF& capsule, const QString& label, double hover,
                                        double press, const LabelDots* dots)
{
    paintCapsuleButton(painter, capsule, padding(), label, press, font(), KorvaneTheme::textPrimary(), dots,
                       [&](const ChromeShape& shape) {
                           // The alpha goes from 20 at rest (0.08 × 255) to 36 at full hover (0.14
                           // × 255).
                           painter.fillPath(shape.path(),
                                            QColor(255, 255, 255, int(std::lround((0.08 + 0.06 * hover) * 255))));
                           // This style keeps no shadow margins, so the capsule fills the widget;
                           // a border centred on the edge would lose its outer half.
                           strokeInside(painter, shape, KorvaneTheme::hairline(), 1);
                       });
}

// frames_ takes its clock from environment_, not from the parameter, which has been moved from by
// then. environment_ must therefore stay declared before frames_.
KorvaneButton::KorvaneButton(const QString& text, Style style, ViewEnvironment environment, QWidget* parent)
    : QAbstractButton(parent),
      style_(style),
      environment_(std::move(environment)),
      frames_(environment_.clock, this)
{
    setText(text);
    setAttribute(Qt::WA_Hover);
    // Tab reaches the button, but a click does not take the focus from another widget.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::pressed, this, &KorvaneButton::followState);
    connect(this, &QAbstractButton::released, this, &KorvaneButton::followState);
    // The repaint is requested before the check, so the frame on which an animation ends is still
    // drawn at its final value.
    frames_.onFrame([this] {
        update();
        if (!needsFrames())
            frames_.requestFrames(false);
    });
    // Turning reduced motion on may stop the frames, so the change asks for its own repaint to
    // show the dots at rest.
    connect(environment_.motion.get(), &platform::MotionPreference::reducesMotionChanged, this, [this] {
        frames_.requestFrames(needsFrames());
        update();
    });
}

KorvaneButton::~KorvaneButton() = default;

QSize KorvaneButton::sizeHint() const
{
    // With no maximum width set this is Qt's very large default, so an ordinary label stays on one
    // line.
    return sizeWithin(maximumWidth());
}

int KorvaneButton::heightForWidth(int width) const
{
    return sizeWithin(width).height();
}

QSize KorvaneButton::sizeWithin(int maxWidth) const
{
    return std::visit(
        [this, maxWidth](const auto& style) {
            const QFont font = style.font();
            const QMarginsF margins = style.padding() + style.shadowMargins();
            const double room = labelRoom(maxWidth - style.shadowMargins().left() - style.shadowMargins().right(),
                                          style.padding(), showsDots_);
            const double dots = showsDots_ ? KorvaneDots::width + dotsSpacing : 0;
            const QString label = text();
            const QSizeF laid = labelWraps(label, font, room)
                ? TextBlockLayout::measure(label, font, room)
                : QSizeF(QFontMetricsF(font).horizontalAdvance(label), QFontMetricsF(font).height());
            // Rounded up so that a fractional text width keeps its room. A primary label of 100 ×
            // 16 without dots gives 100 + 32 + 28 = 160 wide and 16 + 16 + 26 = 58 high.
            const QSizeF whole =
                QRectF(QPointF(), QSizeF(dots + laid.width(), laid.height())).marginsAdded(margins).size();
            return QSize(int(std::ceil(whole.width())), int(std::ceil(whole.height())));
        },
        style_);
}

QRectF KorvaneButton::capsuleRect() const
{
    return std::visit([this](const auto& style) { return QRectF(rect()).marginsRemoved(style.shadowMargins()); },
                      style_);
}

bool KorvaneButton::hitButton(const QPoint& pos) const
{
    // Clicks in the glow's room miss the button. The test uses the bounding rectangle, so the
    // corners outside the rounding still count.
    return capsuleRect().contains(pos);
}

void KorvaneButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double now = environment_.clock->now();
    const LabelDots dots{environment_.clock->referenceTime(), environment_.reducesMotion()};
    // A button that does nothing now looks it: faded as a whole, and never lit by the pointer. One
    // at work (its dots showing) is disabled only while it works, and shows that instead.
    const bool enabled = isEnabled();
    if (!enabled && !showsDots_)
        painter.setOpacity(disabledOpacity);
    std::visit(
        [&](const auto& style) {
            // The animated values keep running while the button is disabled; only what is drawn is
            // held at 0, so enabling it again shows whatever they have reached.
            style.paint(painter, capsuleRect(), text(), enabled ? hover_.value(now) : 0,
                        enabled ? press_.value(now) : 0, showsDots_ ? &dots : nullptr);
        },
        style_);
}

void KorvaneButton::setShowsDots(bool shows)
{
    // Stores the new value and compares the old one in a single step. An unchanged value returns
    // here, sparing the layout a needless pass.
    if (std::exchange(showsDots_, shows) == shows)
        return;
    // The dots change the size hint, so the layout must ask for it again.
    updateGeometry();
    update();
    frames_.requestFrames(needsFrames());
}

bool KorvaneButton::needsFrames() const
{
    const double now = environment_.clock->now();
    // Hover and press animations end by themselves and count even while hidden. The dots never
    // end, so they count only while visible and allowed to move.
    return hover_.isAnimating(now) || press_.isAnimating(now)
        || (showsDots_ && isVisible() && !environment_.reducesMotion());
}

void KorvaneButton::showEvent(QShowEvent* event)
{
    // Qt updates isVisible before it sends show and hide events, so needsFrames already sees the
    // new state here and in hideEvent.
    frames_.requestFrames(needsFrames());
    QAbstractButton::showEvent(event);
}

void KorvaneButton::hideEvent(QHideEvent* event)
{
    frames_.requestFrames(needsFrames());
    QAbstractButton::hideEvent(event);
}

void KorvaneButton::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void KorvaneButton::leaveEvent(QEvent* event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void KorvaneButton::setHovering(bool hovering)
{
    // Both styles carry the flag, so it is set on whichever one the variant holds; followState
    // reads it back from there.
    std::visit([hovering](auto& style) { style.hovering = hovering; }, style_);
    followState();
}

void KorvaneButton::followState()
{
    const double now = environment_.clock->now();
    const bool hovering = std::visit([](const auto& style) { return style.hovering; }, style_);
    hover_.animate(hovering ? 1 : 0, KorvaneTheme::quick(), now);
    press_.animate(isDown() ? 1 : 0, KorvaneTheme::quick(), now);
    // Asked for without consulting needsFrames: if nothing turns out to move, the frame handler
    // drops the request on the next frame.
    frames_.requestFrames(true);
    update();
}

} // namespace korvane
