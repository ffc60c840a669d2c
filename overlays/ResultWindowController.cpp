/*
 * Puts a run's result on screen in a panel sized to the display the run was made on, and takes it
 * away again. Showing first retires the previous panel, then looks up the display, builds the view
 * and fades it in. Where the panel isn't composited, its window shape follows the view's patches.
 */
#include "overlays/ResultWindowController.h"

#include "capture/ResultOverlayViewModel.h"
#include "overlays/OverlayPanel.h"
#include "overlays/ResultOverlayView.h"

#include <utility>

namespace korvane {

namespace {

constexpr double fadeInDuration = 0.18;
constexpr double fadeOutDuration = 0.16;

} // namespace

ResultWindowController::ResultWindowController(std::shared_ptr<platform::Screens> screens, ViewEnvironment environment,
                                               QObject* parent)
    : QObject(parent),
      screens_(std::move(screens)),
      environment_(std::move(environment))
{}

ResultWindowController::~ResultWindowController()
{
    // Deletes without a fade; a panel that hide() let go is no longer held here.
    delete panel_.data();
}

void ResultWindowController::show(std::shared_ptr<ResultOverlayViewModel> viewModel)
{
    // Runs before the display check, so the old result goes even when no new one can be shown.
    hide();
    const ScreenDescriptor& screen = viewModel->screen();
    const std::optional<platform::Display> display = screens_->display(screen.displayID);
    // The display went away meanwhile; the run ends with the display change.
    if (!display || !display->screen)
        return;
    const Rect& frame = display->frame;
    auto* panel = new OverlayPanel(platform::qtRectFromLocal(*display, Rect(0, 0, frame.width(), frame.height())),
                                   OverlayPanel::resultLevel, environment_);
    panel->setIgnoresMouseEvents(true);
    auto* view = new ResultOverlayView(std::move(viewModel), environment_, !panel->isComposited());
    panel->setContent(view);
    if (!panel->isComposited()) {
        // The connection reports later changes only, so the first shape is set by hand.
        panel->setShape(view->shapeRegion());
        connect(view, &ResultOverlayView::shapeChanged, panel, [panel, view] { panel->setShape(view->shapeRegion()); });
    }
    panel->fadeIn(fadeInDuration);
    panel_ = panel;
}

void ResultWindowController::hide()
{
    // Emptying panel_ first makes a second hide() do nothing and lets show() store a new panel.
    if (OverlayPanel* panel = std::exchange(panel_, nullptr).data())
        panel->fadeOutAndRelease(fadeOutDuration);
}

} // namespace korvane
