#include "theme/KorvaneTheme.h"

#include "theme/KeptPicture.h"
#include "theme/Shadows.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace korvane {

namespace {

QColor rgb(int r, int g, int b, double opacity = 1)
{
    QColor c(r, g, b);
    c.setAlphaF(float(opacity));
    return c;
}

// sRGB ↔ OKLab, for mixing.
double toLinear(double c)
{
    // The sRGB curve: a straight line near black, a power curve above it. A channel of 0.5 becomes
    // about 0.214 in linear light.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double fromLinear(double c)
{
    // Undoes toLinear. Slightly negative input, which a mixed colour can produce, takes the
    // straight branch, so the fractional power never gets a negative base.
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// OKLab coordinates: l is lightness, a runs from green to red and b from blue to yellow.
struct Lab
{
    double l, a, b;
};

Lab toOklab(const QColor& color)
{
    const double r = toLinear(color.redF());
    const double g = toLinear(color.greenF());
    const double b = toLinear(color.blueF());
    // Linear RGB is turned into three cone-like responses, whose cube roots are then combined into
    // lightness and two colour axes. Each row of weights sums to 1, so white gives 1, 1, 1 here
    // and ends as lightness 1 with both axes at about 0.
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

QColor fromOklab(const Lab& lab, double alpha)
{
    // The inverse of toOklab: the three responses are rebuilt and cubed, then combined into linear
    // RGB.
    const double l = std::pow(lab.l + 0.3963377774 * lab.a + 0.2158037573 * lab.b, 3);
    const double m = std::pow(lab.l - 0.1055613458 * lab.a - 0.0638541728 * lab.b, 3);
    const double s = std::pow(lab.l - 0.0894841775 * lab.a - 1.2914855480 * lab.b, 3);
    // A mix of two sRGB colours can fall just outside the sRGB range, and fromRgbF expects
    // channels from 0 to 1, hence the clamp.
    const auto channel = [](double linear) { return float(std::clamp(fromLinear(linear), 0.0, 1.0)); };
    return QColor::fromRgbF(channel(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
                            channel(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
                            channel(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s), float(alpha));
}

} // namespace

const QColor& KorvaneTheme::accent()
{
    static const QColor c = rgb(61, 123, 255);
    return c;
}

const QColor& KorvaneTheme::accentLight()
{
    static const QColor c = rgb(110, 160, 255);
    return c;
}

const QColor& KorvaneTheme::accentGlow()
{
    // Calling accent() builds that colour first if needed, so the order in which the two are first
    // used does not matter.
    static const QColor c = withOpacity(accent(), 0.55);
    return c;
}

const QColor& KorvaneTheme::panelFill()
{
    // At 0.72 opacity, 28 % of whatever was painted beneath still shows through, which is what
    // makes the blurred backdrop visible.
    static const QColor c = rgb(16, 18, 24, 0.72);
    return c;
}

const QColor& KorvaneTheme::hairline()
{
    static const QColor c = rgb(255, 255, 255, 0.10);
    return c;
}

const QColor& KorvaneTheme::textPrimary()
{
    static const QColor c = rgb(238, 241, 246);
    return c;
}

const QColor& KorvaneTheme::textSecondary()
{
    static const QColor c = rgb(154, 163, 181);
    return c;
}

const QColor& KorvaneTheme::success()
{
    static const QColor c = rgb(61, 220, 151);
    return c;
}

const QColor& KorvaneTheme::warning()
{
    static const QColor c = rgb(255, 178, 36);
    return c;
}

const QColor& KorvaneTheme::windowBackground()
{
    static const QColor c = rgb(14, 17, 24);
    return c;
}

Animation KorvaneTheme::quick()
{
    return Animation::easeOut(0.15);
}

Animation KorvaneTheme::spring()
{
    return Animation::spring(0.3, 0.7);
}

Animation KorvaneTheme::smooth()
{
    return Animation::easeOut(0.25);
}

QColor KorvaneTheme::withOpacity(QColor color, double opacity)
{
    // Scales the alpha the colour already has instead of replacing it: 0.55 at an opacity of 0.9
    // becomes 0.495.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor KorvaneTheme::mix(const QColor& from, const QColor& to, double fraction)
{
    // The ends are returned exactly as given, without rounding from the conversion, and fractions
    // outside 0 to 1 are held to them.
    if (fraction <= 0)
        return from;
    if (fraction >= 1)
        return to;
    const Lab a = toOklab(from);
    const Lab b = toOklab(to);
    const auto lerp = [fraction](double x, double y) { return x + (y - x) * fraction; };
    // Alpha is mixed on its own straight scale: halfway from 1 to 0.5 gives 0.75. The colour part
    // is not weighted by alpha, so a transparent end still pulls the result towards its own hue.
    return fromOklab({lerp(a.l, b.l), lerp(a.a, b.a), lerp(a.b, b.b)}, lerp(from.alphaF(), to.alphaF()));
}

KorvaneDots::KorvaneDots(QColor color, ViewEnvironment environment, QWidget* parent)
    : QWidget(parent),
      color_(std::move(color)),
      environment_(std::move(environment)),
      frames_(environment_.clock, this)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A hidden widget skips the repaint if a frame still reaches it.
    frames_.onFrame([this] {
        if (isVisible())
            update();
    });
    // With reduced motion turned on the frames stop, so the resting dots need this one repaint to
    // appear.
    connect(environment_.motion.get(), &platform::MotionPreference::reducesMotionChanged, this, [this] {
        followClock();
        update();
    });
}

KorvaneDots::~KorvaneDots() = default;

QSize KorvaneDots::sizeHint() const
{
    // Here width and height are the class's own constants, which hide the QWidget functions of the
    // same names.
    return QSize(int(width), int(height));
}

KorvaneDots::Dot KorvaneDots::dot(int index, double t, bool reduceMotion)
{
    if (reduceMotion)
        return {0.8, 0};
    // One cycle lasts a second, and each dot trails the one before it by 0.9 radians, about 0.14
    // s. At t = 0.25 the first dot peaks with p = 1, opacity 1 and lift 2; the second has p of
    // about 0.81, so opacity 0.87 and lift 1.62.
    const double p = (std::sin(2 * std::numbers::pi * t - 0.9 * index) + 1) * 0.5;
    return {0.3 + 0.7 * p, 2 * p};
}

void KorvaneDots::paint(QPainter& painter, const QRectF& frame, const QColor& color, double t, bool reduceMotion)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre = frame.center();
    for (int i = 0; i < 3; ++i) {
        const Dot d = dot(i, t, reduceMotion);
        // The centres lie 7 apart around the middle of the frame, so with a radius of 2 the row
        // spans 18. The lift is subtracted because y grows downwards.
        const QPointF c(centre.x() + (i - 1) * 7.0, centre.y() - d.lift);
        painter.setBrush(KorvaneTheme::withOpacity(color, d.opacity));
        painter.drawEllipse(c, 2.0, 2.0);
    }
    painter.restore();
}

void KorvaneDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), color_, environment_.clock->referenceTime(), environment_.reducesMotion());
}

void KorvaneDots::showEvent(QShowEvent*)
{
    followClock();
}

void KorvaneDots::hideEvent(QHideEvent*)
{
    followClock();
}

void KorvaneDots::followClock()
{
    // A hidden or motionless row asks for no frames, so it costs nothing while it waits. Whatever
    // changes either condition must call this again.
    frames_.requestFrames(isVisible() && !environment_.reducesMotion());
}

KorvaneBackdrop::KorvaneBackdrop(QWidget* parent) : QWidget(parent)
{
    // Presses pass through to the widget beneath, so the backdrop does not get in the way of a
    // drag by the window's background.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt then skips clearing the area before painting. This relies on paint covering the whole
    // rectangle with the opaque window background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void KorvaneBackdrop::paint(QPainter& painter, const QRectF& rect)
{
    // Drawn once per size and copied after: a window with a moving picture has the part behind
    // the picture drawn again on every frame, and the glow is worked out pixel by pixel.
    const QImage picture = keptPicture(u"backdrop"_s, rect.size(), devicePixelRatioOf(painter), [&](QPainter& p) {
        // The area starts at the origin, not at rect's position, because the kept picture is
        // shared by every rectangle of the same size.
        const QRectF area(QPointF(0, 0), rect.size());
        p.fillRect(area, KorvaneTheme::windowBackground());
        // The glow is centred on the middle of the top edge and fades out 360 points away,
        // whatever the size of the area.
        QRadialGradient glow(QPointF(area.center().x(), area.top()), 360);
        glow.setColorAt(0, KorvaneTheme::withOpacity(KorvaneTheme::accent(), 0.28));
        glow.setColorAt(1, Qt::transparent);
        p.fillRect(area, glow);
    });
    painter.drawImage(rect.topLeft(), picture);
}

void KorvaneBackdrop::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect());
}

QPainterPath ChromeShape::path(double inset) const
{
    QPainterPath p;
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    // The radius shrinks with the inset, so the inner outline stays concentric with the outer one:
    // a radius of 16 inset by 0.5 becomes 15.5. An inset that uses up the whole shape gives an
    // empty path, which draws nothing.
    const double radius = std::max(0.0, cornerRadius - inset);
    if (r.width() > 0 && r.height() > 0)
        p.addRoundedRect(r, radius, radius);
    return p;
}

ChromeMaterial ChromeMaterial::from(const QImage& image, const QRectF& imageArea, const QRectF& area, double shade)
{
    ChromeMaterial material;
    material.opaque = true;
    if (image.isNull() || imageArea.isEmpty())
        return material;
    // The blur reaches a little beyond the shape, as frosted glass does.
    constexpr double blurRadius = 20;
    const QRectF reach = area.adjusted(-blurRadius, -blurRadius, blurRadius, blurRadius).intersected(imageArea);
    // Image pixels per point, taken for each axis. For an image 2000 pixels wide shown over 1000
    // points sx is 2, so a reach starting 80 points in and 140 wide begins at pixel 160 and is 280
    // pixels wide, or 70 once reduced.
    const double sx = image.width() / imageArea.width();
    const double sy = image.height() / imageArea.height();
    const QRect source(int(std::floor((reach.left() - imageArea.left()) * sx)),
                       int(std::floor((reach.top() - imageArea.top()) * sy)), int(std::ceil(reach.width() * sx)),
                       int(std::ceil(reach.height() * sy)));
    // Blurred small: a quarter of the size is plenty for a blur this wide.
    QImage piece = image.copy(source)
                       .scaled(std::max(1, source.width() / 4), std::max(1, source.height() / 4), Qt::IgnoreAspectRatio,
                               Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The radius is converted to pixels of the reduced piece: at two image pixels per point, 20
    // points are 40 image pixels and 10 here.
    blurImage(piece, blurRadius / 4 * std::min(sx, sy));
    {
        // The dark ultra-thin material: what lies behind, blurred and dimmed a little.
        constexpr double materialShade = 0.25;
        // The two dimmings multiply the light let through. A shade of 0.2 leaves 0.8 × 0.75 = 0.6
        // of it, so the black overlay gets an alpha of 0.4 × 255 = 102.
        const double darkening = 1 - (1 - shade) * (1 - materialShade);
        QPainter p(&piece);
        p.fillRect(piece.rect(), QColor(0, 0, 0, int(std::lround(darkening * 255))));
    }
    material.backdrop = piece;
    // The area kept is the blurred reach, not the shape's own area, so the piece is drawn back
    // where it was taken from. The clip in chromeBackground cuts off what lies beyond the shape.
    material.area = reach;
    return material;
}

void capsuleChromeBackground(QPainter& painter, const ChromeShape& shape, const ChromeMaterial& material)
{
    chromeBackground(painter, shape.path(), material);
}

void chromeBackground(QPainter& painter, const QPainterPath& path, const ChromeMaterial& material)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!material.backdrop.isNull()) {
        // Intersecting keeps a clip the caller has set in force while the backdrop is drawn.
        painter.setClipPath(path, Qt::IntersectClip);
        // The backdrop was reduced to a quarter, so it is scaled up here; without smoothing its
        // pixels would show as blocks.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(material.area, material.backdrop);
        painter.setClipping(false);
        // Clipping is not antialiased; the fill below smooths the edge.
    } else {
        // Without anything to blur: a dark stand-in that reads like the material.
        painter.fillPath(path, material.opaque ? QColor(30, 32, 38) : QColor(30, 32, 38, 150));
    }
    painter.fillPath(path, KorvaneTheme::panelFill());
    painter.restore();
}

void strokeInside(QPainter& painter, const ChromeShape& shape, const QColor& color, double width)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so insetting by half the width puts the line's outer edge on
    // the shape's edge. A 1-point line follows a path inset by 0.5 and covers the first point
    // inside.
    painter.drawPath(shape.path(width / 2));
    painter.restore();
}

void capsuleChrome(QPainter& painter, const ChromeShape& shape, bool raised, const ChromeMaterial& material)
{
    // The shadow comes first so that the chrome lies over it; its alpha is 0.35 × 255, rounded to
    // 89.
    if (raised)
        paintShadow(painter, shape.path(), QColor(0, 0, 0, int(std::lround(0.35 * 255))), 12, QPointF(0, 6));
    capsuleChromeBackground(painter, shape, material);
    // Drawn last, so that the panel tint does not dull the line.
    strokeInside(painter, shape, KorvaneTheme::hairline(), 1);
}

namespace {

// Moves a window when it is dragged by its background (a press that no child took).
class BackgroundDrag final : public QObject
{
public:
    // Found again by name: the class has no meta-object of its own, so findChild<BackgroundDrag*>
    // would take any child for one.
    static constexpr QLatin1StringView name{"korvaneBackgroundDrag"};

    explicit BackgroundDrag(QObject* parent) : QObject(parent) { setObjectName(name); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        const auto* press = static_cast<QMouseEvent*>(event);
        // Returning what startSystemMove reports swallows the press only when the platform has
        // taken up the move; otherwise the window handles it as usual. A widget without a window
        // handle of its own cannot be moved this way.
        if (widget && press->button() == Qt::LeftButton && widget->windowHandle())
            return widget->windowHandle()->startSystemMove();
        return false;
    }
};

} // namespace

void applyDarkPalette(QWidget* window)
{
    QPalette palette = window->palette();
    const QColor background = KorvaneTheme::windowBackground();
    const QColor text = KorvaneTheme::textPrimary();
    const QColor base(24, 27, 35);
    // Both groups get the same colours, so the window looks the same when it loses the focus.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, background);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, base);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Highlight, KorvaneTheme::accent());
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::PlaceholderText, KorvaneTheme::textSecondary());
        palette.setColor(group, QPalette::ToolTipBase, base);
        palette.setColor(group, QPalette::ToolTipText, text);
    }
    // Only these four roles are set for disabled widgets; the rest of that group keeps the colours
    // the window's palette already had.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, KorvaneTheme::textSecondary());
    palette.setColor(QPalette::Disabled, QPalette::Text, KorvaneTheme::textSecondary());
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, KorvaneTheme::textSecondary());
    palette.setColor(QPalette::Disabled, QPalette::Window, background);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

void applyDarkChrome(QWidget* window)
{
    applyDarkPalette(window);
    // Calling this again refreshes the palette without adding a second filter, which would start
    // the move twice. Only direct children are searched, so a filter belonging to a nested widget
    // does not count. The window owns the filter and deletes it with itself.
    if (!window->findChild<QObject*>(BackgroundDrag::name, Qt::FindDirectChildrenOnly))
        window->installEventFilter(new BackgroundDrag(window));
}

} // namespace korvane
