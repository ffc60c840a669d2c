#include "theme/KorvaneButton.h"

#include "theme/KorvaneTheme.h"
#include "theme/Shadows.h"
#include "reading/TextLayout.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace korvane {

namespace {

// The common frame of both styles: the capsule shrunk about its centre while pressed, its
// background, then the label centred on one line.
template <typename Background>
void paintCapsuleButton(QPainter& painter, const QRectF& capsule, const QString& label, double press, const QFont& font,
                        const QColor& textColor, Background background)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = 1 - 0.03 * press;
    painter.translate(capsule.center());
    painter.scale(scale, scale);
    painter.translate(-capsule.center());
    background(ChromeShape::capsule(capsule));
    painter.setFont(font);
    painter.setPen(textColor);
    painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, label);
    painter.restore();
}

} // namespace

QFont KorvanePrimaryButtonStyle::font()
{
    return fontFromPoints(13, QFont::DemiBold);
}

void KorvanePrimaryButtonStyle::paint(QPainter& painter, const QRectF& capsule, const QString& label, double hover,
                                      double press)
{
    paintCapsuleButton(painter, capsule, label, press, font(), Qt::white, [&](const ChromeShape& shape) {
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
                                        double press)
{
    paintCapsuleButton(painter, capsule, label, press, font(), KorvaneTheme::textPrimary(), [&](const ChromeShape& shape) {
        painter.fillPath(shape.path(), QColor(255, 255, 255, int(std::lround((0.08 + 0.06 * hover) * 255))));
        strokeInside(painter, shape, KorvaneTheme::hairline(), 1);
    });
}

KorvaneButton::KorvaneButton(const QString& text, Style style, ViewEnvironment environment, QWidget* parent)
    : QAbstractButton(parent), style_(style), environment_(std::move(environment))
{
    setText(text);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::pressed, this, &KorvaneButton::followState);
    connect(this, &QAbstractButton::released, this, &KorvaneButton::followState);
    connect(environment_.clock.get(), &FrameClock::frame, this, [this] {
        const double now = environment_.clock->now();
        update();
        if (!hover_.isAnimating(now) && !press_.isAnimating(now))
            environment_.clock->requestFrames(this, false);
    });
}

KorvaneButton::~KorvaneButton()
{
    environment_.clock->requestFrames(this, false);
}

QSize KorvaneButton::sizeHint() const
{
    return std::visit(
        [this](const auto& style) {
            const QFontMetricsF metrics(style.font());
            const QSizeF label(metrics.horizontalAdvance(text()), metrics.height());
            const QSizeF capsule = QRectF(QPointF(), label).marginsAdded(style.padding()).size();
            const QSizeF whole = QRectF(QPointF(), capsule).marginsAdded(style.shadowMargins()).size();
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
    return capsuleRect().contains(pos);
}

void KorvaneButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double now = environment_.clock->now();
    std::visit(
        [&](const auto& style) {
            style.paint(painter, capsuleRect(), text(), hover_.value(now), press_.value(now));
        },
        style_);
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
    std::visit([hovering](auto& style) { style.hovering = hovering; }, style_);
    followState();
}

void KorvaneButton::followState()
{
    const double now = environment_.clock->now();
    const bool hovering = std::visit([](const auto& style) { return style.hovering; }, style_);
    hover_.animate(hovering ? 1 : 0, KorvaneTheme::quick(), now);
    press_.animate(isDown() ? 1 : 0, KorvaneTheme::quick(), now);
    environment_.clock->requestFrames(this, true);
    update();
}

} // namespace korvane
