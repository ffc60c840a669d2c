#include "overlays/SelectionOverlayView.h"

#include "theme/Shadows.h"
#include "capture/SelectionViewModel.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace korvane {

namespace {

constexpr double edgeWidth = 1.5;
constexpr double edgeGlowRadius = 6;
constexpr double highlightRadius = 10;
// How far glows and shadows reach beyond what casts them.
constexpr double glowReach = 14;
constexpr double shadowReach = 32;

QRectF qt(const Rect& rect)
{
    return {rect.minX(), rect.minY(), rect.width(), rect.height()};
}

std::optional<QRectF> qt(const std::optional<Rect>& rect)
{
    return rect ? std::optional(qt(*rect)) : std::nullopt;
}

QRectF inflated(const QRectF& rect, double by)
{
    return rect.adjusted(-by, -by, by, by);
}

// The four strips along a rectangle's border, `reach` wide on both sides of it.
QRegion borderRegion(const QRectF& rect, double reach)
{
    const QRect outer = inflated(rect, reach).toAlignedRect();
    const QRectF innerF = inflated(rect, -reach);
    if (innerF.width() <= 0 || innerF.height() <= 0)
        return QRegion(outer);
    return QRegion(outer).subtracted(QRegion(innerF.toAlignedRect().adjusted(1, 1, -1, -1)));
}

// The dimming's outline: the display, with the region cut out by the even-odd rule (a hole as
// large as the display leaves nothing dimmed).
QPainterPath dimmingShape(const QRectF& r, const std::optional<QRectF>& hole)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(r);
    if (hole)
        path.addRect(*hole);
    return path;
}

// The region's edge: a solid accent line just inside the region with its glow, or, while the run
// works, a white glint running round it once every 3 s.
void paintSelectionEdge(QPainter& painter, const QRectF& hole, double t, bool isWorking, bool reduceMotion)
{
    paintBorderGlow(painter, hole, edgeWidth, 0, KorvaneTheme::accentGlow(), edgeGlowRadius);
    QBrush brush(KorvaneTheme::accent());
    if (isWorking && !reduceMotion) {
        // The glint runs clockwise. Qt's conical gradient turns the other way, so stops and
        // angle are mirrored.
        QConicalGradient glint(hole.center(), -std::fmod(t * 120, 360));
        const QColor accent = KorvaneTheme::accent();
        glint.setColorAt(0, accent);
        glint.setColorAt(1 - 0.9, accent);
        glint.setColorAt(1 - 0.8, Qt::white);
        glint.setColorAt(1 - 0.7, accent);
        glint.setColorAt(1, accent);
        brush = QBrush(glint);
    }
    QPainterPath ring;
    ring.addRect(hole);
    const QRectF inner = inflated(hole, -edgeWidth);
    if (inner.width() > 0 && inner.height() > 0)
        ring.addRect(inner);
    ring.setFillRule(Qt::OddEvenFill);
    painter.fillPath(ring, brush);
}

// The band that sweeps down the region while its text is read, cut at the region's edges.
void paintScanBeam(QPainter& painter, const QRectF& hole, double t, double opacity, bool reduceMotion)
{
    if (opacity <= 0)
        return;
    const double b = SelectionOverlayView::beamHeight(hole.height());
    const double top = hole.top() + SelectionOverlayView::beamTop(hole.height(), t, reduceMotion);
    QLinearGradient beam(0, top, 0, top + b);
    const QColor light = KorvaneTheme::accentLight();
    beam.setColorAt(0, Qt::transparent);
    beam.setColorAt(0.6, KorvaneTheme::withOpacity(light, 0.28));
    beam.setColorAt(0.96, KorvaneTheme::withOpacity(light, 0.6));
    beam.setColorAt(1, Qt::transparent);
    painter.save();
    painter.setClipRect(hole, Qt::IntersectClip);
    painter.setOpacity(opacity);
    painter.fillRect(QRectF(hole.left(), top, hole.width(), b), beam);
    painter.restore();
}

// The small raised circle with the working dots that the run places beside the region.
void paintWorkingBadge(QPainter& painter, const QRectF& rect, double opacity, double t, bool reduceMotion,
                       const ChromeMaterial& material)
{
    painter.save();
    painter.setOpacity(opacity);
    capsuleChrome(painter, ChromeShape::circle(rect), true, material);
    KorvaneDots::paint(painter, rect, KorvaneTheme::textPrimary(), t, reduceMotion);
    painter.restore();
}

} // namespace

SelectionOverlayView::SelectionOverlayView(std::shared_ptr<SelectionViewModel> viewModel, ViewEnvironment environment,
                                           bool opaque, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      environment_(std::move(environment)),
      frames_(environment_.clock, this),
      opaque_(opaque)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent, opaque_ || !viewModel_->frozenImage().isNull());
    frozen_ = viewModel_->frozenImage();
    connect(viewModel_.get(), &SelectionViewModel::changed, this, [this] { follow(true); });
    frames_.onFrame([this] { onFrame(); });
    connect(environment_.motion.get(), &platform::MotionPreference::reducesMotionChanged, this, [this] {
        update();
        frames_.requestFrames(needsFrames(environment_.clock->now()));
    });
    follow(false);
}

SelectionOverlayView::~SelectionOverlayView() = default;

double SelectionOverlayView::beamHeight(double regionHeight)
{
    return std::max(24.0, 0.22 * regionHeight);
}

double SelectionOverlayView::beamTop(double regionHeight, double t, bool reduceMotion)
{
    const double b = beamHeight(regionHeight);
    const double phase = reduceMotion ? 0.5 : std::fmod(t, 1.1) / 1.1;
    return phase * (regionHeight + b) - b;
}

bool SelectionOverlayView::isWorking() const
{
    const auto phase = viewModel_->runPhase();
    return phase == SelectionViewModel::RunPhase::reading || phase == SelectionViewModel::RunPhase::translating;
}

bool SelectionOverlayView::showsBeam() const
{
    return viewModel_->runPhase() == SelectionViewModel::RunPhase::reading && viewModel_->holeRect().has_value();
}

void SelectionOverlayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (std::exchange(appeared_, true))
        return;
    // The dimming fades in over the frozen screen, or shows at once with reduced motion.
    dimming_.moveTo(1, KorvaneTheme::smooth(), environment_.clock->now(), !environment_.reducesMotion());
    update();
    frames_.requestFrames(needsFrames(environment_.clock->now()));
}

void SelectionOverlayView::follow(bool animated)
{
    const double now = environment_.clock->now();
    const SelectionViewModel& m = *viewModel_;

    // The hole and the edge follow the drag directly.
    const std::optional<QRectF> hole = qt(m.holeRect());
    if (hole != lastHole_ || isWorking() != lastWorking_) {
        if (lastHole_)
            markDirty(inflated(*lastHole_, glowReach));
        if (hole)
            markDirty(inflated(*hole, glowReach));
        lastHole_ = hole;
        lastWorking_ = isWorking();
    }

    const QRectF oldHighlight = highlight_.rect(now);
    highlight_.update(m.showsWindowHighlight() ? qt(m.windowHighlight()) : std::nullopt, KorvaneTheme::spring(),
                      KorvaneTheme::spring(), now, animated);
    markDirty(inflated(oldHighlight, glowReach));
    markDirty(inflated(highlight_.rect(now), glowReach));

    beamPresence_.moveTo(showsBeam() ? 1 : 0, KorvaneTheme::smooth(), now, animated);

    const QRectF oldBadge = badge_.rect(now);
    badge_.update(qt(m.workingIndicatorRect()), KorvaneTheme::smooth(), KorvaneTheme::smooth(), now, animated);
    markDirty(inflated(oldBadge, shadowReach));

    const bool controlsWereShown = controls_.isPresent();
    const QRectF oldControls = controls_.rect(now);
    controls_.update(qt(m.peekButtonRect()), KorvaneTheme::smooth(), KorvaneTheme::smooth(), now, animated);
    if (controls_.isPresent() && !controlsWereShown)
        cornerControls_.appear(now);
    cornerControls_.update({m.cornerHint(), m.isPeeking(), m.isHoveringPeekButton(),
                            m.wholeScreenButtonRect().has_value(), m.isHoveringWholeScreenButton()},
                           now, animated);
    // The hint may reach a good way to either side of the buttons.
    markDirty(oldControls.adjusted(-260, -shadowReach, 260, shadowReach));

    QRegion moving = movingRegion(now);
    if (!moving.isEmpty())
        update(moving);
    frames_.requestFrames(needsFrames(now));
}

bool SelectionOverlayView::needsFrames(double now) const
{
    if (!isVisible())
        return false;
    const bool still = environment_.reducesMotion();
    return dimming_.isAnimating(now) || highlight_.isAnimating(now) || beamPresence_.isAnimating(now)
        || badge_.isAnimating(now) || controls_.isAnimating(now) || cornerControls_.isAnimating(now)
        || !staleBeam(now).isEmpty() || (!still && (isWorking() || showsBeam() || badge_.isVisible(now)));
}

QRegion SelectionOverlayView::glidingArea(double now) const
{
    QRegion area;
    if (highlight_.isVisible(now))
        area += inflated(highlight_.rect(now), glowReach).toAlignedRect();
    if (badge_.isVisible(now))
        area += inflated(badge_.rect(now), shadowReach).toAlignedRect();
    if (controls_.isVisible(now))
        area += controls_.rect(now).adjusted(-260, -shadowReach, 260, shadowReach).toAlignedRect();
    return area.intersected(rect());
}

QRegion SelectionOverlayView::staleBeam(double now) const
{
    if (beamPresence_.value(now) > 0 || beamPresence_.isAnimating(now))
        return QRegion();
    return beamOnScreen_;
}

bool SelectionOverlayView::isGliding(double now) const
{
    // The badge's dots move for as long as it shows.
    return highlight_.isAnimating(now) || badge_.isAnimating(now) || badge_.isVisible(now) || controls_.isAnimating(now)
        || cornerControls_.isAnimating(now);
}

QRegion SelectionOverlayView::movingRegion(double now) const
{
    QRegion region;
    if (dimming_.isAnimating(now))
        return QRegion(rect());
    // Both where the gliding elements are now and where they were last drawn: repainting only
    // the new place would leave a trail of outlines behind.
    const QRegion gliding = glidingArea(now);
    if (isGliding(now) || gliding != glidingOnScreen_)
        region += gliding.united(glidingOnScreen_);
    if (lastHole_ && (isWorking() || beamPresence_.isAnimating(now)))
        region += borderRegion(*lastHole_, glowReach);
    if (lastHole_ && (showsBeam() || beamPresence_.isAnimating(now)))
        region += lastHole_->toAlignedRect();
    region += staleBeam(now);
    return region;
}

void SelectionOverlayView::markDirty(const QRectF& rect)
{
    if (!rect.isEmpty())
        update(rect.toAlignedRect());
}

void SelectionOverlayView::onFrame()
{
    const double now = environment_.clock->now();
    const QRegion moving = movingRegion(now);
    if (!moving.isEmpty())
        update(moving);
    if (!needsFrames(now))
        frames_.requestFrames(false);
}

ChromeMaterial SelectionOverlayView::materialFor(const QRectF& area) const
{
    if (frozen_.isNull())
        return ChromeMaterial{{}, {}, opaque_};
    const QString key = QStringLiteral("%1,%2,%3,%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
    if (auto it = materials_.constFind(key); it != materials_.constEnd())
        return *it;
    if (materials_.size() > 32)
        materials_.clear();
    const ChromeMaterial material =
        ChromeMaterial::from(frozen_, QRectF(QPointF(), size()), area, viewModel_->dimOpacity());
    materials_.insert(key, material);
    return material;
}

void SelectionOverlayView::paintEvent(QPaintEvent* event)
{
    const double now = environment_.clock->now();
    const double t = environment_.clock->referenceTime();
    const SelectionViewModel& m = *viewModel_;
    const QRectF bounds(QPointF(), size());

    // This paint redraws its region from the frozen screen up. A gliding element that has moved on
    // since the frame asked for it reaches beyond the region: the rest of it is drawn next time.
    // At rest every element was drawn whole by the frame it stopped in, so a paint of a part (the
    // panels drawn over it on a display surface ask for those) needs no other: asking for the rest
    // then would ask back for this part, and the two would take turns for ever.
    const QRegion& painted = event->region();
    const QRegion gliding = glidingArea(now);
    glidingOnScreen_ = glidingOnScreen_.subtracted(painted).united(gliding.intersected(painted));
    if (const QRegion rest = gliding.subtracted(painted); !rest.isEmpty() && isGliding(now))
        update(rest);

    QPainter painter(this);

    // 1. The frozen screen, pixel for pixel.
    if (!frozen_.isNull()) {
        const QSizeF device = bounds.size() * devicePixelRatioF();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, frozen_.size() != device.toSize());
        painter.drawImage(bounds, frozen_);
    } else if (opaque_) {
        painter.fillRect(bounds, KorvaneTheme::windowBackground());
    } else {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(bounds, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.setRenderHint(QPainter::Antialiasing);

    // 2. The dimming, with the region left clear.
    const double dim = m.dimOpacity() * dimming_.value(now);
    if (dim > 0)
        painter.fillPath(dimmingShape(bounds, lastHole_), QColor::fromRgbF(0, 0, 0, float(dim)));

    // 3. The window being picked.
    if (const double presence = highlight_.presence(now); presence > 0) {
        const QRectF r = highlight_.rect(now);
        painter.save();
        painter.setOpacity(presence);
        paintBorderGlow(painter, r, 1.5, highlightRadius, KorvaneTheme::withOpacity(KorvaneTheme::accentGlow(), 0.5),
                        4);
        const ChromeShape shape = ChromeShape::roundedRect(r, highlightRadius);
        painter.fillPath(shape.path(), KorvaneTheme::withOpacity(KorvaneTheme::accent(), 0.05));
        strokeInside(painter, shape, KorvaneTheme::withOpacity(KorvaneTheme::accentLight(), 0.8), 1.5);
        painter.restore();
    }

    // 4. The region: the scan beam under its edge.
    const bool reduceMotion = environment_.reducesMotion();
    const double beam = lastHole_ ? beamPresence_.value(now) : 0;
    beamOnScreen_ -= painted;
    if (beam > 0)
        beamOnScreen_ += painted.intersected(lastHole_->toAlignedRect());
    if (lastHole_) {
        paintScanBeam(painter, *lastHole_, t, beam, reduceMotion);
        paintSelectionEdge(painter, *lastHole_, t, isWorking(), reduceMotion);
    }

    // 5. The working badge.
    if (const double presence = badge_.presence(now); presence > 0) {
        const QRectF r = badge_.rect(now);
        paintWorkingBadge(painter, r, presence, t, reduceMotion, materialFor(r));
    }

    // 6. The corner controls, on the model's rectangles; the widen control keeps its place beside
    // the eye while the row glides.
    if (const double presence = controls_.presence(now); presence > 0) {
        const QRectF peek = controls_.rect(now);
        std::optional<QRectF> widen;
        if (m.wholeScreenButtonRect() && m.peekButtonRect()) {
            const double dx = m.wholeScreenButtonRect()->minX() - m.peekButtonRect()->minX();
            widen = peek.translated(dx, 0);
        }
        cornerControls_.paint(painter, peek, widen, presence, now,
                              [this](const QRectF& area) { return materialFor(area); });
    }
}

} // namespace korvane
