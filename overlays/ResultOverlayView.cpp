#include "overlays/ResultOverlayView.h"

#include "theme/KorvaneTheme.h"
#include "theme/Shadows.h"
#include "reading/TextLayout.h"

#include <QColorTransform>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace korvane {

namespace {

constexpr double revealDuration = 0.45;
constexpr double revealBlur = 6;
constexpr double revealDrop = 3;
constexpr double shimmerPeriod = 1.2;

QRectF qt(const Rect& rect)
{
    return {rect.minX(), rect.minY(), rect.width(), rect.height()};
}

} // namespace

// What a paragraph's view keeps while its block stays in the list.
struct ResultOverlayView::BlockState
{
    bool revealed = false;
    AnimatedValue reveal; // 0 … 1
    // The text laid out, and drawn once for the blur of its reveal.
    QString text;
    double fontSize = 0;
    TextAlignmentHint alignment = TextAlignmentHint::leading;
    QSizeF frame;
    std::shared_ptr<TextBlockLayout> layout;
    QImage picture;
    QColor pictureColor;
    double pictureScale = 0;
};

ResultOverlayView::ResultOverlayView(std::shared_ptr<ResultOverlayViewModel> viewModel, ViewEnvironment environment,
                                     bool opaque, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), environment_(std::move(environment)), opaque_(opaque)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(viewModel_.get(), &ResultOverlayViewModel::changed, this, [this] { follow(true); });
    connect(environment_.clock.get(), &FrameClock::frame, this, &ResultOverlayView::onFrame);
    connect(environment_.motion.get(), &platform::MotionPreference::reducesMotionChanged, this, [this] {
        update();
        environment_.clock->requestFrames(this, needsFrames(environment_.clock->now()));
    });
    follow(false);
}

ResultOverlayView::~ResultOverlayView()
{
    environment_.clock->requestFrames(this, false);
}

double ResultOverlayView::revealDelay(int id)
{
    return std::min(0.06 * id, 0.36);
}

double ResultOverlayView::shimmerBand(double width)
{
    return std::max(40.0, 0.45 * width);
}

double ResultOverlayView::shimmerOffset(double width, double t, bool reduceMotion)
{
    if (reduceMotion)
        return 0;
    const double band = shimmerBand(width);
    return std::fmod(t, shimmerPeriod) / shimmerPeriod * (width + band) - band;
}

void ResultOverlayView::follow(bool animated)
{
    const double now = environment_.clock->now();
    const bool reduce = environment_.reducesMotion();
    const bool peekChanged = (layerOpacity_.target() == 0) != viewModel_->isPeeking();
    // An opaque window cannot fade: the peek hides the patches at once.
    layerOpacity_.moveTo(viewModel_->isPeeking() ? 0 : 1, KorvaneTheme::quick(), now, animated && !opaque_);

    // A paragraph keeps its view, and with it whether its text was revealed, while its id stays.
    QHash<int, std::shared_ptr<BlockState>> kept;
    for (const ResultOverlayViewModel::Block& block : viewModel_->blocks()) {
        std::shared_ptr<BlockState> state = states_.value(block.id);
        if (!state)
            state = std::make_shared<BlockState>();
        if (block.text && !state->revealed) {
            // The text appears: it fades in, sharpens and settles after its paragraph's delay.
            state->revealed = true;
            if (reduce || !animated)
                state->reveal.set(1);
            else
                state->reveal.animate(1, Animation::easeOut(revealDuration).delayed(revealDelay(block.id)), now);
        }
        kept.insert(block.id, state);
    }
    states_ = std::move(kept);
    update();
    if (opaque_ || peekChanged)
        Q_EMIT shapeChanged();
    environment_.clock->requestFrames(this, needsFrames(now));
}

bool ResultOverlayView::needsFrames(double now) const
{
    if (layerOpacity_.isAnimating(now))
        return true;
    for (const auto& state : states_)
        if (state->reveal.isAnimating(now))
            return true;
    if (environment_.reducesMotion())
        return false;
    for (const ResultOverlayViewModel::Block& block : viewModel_->blocks())
        if (!block.text)
            return true;
    return false;
}

void ResultOverlayView::onFrame()
{
    const double now = environment_.clock->now();
    update();
    if (!needsFrames(now))
        environment_.clock->requestFrames(this, false);
}

QRegion ResultOverlayView::shapeRegion() const
{
    QRegion region;
    if (viewModel_->isPeeking())
        return region;
    const double padding = viewModel_->backgroundPadding();
    const double radius = viewModel_->cornerRadius();
    for (const ResultOverlayViewModel::Block& block : viewModel_->blocks()) {
        QPainterPath patch;
        patch.addRoundedRect(qt(block.rect).adjusted(-padding, -padding, padding, padding), radius, radius);
        region += QRegion(patch.toFillPolygon().toPolygon());
    }
    return region;
}

QColor ResultOverlayView::color(const RGBColor& rgb) const
{
    const QColor sampled = QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
    const std::optional<QColorSpace>& space = viewModel_->colorSpace();
    // The components are the capture's own; shown in sRGB when the capture's space is unknown.
    if (!space || !space->isValid() || *space == QColorSpace(QColorSpace::SRgb))
        return sampled;
    return space->transformationToColorSpace(QColorSpace::SRgb).map(sampled);
}

void ResultOverlayView::paintBlock(QPainter& painter, const ResultOverlayViewModel::Block& block, BlockState& state,
                                   double now, double t) const
{
    const double padding = viewModel_->backgroundPadding();
    const double radius = viewModel_->cornerRadius();
    const QRectF rect = qt(block.rect);
    const QRectF frame = rect.adjusted(-padding, -padding, padding, padding);
    QPainterPath patch;
    patch.addRoundedRect(frame, radius, radius);
    painter.fillPath(patch, color(block.background));

    if (!block.text) {
        // The placeholder: the paragraph's colour washed with the tint, and a band sweeping across.
        const QColor tint = KorvaneTheme::accentLight();
        painter.save();
        painter.setClipPath(patch, Qt::IntersectClip);
        painter.fillPath(patch, KorvaneTheme::withOpacity(tint, 0.07));
        const double band = shimmerBand(frame.width());
        const double x = frame.left() + shimmerOffset(frame.width(), t, environment_.reducesMotion());
        QLinearGradient sweep(x, 0, x + band, 0);
        sweep.setColorAt(0, KorvaneTheme::withOpacity(tint, 0));
        sweep.setColorAt(0.5, KorvaneTheme::withOpacity(tint, 0.28));
        sweep.setColorAt(1, KorvaneTheme::withOpacity(tint, 0));
        painter.fillRect(QRectF(x, frame.top(), band, frame.height()), sweep);
        painter.restore();
        return;
    }

    if (!state.layout || state.text != *block.text || state.fontSize != block.fontSize
        || state.alignment != block.alignment || state.frame != rect.size()) {
        state.text = *block.text;
        state.fontSize = block.fontSize;
        state.alignment = block.alignment;
        state.frame = rect.size();
        state.layout = std::make_shared<TextBlockLayout>(
            state.text, fontFromPoints(block.fontSize), rect.size(),
            block.alignment == TextAlignmentHint::center ? TextBlockLayout::Alignment::center
                                                         : TextBlockLayout::Alignment::leading);
        state.picture = QImage();
    }
    const QColor foreground = color(block.foreground);
    const double progress = std::clamp(state.reveal.value(now), 0.0, 1.0);
    if (progress >= 1) {
        painter.setPen(foreground);
        state.layout->draw(painter, rect.topLeft());
        return;
    }
    if (progress <= 0)
        return;
    // Revealing: the text drawn once, blurred less and less, rising 3 pt into place.
    const double scale = painter.device()->devicePixelRatioF();
    const double margin = revealBlur * 2;
    if (state.picture.isNull() || state.pictureColor != foreground || state.pictureScale != scale) {
        const QSizeF size = rect.size() + QSizeF(2 * margin, 2 * margin);
        state.picture = QImage((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        state.picture.fill(Qt::transparent);
        QPainter p(&state.picture);
        p.scale(scale, scale);
        p.setPen(foreground);
        state.layout->draw(p, QPointF(margin, margin));
        state.pictureColor = foreground;
        state.pictureScale = scale;
    }
    QImage blurred = state.picture;
    blurImage(blurred, revealBlur * (1 - progress) * scale);
    blurred.setDevicePixelRatio(scale);
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setOpacity(painter.opacity() * progress);
    painter.drawImage(rect.topLeft() - QPointF(margin, margin) + QPointF(0, revealDrop * (1 - progress)), blurred);
    painter.restore();
}

void ResultOverlayView::paintEvent(QPaintEvent*)
{
    const double now = environment_.clock->now();
    const double t = environment_.clock->referenceTime();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const double opacity = layerOpacity_.value(now);
    if (opacity <= 0)
        return;
    painter.setOpacity(opacity);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const ResultOverlayViewModel::Block& block : viewModel_->blocks())
        if (const auto state = states_.value(block.id))
            paintBlock(painter, block, *state, now, t);
}

} // namespace korvane
