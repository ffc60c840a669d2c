#pragma once

#include "theme/Animation.h"
#include "theme/ViewEnvironment.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>

class QPainter;

namespace korvane {

// The shared look of every window and overlay: a dark, blue-accented palette, three standard
// animations and the small painted pieces that several views share. Sizes are in points (Qt's
// device-independent pixels).
class KorvaneTheme
{
public:
    static const QColor& accent();
    static const QColor& accentLight();
    static const QColor& accentGlow(); // accent at 0.55
    static const QColor& panelFill();  // (16, 18, 24) at 0.72
    static const QColor& hairline();   // white at 0.10
    static const QColor& textPrimary();
    static const QColor& textSecondary();
    static const QColor& success();
    static const QColor& warning();
    static const QColor& windowBackground();

    // Hover and press feedback, peek, corner controls: ease-out over 0.15 s.
    static Animation quick();
    // Spring with response 0.3 s and damping fraction 0.7.
    static Animation spring();
    // Ease-out over 0.25 s.
    static Animation smooth();

    // `color` with its opacity multiplied by `opacity`.
    static QColor withOpacity(QColor color, double opacity);
    // `from` mixed towards `to` by `fraction` (0 … 1) in a perceptual colour space (OKLab), so a
    // small mix towards white brightens evenly across hues.
    static QColor mix(const QColor& from, const QColor& to, double fraction);
};

// The three-dot working indicator: three 4-pt dots 3 pt apart in an 18 × 8-pt frame, each rising
// and brightening in turn once a second; still at 0.8 opacity with reduced motion.
class KorvaneDots final : public QWidget
{
public:
    static constexpr double width = 18;
    static constexpr double height = 8;

    KorvaneDots(QColor color, ViewEnvironment environment, QWidget* parent = nullptr);
    ~KorvaneDots() override;

    QSize sizeHint() const override;

    // Opacity and lift (points upwards) of dot `index` (0 … 2) at reference time `t`.
    struct Dot
    {
        double opacity;
        double lift;
    };
    static Dot dot(int index, double t, bool reduceMotion);
    // Draws the dots centred in `frame`.
    static void paint(QPainter& painter, const QRectF& frame, const QColor& color, double t, bool reduceMotion);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followClock();

    QColor color_;
    ViewEnvironment environment_;
    FrameSubscription frames_;
};

// The background of the application's dark windows: the window colour under a glow of the accent
// at 0.28 opacity from the top centre, clear 360 pt away.
class KorvaneBackdrop final : public QWidget
{
public:
    explicit KorvaneBackdrop(QWidget* parent = nullptr);
    static void paint(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The shape that small floating controls sit on: a rounded rectangle, a capsule or a circle.
struct ChromeShape
{
    QRectF rect;
    double cornerRadius = 0;

    static ChromeShape capsule(const QRectF& rect) { return {rect, std::min(rect.width(), rect.height()) / 2}; }
    static ChromeShape circle(const QRectF& rect) { return {rect, std::min(rect.width(), rect.height()) / 2}; }
    static ChromeShape roundedRect(const QRectF& rect, double radius) { return {rect, radius}; }

    // The outline, moved `inset` points inwards on every side.
    QPainterPath path(double inset = 0) const;
};

// What a chrome's material shows of the things behind it: `backdrop`, a picture of what lies under
// `area` (already blurred), or none for a plain dark stand-in. `opaque` makes the stand-in opaque,
// for windows that cannot be translucent.
struct ChromeMaterial
{
    QImage backdrop;
    QRectF area;
    bool opaque = false;

    // A blurred copy of the part of `image` under `area`, darkened as the material darkens what is
    // behind it and further by `shade` (the opacity of black already lying over the image).
    // `image` covers `imageArea`.
    static ChromeMaterial from(const QImage& image, const QRectF& imageArea, const QRectF& area, double shade);
};

// The dark frosted chrome behind a small control: the material and `KorvaneTheme::panelFill()` in
// `shape`, its border drawn inside in `KorvaneTheme::hairline()`, and when `raised` a black shadow
// of radius 12 moved 6 pt down at 0.35 opacity. Draw the content over it in
// `KorvaneTheme::textPrimary()`.
void capsuleChrome(QPainter& painter, const ChromeShape& shape, bool raised, const ChromeMaterial& material);
// The two fill layers alone.
void capsuleChromeBackground(QPainter& painter, const ChromeShape& shape, const ChromeMaterial& material);
// The two fill layers in any outline.
void chromeBackground(QPainter& painter, const QPainterPath& path, const ChromeMaterial& material);
// `shape`'s border stroked inside its edge: `width` wide, in `color`.
void strokeInside(QPainter& painter, const ChromeShape& shape, const QColor& color, double width);

// The theme's dark palette on `window` (and so on its children), its background filled.
void applyDarkPalette(QWidget* window);

// The dark window chrome of the onboarding and move-to-install windows: a dark palette on the
// window's background colour, and the window moves when dragged by its background. The window
// manager keeps its own title bar, which X11 cannot make transparent.
void applyDarkChrome(QWidget* window);

} // namespace korvane
