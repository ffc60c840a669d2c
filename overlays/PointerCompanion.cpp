#include "overlays/PointerCompanion.h"

#include "theme/KorvaneTheme.h"
#include "theme/Shadows.h"
#include "capture/SelectionViewModel.h"
#include "overlays/OverlayPanel.h"

#include <QBitmap>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace korvane {

namespace {

const Animation followSpring = Animation::spring(0.22, 0.65);

QPointF unit(QPointF v)
{
    const double length = std::hypot(v.x(), v.y());
    return length > 0 ? v / length : QPointF();
}

// Qt's angle of a point on a circle: degrees, counter-clockwise on screen from 3 o'clock.
double qtAngle(QPointF centre, QPointF point)
{
    return std::atan2(-(point.y() - centre.y()), point.x() - centre.x()) * 180 / std::numbers::pi;
}

// Rounds the corner at `corner` between the current point and `next` with a circle of `radius`:
// a straight line to where the circle touches the first side, then the arc to the second side.
void addTangentArc(QPainterPath& path, QPointF corner, QPointF next, double radius)
{
    const QPointF from = path.currentPosition();
    const QPointF u = unit(from - corner);
    const QPointF v = unit(next - corner);
    const double cosine = std::clamp(u.x() * v.x() + u.y() * v.y(), -1.0, 1.0);
    const double angle = std::acos(cosine);
    if (angle < 1e-6 || angle > std::numbers::pi - 1e-6) {
        path.lineTo(corner);
        return;
    }
    const double reach = radius / std::tan(angle / 2);
    const QPointF t1 = corner + u * reach;
    const QPointF t2 = corner + v * reach;
    const QPointF centre = corner + unit(u + v) * (radius / std::sin(angle / 2));
    path.lineTo(t1);
    const double start = qtAngle(centre, t1);
    double sweep = qtAngle(centre, t2) - start;
    while (sweep > 180)
        sweep -= 360;
    while (sweep < -180)
        sweep += 360;
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), start, sweep);
}

// Scales the painter by `scale` about `anchor`.
void scaleAbout(QPainter& painter, QPointF anchor, double scale)
{
    painter.translate(anchor);
    painter.scale(scale, scale);
    painter.translate(-anchor);
}

// A pill whose top-left corner is a sharp point: the bubble's tail towards the pointer.
QPainterPath bubbleShape(const QRectF& r)
{
    const double h = r.height() / 2;
    QPainterPath path(r.topLeft());
    path.lineTo(r.left() + h, r.top());
    path.lineTo(r.right() - h, r.top());
    // The rounded right end, from its top round to its bottom.
    path.arcTo(QRectF(r.right() - 2 * h, r.top(), 2 * h, 2 * h), 90, -180);
    path.lineTo(r.left() + h, r.bottom());
    // The lower-left quarter, from the bottom round to the left side.
    path.arcTo(QRectF(r.left(), r.top(), 2 * h, 2 * h), -90, -90);
    path.lineTo(r.left(), r.top() + 4);
    path.closeSubpath();
    return path;
}

// A mouse-pointer arrow with its tip at the top-left, its corners rounded.
QPainterPath roundedPointer(const QRectF& r)
{
    const QPointF a = r.topLeft();
    const QPointF b(r.right(), r.top() + 0.36 * r.height());
    const QPointF c(r.left() + 0.36 * r.width(), r.bottom());
    QPainterPath path((a + c) / 2);
    addTangentArc(path, a, b, 2);
    addTangentArc(path, b, c, 4);
    addTangentArc(path, c, a, 4);
    path.closeSubpath();
    return path;
}

// The bubble with the animated dots that the arrow turns into while the run works, its tail at
// `origin`.
void paintTypingBubble(QPainter& painter, QPointF origin, double t, bool reduceMotion)
{
    const QRectF box(origin, QSizeF(34, 22));
    const QPainterPath bubble = bubbleShape(box);
    paintShadow(painter, bubble, KorvaneTheme::accentGlow(), 8);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, KorvaneTheme::accentLight());
    fill.setColorAt(1, KorvaneTheme::accent());
    painter.fillPath(bubble, fill);
    painter.strokePath(bubble, QPen(KorvaneTheme::withOpacity(Qt::white, 0.9), 1.25));
    KorvaneDots::paint(painter, box, Qt::white, t, reduceMotion);
}

} // namespace

PointerCompanionLayer::PointerCompanionLayer(std::shared_ptr<SelectionViewModel> viewModel, ViewEnvironment environment,
                                             std::function<void(std::optional<QRectF>)> place, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      environment_(std::move(environment)),
      frames_(environment_.clock, this),
      place_(std::move(place))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    wasDone_ = isDone();
    working_.set(isWorking() ? 1 : 0);
    connect(viewModel_.get(), &SelectionViewModel::pointerLocationChanged, this, [this] { follow(true); });
    connect(viewModel_.get(), &SelectionViewModel::runPhaseChanged, this, [this] { follow(true); });
    frames_.onFrame([this] { onFrame(); });
    follow(false);
}

PointerCompanionLayer::~PointerCompanionLayer() = default;

bool PointerCompanionLayer::isWorking() const
{
    const auto phase = viewModel_->runPhase();
    return phase == SelectionViewModel::RunPhase::reading || phase == SelectionViewModel::RunPhase::translating;
}

bool PointerCompanionLayer::isDone() const
{
    return viewModel_->runPhase() == SelectionViewModel::RunPhase::done;
}

void PointerCompanionLayer::follow(bool animated)
{
    const double now = environment_.clock->now();
    const bool reduce = environment_.reducesMotion();
    const std::optional<Point> pointer = viewModel_->pointerLocation();
    if (pointer) {
        const QPointF centre = QPointF(pointer->x, pointer->y) + offset;
        if (!present_ && presence_.value(now) == 0) {
            // A new companion: it starts where the pointer is, breathing from the start, and shows
            // the done ring without a burst when the run is already done.
            x_.set(centre.x());
            y_.set(centre.y());
            appearedAt_ = now;
            burst_.set(0);
            wasDone_ = isDone();
            working_.set(isWorking() ? 1 : 0);
        } else {
            x_.moveTo(centre.x(), followSpring, now, animated);
            y_.moveTo(centre.y(), followSpring, now, animated);
        }
        present_ = true;
        presence_.moveTo(1, followSpring, now, animated);
    } else {
        present_ = false;
        presence_.moveTo(0, followSpring, now, animated);
    }
    working_.moveTo(isWorking() ? 1 : 0, KorvaneTheme::spring(), now, animated);
    if (isDone() != wasDone_) {
        wasDone_ = isDone();
        burst_.set(0);
        if (wasDone_ && !reduce)
            burst_.animate(1, Animation::easeOut(0.6), now);
    }
    place();
    reshape();
    update();
    frames_.requestFrames(true);
}

int PointerCompanionLayer::breathingStep(double sinceAppeared)
{
    // Ease-in-out there and back, 1.2 s each way.
    const double phase = std::fmod(std::max(0.0, sinceAppeared), 2.4) / 1.2;
    const double breathing = Animation::easeInOut(1).curve.valueAt(phase <= 1 ? phase : 2 - phase);
    return int(std::lround(breathing * breathingSteps));
}

double PointerCompanionLayer::untilNextBreathingStep(double sinceAppeared)
{
    // The glow is slowest at its ends, where a step lasts longest; no step lasts longer than this.
    constexpr double longest = 0.6;
    constexpr double probe = 1.0 / 240;
    const int step = breathingStep(sinceAppeared);
    double ahead = probe;
    while (ahead < longest && breathingStep(sinceAppeared + ahead) == step)
        ahead += probe;
    return ahead;
}

bool PointerCompanionLayer::glows() const
{
    const auto* panel = OverlayPanel::of(this);
    return !panel || panel->isComposited();
}

bool PointerCompanionLayer::isMoving(double now) const
{
    return x_.isAnimating(now) || y_.isAnimating(now) || presence_.isAnimating(now) || working_.isAnimating(now)
        || burst_.isAnimating(now);
}

bool PointerCompanionLayer::isBreathing(double now) const
{
    // The bubble's dots move while the run works; otherwise only the arrow's glow does, except on a
    // display surface, where every step would draw the whole display again: there the glow holds still.
    return presence_.value(now) > 0 && !environment_.reducesMotion()
        && ((glows() && !OverlayPanel::isOnSurface(this)) || working_.value(now) > 0);
}

void PointerCompanionLayer::onFrame()
{
    const double now = environment_.clock->now();
    place();
    reshape();
    update();
    if (isMoving(now) || (isBreathing(now) && working_.value(now) > 0))
        return;
    // At rest the companion is drawn again only when its glow has moved on by a step.
    frames_.requestFrames(false);
    if (isBreathing(now))
        frames_.requestFrame(now + untilNextBreathingStep(now - appearedAt_));
}

QPointF PointerCompanionLayer::frameOrigin(double now) const
{
    return QPointF(x_.value(now) - frameWidth / 2, y_.value(now) - frameHeight / 2);
}

void PointerCompanionLayer::place()
{
    const double now = environment_.clock->now();
    std::optional<QRectF> rect;
    if (presence_.value(now) > 0.001) {
        const Rect& frame = viewModel_->screen().frame;
        const QRectF display(0, 0, frame.width(), frame.height());
        const QRectF around =
            QRectF(frameOrigin(now), QSizeF(frameWidth, frameHeight)).adjusted(-margin, -margin, margin, margin);
        // Cut at the display's edges, as a companion on a display-sized layer would be.
        const QRectF visible = around.intersected(display);
        if (!visible.isEmpty())
            rect = QRectF(visible.toAlignedRect());
    }
    if (rect == windowRect_)
        return;
    windowRect_ = rect;
    if (place_)
        place_(rect);
}

void PointerCompanionLayer::reshape()
{
    auto* panel = OverlayPanel::of(this);
    if (!panel || panel->isComposited() || !windowRect_)
        return;
    // An opaque window shows only where the companion is mostly opaque; its glow is left out.
    QImage picture(windowRect_->size().toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        const double now = environment_.clock->now();
        paintCompanion(painter, frameOrigin(now) - windowRect_->topLeft(), now);
    }
    QImage alpha(picture.size(), QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            alpha.setPixel(x, y, qAlpha(picture.pixel(x, y)) >= 128 ? 0xff000000u : 0u);
    panel->setShape(QRegion(QBitmap::fromImage(alpha.createAlphaMask())));
}

void PointerCompanionLayer::paintCompanion(QPainter& painter, QPointF origin, double now) const
{
    const double presence = std::clamp(presence_.value(now), 0.0, 1.0);
    if (presence <= 0)
        return;
    const bool reduce = environment_.reducesMotion();
    const double working = working_.value(now);
    const double burst = burst_.value(now);
    // From when the companion appeared, in the steps its frames are drawn at.
    const double breathing = reduce ? 0 : breathingStep(now - appearedAt_) / double(breathingSteps);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(presence);
    // Comes and goes growing from 40 % about its centre.
    scaleAbout(painter, origin + QPointF(frameWidth / 2, frameHeight / 2), 0.4 + 0.6 * presence);

    // The done ring.
    const double ringOpacity = isDone() ? 0.9 * (1 - burst) : 0;
    if (ringOpacity > 0) {
        painter.save();
        const QRectF ring(origin + QPointF(-4, -4), QSizeF(30, 30));
        scaleAbout(painter, ring.center(), 0.6 + 0.9 * burst);
        painter.setOpacity(painter.opacity() * ringOpacity);
        strokeInside(painter, ChromeShape::circle(ring), KorvaneTheme::success(), 2);
        painter.restore();
    }

    // The arrow, shrinking into its tip while the run works.
    const double arrowOpacity = std::clamp(1 - working, 0.0, 1.0);
    if (arrowOpacity > 0) {
        painter.save();
        scaleAbout(painter, origin, std::max(0.0, 1 - 0.7 * working));
        painter.setOpacity(painter.opacity() * arrowOpacity);
        const QRectF box(origin, QSizeF(22, 22));
        const QPainterPath arrow = roundedPointer(box);
        if (glows())
            paintShadow(painter, arrow, KorvaneTheme::withOpacity(KorvaneTheme::accent(), 0.55 + 0.4 * breathing),
                        5 + 5 * breathing);
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        fill.setColorAt(0, KorvaneTheme::mix(Qt::white, KorvaneTheme::accentLight(), 0.3));
        fill.setColorAt(1, KorvaneTheme::accent());
        painter.fillPath(arrow, fill);
        painter.strokePath(arrow, QPen(KorvaneTheme::withOpacity(Qt::white, 0.9), 1.25));
        painter.restore();
    }

    // The typing bubble, growing out of the same corner.
    const double bubbleOpacity = std::clamp(working, 0.0, 1.0);
    if (bubbleOpacity > 0) {
        painter.save();
        scaleAbout(painter, origin, std::max(0.0, 0.3 + 0.7 * working));
        painter.setOpacity(painter.opacity() * bubbleOpacity);
        paintTypingBubble(painter, origin, environment_.clock->referenceTime(), reduce);
        painter.restore();
    }
    painter.restore();
}

void PointerCompanionLayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!OverlayPanel::isOnSurface(this)) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (!windowRect_)
        return;
    const double now = environment_.clock->now();
    const QPointF origin = frameOrigin(now) - windowRect_->topLeft();
    const bool resting =
        !isMoving(now) && presence_.value(now) >= 1 && working_.value(now) <= 0 && !(isDone() && burst_.value(now) < 1);
    if (!resting) {
        paintCompanion(painter, origin, now);
        return;
    }
    // At rest only the glow changes, through a few steps: each step is drawn once and kept.
    const double scale = devicePixelRatioF();
    if (origin != restingOrigin_
        || (!restingPictures_.isEmpty() && restingPictures_.begin()->size() != size() * scale)) {
        restingPictures_.clear();
        restingOrigin_ = origin;
    }
    const int step = environment_.reducesMotion() ? 0 : breathingStep(now - appearedAt_);
    auto picture = restingPictures_.find(step);
    if (picture == restingPictures_.end()) {
        QImage image(size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter imagePainter(&image);
        paintCompanion(imagePainter, origin, now);
        imagePainter.end();
        picture = restingPictures_.insert(step, image);
    }
    painter.drawImage(QPointF(0, 0), *picture);
}

} // namespace korvane
