#pragma once

#include "theme/Animation.h"
#include "theme/ViewEnvironment.h"

#include <QAbstractButton>
#include <QFont>

#include <variant>

namespace korvane {

// The accent capsule of a main action: a 13-pt semibold white label padded 16 × 8 pt, 10 % closer
// to white and glowing more while the pointer is over it.
struct KorvanePrimaryButtonStyle
{
    bool hovering = false;

    static QFont font();
    static QMarginsF padding() { return {16, 8, 16, 8}; }
    // Room kept around the capsule for its glow.
    static QMarginsF shadowMargins() { return {14, 10, 14, 16}; }
    // `hover` and `press`: how far the hover and press looks have come in (0 … 1).
    static void paint(QPainter& painter, const QRectF& capsule, const QString& label, double hover, double press);
};

// The quiet capsule of a secondary action: a 13-pt medium label padded 14 × 8 pt on white at 0.08
// (0.14 while the pointer is over it) inside a hairline border.
struct KorvaneSecondaryButtonStyle
{
    bool hovering = false;

    static QFont font();
    static QMarginsF padding() { return {14, 8, 14, 8}; }
    static QMarginsF shadowMargins() { return {}; }
    static void paint(QPainter& painter, const QRectF& capsule, const QString& label, double hover, double press);
};

// A push button drawn in one of the two styles. Pressing shrinks it to 97 %; hover and press
// changes animate with `KorvaneTheme::quick()`.
class KorvaneButton final : public QAbstractButton
{
    Q_OBJECT

public:
    using Style = std::variant<KorvanePrimaryButtonStyle, KorvaneSecondaryButtonStyle>;

    KorvaneButton(const QString& text, Style style, ViewEnvironment environment, QWidget* parent = nullptr);
    ~KorvaneButton() override;

    QSize sizeHint() const override;
    const Style& style() const { return style_; }
    // The capsule, inside the room kept for the glow.
    QRectF capsuleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void setHovering(bool hovering);
    void followState();

    Style style_;
    ViewEnvironment environment_;
    AnimatedValue hover_;
    AnimatedValue press_;
};

} // namespace korvane
