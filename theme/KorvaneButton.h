#pragma once

#include "theme/Animation.h"
#include "theme/ViewEnvironment.h"

#include <QAbstractButton>
#include <QFont>

#include <variant>

namespace korvane {

// The working dots drawn before a button's label, in the label's colour, 8 pt from it.
struct LabelDots
{
    double time = 0; // reference time, for the dots' phase
    bool reduceMotion = false;
};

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
    static void paint(QPainter& painter, const QRectF& capsule, const QString& label, double hover, double press,
                      const LabelDots* dots = nullptr);
};

// The quiet capsule of a secondary action: a 13-pt medium label padded 14 × 8 pt on white at 0.08
// (0.14 while the pointer is over it) inside a hairline border.
struct KorvaneSecondaryButtonStyle
{
    bool hovering = false;

    static QFont font();
    static QMarginsF padding() { return {14, 8, 14, 8}; }
    static QMarginsF shadowMargins() { return {}; }
    static void paint(QPainter& painter, const QRectF& capsule, const QString& label, double hover, double press,
                      const LabelDots* dots = nullptr);
};

// A push button drawn in one of the two styles. Pressing shrinks it to 97 %; hover and press
// changes animate with `KorvaneTheme::quick()`; disabled, it is drawn faded (unless its working dots
// show) and unlit. Its label stays on one line unless the button's maximum width is too narrow for
// it; it then wraps onto more lines and the capsule grows taller.
class KorvaneButton final : public QAbstractButton
{
    Q_OBJECT

public:
    using Style = std::variant<KorvanePrimaryButtonStyle, KorvaneSecondaryButtonStyle>;

    KorvaneButton(const QString& text, Style style, ViewEnvironment environment, QWidget* parent = nullptr);
    ~KorvaneButton() override;

    QSize sizeHint() const override;
    // The height of the button were its maximum width `width` (glow room included).
    int heightForWidth(int width) const override;
    const Style& style() const { return style_; }
    // Shows the working dots before the label.
    void setShowsDots(bool shows);
    bool showsDots() const { return showsDots_; }
    // The capsule, inside the room kept for the glow.
    QRectF capsuleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QSize sizeWithin(int maxWidth) const;
    void setHovering(bool hovering);
    void followState();
    bool needsFrames() const;

    Style style_;
    ViewEnvironment environment_;
    FrameSubscription frames_;
    AnimatedValue hover_;
    AnimatedValue press_;
    bool showsDots_ = false;
};

} // namespace korvane
