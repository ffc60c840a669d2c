/*
 * Paints a short row of round buttons with an optional text hint beside them, and animates their
 * changes. update() stores the state and sends the animated values towards new targets, appear()
 * restarts the growth of the whole row, and paint() samples those values at the time it is given.
 * paint() is const and advances nothing, so a caller has to repaint for as long as isAnimating()
 * holds to see the motion through.
 */
#include "overlays/CornerControls.h"

#include "theme/Symbols.h"
#include "reading/TextLayout.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace korvane {

namespace {

constexpr double spacing = 6;
constexpr double hintPointSize = 11.5;
constexpr double symbolPointSize = 13;

QFont hintFont()
{
    return fontFromPoints(hintPointSize, QFont::Medium);
}

// The text is rounded up before 9 is added on either side and 5 above and below, so it is not
// squeezed: 80.3 by 14.2 becomes 99 by 25.
QSizeF hintSize(const QString& text)
{
    const QFontMetricsF metrics(hintFont());
    return {std::ceil(metrics.horizontalAdvance(text)) + 2 * 9, std::ceil(metrics.height()) + 2 * 5};
}

} // namespace

CornerControls::Layout CornerControls::layout(const QRectF& peek, const std::optional<QRectF>& widen,
                                              const std::optional<QString>& hint)
{
    Layout l;
    l.eye = peek;
    l.widen = widen;
    const QRectF buttons = widen ? peek.united(*widen) : peek;
    l.anchor = QPointF(buttons.right(), buttons.center().y());
    if (hint) {
        const QSizeF size = hintSize(*hint);
        // The right edge lies one spacing before the buttons, centred on their height. With
        // buttons from 100 to 128 and a hint 99 wide, the left edge would be -5, so the hint moves
        // to start at 134.
        QRectF rect(QPointF(buttons.left() - spacing - size.width(), buttons.center().y() - size.height() / 2), size);
        if (rect.left() < 0)
            rect.moveLeft(buttons.right() + spacing);
        l.hint = rect;
    }
    return l;
}

void CornerControls::update(const State& state, double now, bool animated)
{
    state_ = state;
    const Animation quick = KorvaneTheme::quick();
    const bool eyeHighlighted = state.isPeeking || state.isHoveringEye;
    eye_.highlight.moveTo(eyeHighlighted ? 1 : 0, quick, now, animated);
    // Holding wins over hovering: the eye shrinks to 0.92 while peeking, grows to 1.08 when just
    // hovered, and otherwise rests at 1.
    eye_.scale.moveTo(state.isPeeking ? 0.92 : eyeHighlighted ? 1.08 : 1, quick, now, animated);
    widen_.highlight.moveTo(state.isHoveringWholeScreen ? 1 : 0, quick, now, animated);
    widen_.scale.moveTo(state.isHoveringWholeScreen ? 1.08 : 1, quick, now, animated);
    // The last text is kept when the hint goes away, because paint() still draws it while its
    // presence falls to 0.
    if (state.hint)
        hintText_ = *state.hint;
    hintPresence_.moveTo(state.hint ? 1 : 0, quick, now, animated);
}

void CornerControls::appear(double now)
{
    // Setting the value first makes a repeated appearance start from 0.85 again, wherever the last
    // one had got to.
    appearScale_.set(0.85);
    appearScale_.animate(1, KorvaneTheme::spring(), now);
}

bool CornerControls::isAnimating(double now) const
{
    return eye_.highlight.isAnimating(now) || eye_.scale.isAnimating(now) || widen_.highlight.isAnimating(now)
        || widen_.scale.isAnimating(now) || hintPresence_.isAnimating(now) || appearScale_.isAnimating(now);
}

void CornerControls::paintButton(QPainter& painter, const QRectF& rect, const Button& button, int symbol, double now,
                                 const std::function<ChromeMaterial(const QRectF&)>& materialFor) const
{
    const double highlight = button.highlight.value(now);
    const double scale = button.scale.value(now);
    painter.save();
    const QPointF centre = rect.center();
    // Shifting there and back keeps the centre fixed; scaling alone would move the button relative
    // to the origin.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    const ChromeShape circle = ChromeShape::circle(rect);
    capsuleChrome(painter, circle, true, materialFor(rect));
    const QColor symbolColor = KorvaneTheme::mix(KorvaneTheme::textPrimary(), KorvaneTheme::accentLight(), highlight);
    paintSymbol(painter, Symbol(symbol), centre, symbolPointSize, symbolColor);
    strokeInside(painter, circle, KorvaneTheme::withOpacity(KorvaneTheme::accent(), 0.7 * highlight), 1);
    painter.restore();
}

void CornerControls::paint(QPainter& painter, const QRectF& peek, const std::optional<QRectF>& widen, double opacity,
                           double now, const std::function<ChromeMaterial(const QRectF&)>& materialFor) const
{
    if (opacity <= 0)
        return;
    const double hintPresence = hintPresence_.value(now);
    const Layout l = layout(peek, widen, hintPresence > 0 ? std::optional(hintText_) : std::nullopt);
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    // The row grows from its trailing edge.
    const double appear = appearScale_.value(now);
    painter.translate(l.anchor);
    painter.scale(appear, appear);
    painter.translate(-l.anchor);

    if (l.hint && hintPresence > 0) {
        painter.save();
        painter.setOpacity(painter.opacity() * hintPresence);
        // Slides in from the trailing side as it fades in.
        const double slide = (1 - hintPresence) * l.hint->width() * 0.5;
        // At presence 0.5 a hint 99 wide sits 24.75 to the right of its place. The backdrop is
        // asked for at this shifted rectangle, so that it matches where the capsule is drawn.
        const QRectF rect = l.hint->translated(slide, 0);
        capsuleChrome(painter, ChromeShape::capsule(rect), true, materialFor(rect));
        painter.setFont(hintFont());
        painter.setPen(KorvaneTheme::textPrimary());
        painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, hintText_);
        painter.restore();
    }
    if (l.widen)
        paintButton(painter, *l.widen, widen_, int(Symbol::arrowUpLeftAndArrowDownRight), now, materialFor);
    paintButton(painter, l.eye, eye_, int(state_.isPeeking ? Symbol::eyeFill : Symbol::eye), now, materialFor);
    painter.restore();
}

} // namespace korvane
