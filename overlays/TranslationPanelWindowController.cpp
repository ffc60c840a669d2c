/*
 * Opens, resizes and closes the window that shows a translation run beside the selection. Opening
 * measures the content with a throwaway view, asks the model for a frame of that height, converts
 * it to Qt's coordinates and fades the panel in there. While the panel is open, model changes
 * queue a relayout, which measures again and sets the window gliding to the new frame, one step
 * per frame callback. Closing cuts the model's connections before the window fades out.
 */
#include "overlays/TranslationPanelWindowController.h"

#include "capture/TranslationPanelViewModel.h"
#include "overlays/OverlayPanel.h"
#include "overlays/TranslationPanelView.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvane {

namespace {

constexpr double fadeInDuration = 0.18;
constexpr double fadeOutDuration = 0.16;

// The window system's own resize animation: 0.2 s for every 150 pt the frame changes by, at least 0.2 s.
Animation resizeAnimation(const QRectF& from, const QRectF& to)
{
    // The edge that moves furthest sets the time: a bottom edge dropping 300 pt gives 0.2 * 2 =
    // 0.4 s, while 90 pt stays at the 0.2 s minimum.
    const double change = std::max({std::abs(from.left() - to.left()), std::abs(from.top() - to.top()),
                                    std::abs(from.right() - to.right()), std::abs(from.bottom() - to.bottom())});
    return Animation::easeInOut(0.2 * std::max(1.0, change / 150));
}

} // namespace

TranslationPanelWindowController::TranslationPanelWindowController(std::shared_ptr<platform::Screens> screens,
                                                                   ViewEnvironment environment, QObject* parent)
    : QObject(parent),
      screens_(std::move(screens)),
      environment_(std::move(environment)),
      frames_(environment_.clock, this)
{
    frames_.onFrame([this] { onFrame(); });
}

TranslationPanelWindowController::~TranslationPanelWindowController()
{
    // Deleted at once, without the fade that hide() gives; the pointer is null if the panel is
    // already gone.
    delete panel_.data();
}

double TranslationPanelWindowController::measure(const std::shared_ptr<TranslationPanelViewModel>& viewModel,
                                                 const ViewEnvironment& environment)
{
    const TranslationPanelView measuring(viewModel, environment, /*measuring=*/true);
    return measuring.fittingHeight();
}

std::optional<QRectF> TranslationPanelWindowController::qtFrame(const Rect& frame) const
{
    // Reads viewModel_, so it must be set before this is called: show() assigns it first, and
    // relayout() returns early unless its model is the current one.
    const std::optional<platform::Display> display = screens_->display(viewModel_->selection().screen.displayID);
    if (!display || !display->screen)
        return std::nullopt;
    return platform::qtRectFromLocal(*display, Geometry::displayLocalRect(frame, display->frame));
}

void TranslationPanelWindowController::show(std::shared_ptr<TranslationPanelViewModel> viewModel)
{
    hide();
    viewModel_ = std::move(viewModel);
    const Rect frame = viewModel_->panelFrame(measure(viewModel_, environment_));
    const std::optional<QRectF> geometry = qtFrame(frame);
    // The display went away meanwhile; the run ends with the display change.
    if (!geometry)
        return;
    // Unlike the result overlay, this panel takes the mouse: its buttons and its text are used.
    auto* panel = new OverlayPanel(*geometry, OverlayPanel::floatingPanelLevel, environment_);
    auto* view = new TranslationPanelView(viewModel_, environment_, /*measuring=*/false, !panel->isComposited());
    panel->setContent(view);
    if (!panel->isComposited()) {
        panel->setShape(view->shapeRegion());
        connect(view, &TranslationPanelView::shapeChanged, panel,
                [panel, view] { panel->setShape(view->shapeRegion()); });
    }
    // Starts afresh, so that a new panel does not glide in from the place of the one before.
    frame_ = PresentedRect();
    frame_.update(geometry, Animation::linear(0), Animation::linear(0), environment_.clock->now(), false);
    panel->fadeIn(fadeInDuration);
    panel_ = panel;
    placedFrame_ = frame;
    track();
    Q_EMIT placedFrameChanged();
}

void TranslationPanelWindowController::hide()
{
    for (const QMetaObject::Connection& connection : std::as_const(tracking_))
        disconnect(connection);
    tracking_.clear();
    relayoutPending_ = false;
    frames_.requestFrames(false);
    // A relayout already queued can still arrive after this; relayout() turns it away by its panel
    // and model checks.
    viewModel_ = nullptr;
    // The close button that asked for this may still be in its handler.
    if (OverlayPanel* panel = std::exchange(panel_, nullptr).data())
        panel->fadeOutAndRelease(fadeOutDuration);
    // Signals only if a frame had been placed, so hiding a closed panel is silent.
    if (std::exchange(placedFrame_, std::nullopt))
        Q_EMIT placedFrameChanged();
}

void TranslationPanelWindowController::track()
{
    // Only these two change the panel's height; the copy badge and the arrow do not.
    const auto changed = [this, model = std::weak_ptr(viewModel_)] {
        if (relayoutPending_)
            return;
        relayoutPending_ = true;
        // After the change has been applied; later changes before then are covered by the same relayout.
        QMetaObject::invokeMethod(
            this,
            [self = QPointer(this), model = model.lock()] {
                if (self)
                    self->relayout(model);
            },
            Qt::QueuedConnection);
    };
    tracking_.append(connect(viewModel_.get(), &TranslationPanelViewModel::contentChanged, this, changed));
    tracking_.append(connect(viewModel_.get(), &TranslationPanelViewModel::messageActionChanged, this, changed));
}

void TranslationPanelWindowController::relayout(const std::shared_ptr<TranslationPanelViewModel>& model)
{
    // Checked before the flag is cleared: a late call for an earlier model must not clear the mark
    // of a relayout queued for the current one.
    if (!panel_ || !model || model != viewModel_)
        return;
    relayoutPending_ = false;
    const Rect frame = model->panelFrame(measure(model, environment_));
    const std::optional<QRectF> geometry = qtFrame(frame);
    if (!geometry)
        return;
    const double now = environment_.clock->now();
    // Starts from the rectangle shown at this moment, so a change in mid-glide carries on from
    // there without a jump.
    frame_.update(geometry, resizeAnimation(frame_.rect(now), *geometry), Animation::linear(0), now, true);
    // Requested before onFrame(), which can then switch frames off again if nothing is left to
    // animate.
    frames_.requestFrames(true);
    onFrame();
    Q_EMIT relaidOut();
    if (std::exchange(placedFrame_, frame) != frame)
        Q_EMIT placedFrameChanged();
}

void TranslationPanelWindowController::onFrame()
{
    if (!panel_) {
        frames_.requestFrames(false);
        return;
    }
    const double now = environment_.clock->now();
    // Rounds outwards to whole pixels: a span from 10.4 to 110.6 becomes 10 to 111.
    const QRect geometry = frame_.rect(now).toAlignedRect();
    if (panel_->frame() != geometry)
        panel_->setFrame(geometry);
    if (!frame_.isAnimating(now))
        frames_.requestFrames(false);
}

} // namespace korvane
