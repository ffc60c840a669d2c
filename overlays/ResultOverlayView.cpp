#include "overlays/ResultOverlayView.h"

#include "overlays/OverlayPanel.h"

#include "theme/KorvaneTheme.h"
#include "theme/Shadows.h"
#include "reading/TextLayout.h"

#include <QColorTransform>
#include <QLinearGradient>
#include <QPainter>
#include <QPaintEvent>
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

// The placeholder of a paragraph still being translated: the paragraph's colour washed with the
// tint, and a band sweeping across it every 1.2 s.
void paintShimmer(QPainter& painter, const QRectF& frame, double radius, const QColor& tint, double t,
                  bool reduceMotion)
{
    QPainterPath shape;
    shape.addRoundedRect(frame, radius, radius);
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.fillPath(shape, KorvaneTheme::withOpacity(tint, 0.07));
    const double band = ResultOverlayView::shimmerBand(frame.width());
    const double x = frame.left() + ResultOverlayView::shimmerOffset(frame.width(), t, reduceMotion);
    QLinearGradient sweep(x, 0, x + band, 0);
    sweep.setColorAt(0, KorvaneTheme::withOpacity(tint, 0));
    sweep.setColorAt(0.5, KorvaneTheme::withOpacity(tint, 0.28));
    sweep.setColorAt(1, KorvaneTheme::withOpacity(tint, 0));
    painter.fillRect(QRectF(x, frame.top(), band, frame.height()), sweep);
    painter.restore();
}

// The pixels of a patch where the window cannot be translucent: the window is shaped to them and
// each is filled whole, so no edge pixel is left half painted over the window's black.
QRegion patchRegion(const QRectF& frame, double radius)
{
    QPainterPath patch;
    patch.addRoundedRect(frame, radius, radius);
    return QRegion(patch.toFillPolygon().toPolygon());
}

} // namespace

// One paragraph: a rounded patch in its own background colour, a little wider than the paragraph
// where its background is clear, under the placeholder or the text. It lives, and keeps whether its
// text was revealed, while a block with its id stays in the list.
struct ResultOverlayView::BlockView
{
    ResultOverlayViewModel::Block block;
    Rect patch; // the model's patch rectangle for `block`
    std::optional<QColorSpace> colorSpace;
    double radius = 3;
    bool revealed = false;

    AnimatedValue reveal; // 0 … 1 once `revealed`
    // The text as last laid out, and drawn once for the blur of its reveal.
    QString laidOutText;
    double laidOutFontSize = 0;
    TextAlignmentHint laidOutAlignment = TextAlignmentHint::leading;
    bool laidOutBold = false;
    QSizeF laidOutFrame;
    std::shared_ptr<TextBlockLayout> layout;
    QImage picture;
    QColor pictureColor;
    double pictureScale = 0;
    // The picture blurred at each level the reveal has passed through: each is blurred once, not on
    // every frame. Dropped, with the picture, once the text is fully shown.
    QHash<int, QImage> blurred;

    // The pixels the paragraph may paint: its patch, with a pixel to spare for the patch's soft edge.
    QRect area() const { return qt(patch).adjusted(-1, -1, 1, 1).toAlignedRect(); }

    // The components are the capture's own; shown in sRGB when the capture's space is unknown.
    QColor color(const RGBColor& rgb) const
    {
        const QColor sampled = QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
        if (!colorSpace || !colorSpace->isValid() || *colorSpace == QColorSpace(QColorSpace::SRgb))
            return sampled;
        return colorSpace->transformationToColorSpace(QColorSpace::SRgb).map(sampled);
    }

    // The patch, with the placeholder over it while there is no text. `opaque`: the window shows
    // only the patches' regions, without alpha; the patch fills its region exactly.
    void paintPatch(QPainter& painter, double t, bool reduceMotion, bool opaque) const
    {
        const QRectF frame = qt(patch);
        if (opaque) {
            for (const QRect& pixels : patchRegion(frame, radius))
                painter.fillRect(pixels, color(block.background));
        } else {
            QPainterPath shape;
            shape.addRoundedRect(frame, radius, radius);
            painter.fillPath(shape, color(block.background));
        }
        if (!block.text)
            paintShimmer(painter, frame, radius, KorvaneTheme::accentLight(), t, reduceMotion);
    }

    void paintText(QPainter& painter, double now)
    {
        if (!block.text)
            return;
        const QRectF rect = qt(block.rect);
        if (!layout || laidOutText != *block.text || laidOutFontSize != block.fontSize
            || laidOutAlignment != block.alignment || laidOutBold != block.bold || laidOutFrame != rect.size()) {
            laidOutText = *block.text;
            laidOutFontSize = block.fontSize;
            laidOutAlignment = block.alignment;
            laidOutBold = block.bold;
            laidOutFrame = rect.size();
            layout = textLayout(block);
            picture = QImage();
            blurred.clear();
        }
        const QColor foreground = color(block.foreground);
        const double progress = std::clamp(reveal.value(now), 0.0, 1.0);
        if (progress >= 1) {
            picture = QImage();
            blurred.clear();
            painter.setPen(foreground);
            layout->draw(painter, rect.topLeft());
            return;
        }
        if (progress <= 0)
            return;
        // Revealing: the text drawn once, blurred less and less, rising 3 pt into place.
        const double scale = painter.device()->devicePixelRatioF();
        const double margin = revealBlur * 2;
        if (picture.isNull() || pictureColor != foreground || pictureScale != scale) {
            const QSizeF size = rect.size() + QSizeF(2 * margin, 2 * margin);
            picture = QImage((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            QPainter p(&picture);
            p.scale(scale, scale);
            p.setPen(foreground);
            layout->draw(p, QPointF(margin, margin));
            pictureColor = foreground;
            pictureScale = scale;
            blurred.clear();
        }
        const double blur = revealBlur * (1 - progress) * scale;
        const int level = blurLevel(blur);
        auto found = blurred.constFind(level);
        if (found == blurred.constEnd()) {
            QImage image = picture;
            blurImage(image, blur);
            image.setDevicePixelRatio(scale);
            found = blurred.insert(level, image);
        }
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
        painter.setOpacity(painter.opacity() * progress);
        painter.drawImage(rect.topLeft() - QPointF(margin, margin) + QPointF(0, revealDrop * (1 - progress)), *found);
        painter.restore();
    }
};

ResultOverlayView::ResultOverlayView(std::shared_ptr<ResultOverlayViewModel> viewModel, ViewEnvironment environment,
                                     bool opaque, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      environment_(std::move(environment)),
      frames_(environment_.clock, this),
      opaque_(opaque)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(viewModel_.get(), &ResultOverlayViewModel::changed, this, [this] { follow(true); });
    frames_.onFrame([this] { onFrame(); });
    connect(environment_.motion.get(), &platform::MotionPreference::reducesMotionChanged, this, [this] {
        update();
        frames_.requestFrames(needsFrames(environment_.clock->now()));
    });
    follow(false);
}

ResultOverlayView::~ResultOverlayView() = default;

double ResultOverlayView::revealDelay(int id)
{
    return std::min(0.06 * id, 0.36);
}

std::shared_ptr<TextBlockLayout> ResultOverlayView::textLayout(const ResultOverlayViewModel::Block& block)
{
    return std::make_shared<TextBlockLayout>(
        block.text.value_or(QString()), fontFromPoints(block.fontSize, block.bold ? QFont::Bold : QFont::Normal),
        qt(block.rect).size(),
        block.alignment == TextAlignmentHint::center ? TextBlockLayout::Alignment::center
                                                     : TextBlockLayout::Alignment::leading);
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
    QHash<int, std::shared_ptr<BlockView>> kept;
    for (const ResultOverlayViewModel::Block& block : viewModel_->blocks()) {
        std::shared_ptr<BlockView> view = blockViews_.value(block.id);
        if (!view) {
            view = std::make_shared<BlockView>();
            view->colorSpace = viewModel_->colorSpace();
            view->radius = viewModel_->cornerRadius();
        }
        view->block = block;
        view->patch = viewModel_->patchRect(block);
        if (block.text && !view->revealed) {
            // The text appears: it fades in, sharpens and settles after its paragraph's delay.
            view->revealed = true;
            revealing_ = true;
            if (reduce || !animated)
                view->reveal.set(1);
            else
                view->reveal.animate(1, Animation::easeOut(revealDuration).delayed(revealDelay(block.id)), now);
        }
        kept.insert(block.id, view);
    }
    blockViews_ = std::move(kept);
    lastFrame_ = now;
    update();
    if (opaque_ || peekChanged)
        Q_EMIT shapeChanged();
    frames_.requestFrames(needsFrames(now));
}

void ResultOverlayView::noteTextShownIfDone(double now, double opacity)
{
    if (!revealing_ || opacity < 1)
        return;
    for (const auto& view : std::as_const(blockViews_))
        if (view->revealed && view->reveal.isAnimating(now))
            return;
    revealing_ = false;
    // Told after this paint: the model may end the run from its handler, and this view with it.
    QMetaObject::invokeMethod(this, [this] { viewModel_->noteTextShown(); }, Qt::QueuedConnection);
}

bool ResultOverlayView::needsFrames(double now) const
{
    if (layerOpacity_.isAnimating(now))
        return true;
    for (const auto& view : blockViews_)
        if (view->reveal.isAnimating(now))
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
    // Only what moved since the last frame is painted again: a paragraph appearing (until the frame
    // that shows it whole) or shimmering. The rest of the display stays as it was painted.
    const double since = std::min(lastFrame_, now);
    lastFrame_ = now;
    if (layerOpacity_.isAnimating(since)) {
        update();
    } else {
        const bool shimmers = !environment_.reducesMotion();
        QRegion moved;
        for (const auto& view : std::as_const(blockViews_))
            if (view->reveal.isAnimating(since) || (shimmers && !view->block.text))
                moved += view->area();
        update(moved);
    }
    if (!needsFrames(now))
        frames_.requestFrames(false);
}

QRegion ResultOverlayView::shapeRegion() const
{
    QRegion region;
    if (viewModel_->isPeeking())
        return region;
    const double radius = viewModel_->cornerRadius();
    for (const ResultOverlayViewModel::Block& block : viewModel_->blocks())
        region += patchRegion(qt(viewModel_->patchRect(block)), radius);
    return region;
}

void ResultOverlayView::paintEvent(QPaintEvent* event)
{
    const double now = environment_.clock->now();
    const double t = environment_.clock->referenceTime();
    const bool reduce = environment_.reducesMotion();
    QPainter painter(this);
    if (!OverlayPanel::isOnSurface(this)) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    const double opacity = layerOpacity_.value(now);
    if (opacity <= 0)
        return;
    painter.setOpacity(opacity);
    painter.setRenderHint(QPainter::Antialiasing);
    // Every patch before any text: a patch reaches up to 2 pt past its paragraph, and a paragraph grown
    // down to the next one would otherwise lose the foot of its last line under that one's patch.
    QList<std::shared_ptr<BlockView>> views;
    for (const ResultOverlayViewModel::Block& block : viewModel_->blocks())
        if (const auto view = blockViews_.value(block.id); view && event->region().intersects(view->area()))
            views.append(view);
    for (const auto& view : std::as_const(views))
        view->paintPatch(painter, t, reduce, opaque_);
    for (const auto& view : std::as_const(views))
        view->paintText(painter, now);
    // The texts count as shown once a paint has drawn them all sharp and whole, not when their
    // animation's time is up: a busy thread may paint that frame later, or not at all while peeking.
    noteTextShownIfDone(now, opacity);
}

} // namespace korvane
