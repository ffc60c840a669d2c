/*
 * Drives one panel towards the placement its model asks for, while transitions take time and the
 * model keeps changing. Model changes and display changes both end in scheduleApply(), which lets
 * a single coroutine loop run apply() and hide or show the panel one step per pass. Beside it run
 * short tasks on the shared clock: a delayed close after the pointer leaves, a poll of the pointer
 * while the history is open, and a delayed rebuild after a display change. Every task holds the
 * controller weakly and must check it again after each wait, because the controller can go while
 * they sleep.
 */
#include "overlays/StatusPanelWindowController.h"

#include "overlays/OverlayPanel.h"

#include <QPointer>

#include <algorithm>

namespace korvane {

using StatusPanelLayout::Content;
using StatusPanelLayout::Form;
using StatusPanelLayout::Placement;

StatusPanelWindowController::StatusPanelWindowController(std::shared_ptr<StatusPanelViewModel> viewModel,
                                                         std::shared_ptr<platform::Screens> screens,
                                                         std::shared_ptr<platform::Clock> clock,
                                                         std::shared_ptr<platform::Translator> translator,
                                                         ViewEnvironment environment, const PanelFactory& makePanel,
                                                         QObject* parent)
    : QObject(parent),
      viewModel_(std::move(viewModel)),
      screens_(std::move(screens)),
      clock_(std::move(clock)),
      probe_(std::make_shared<StatusPanelPointerProbe>())
{
    StatusPanelViews views;
    views.expanded = [model = viewModel_, probe = probe_, translator = std::move(translator), environment] {
        return new StatusPanelExpandedView(model, probe, translator, environment);
    };
    views.compactLeading = [model = viewModel_, environment] {
        return new StatusPanelCompactLeadingView(model, environment);
    };
    views.compactTrailing = [model = viewModel_, environment = std::move(environment)] {
        return new StatusPanelCompactTrailingView(model, environment);
    };
    // This closure and the closed one hold the model weakly; once the model is gone, the panel no
    // longer stands alone and closing it changes nothing.
    views.standsAlone = [model = std::weak_ptr(viewModel_)] {
        const auto m = model.lock();
        return m && m->content() == Content::history;
    };
    views.closed = [model = std::weak_ptr(viewModel_)] {
        if (const auto m = model.lock(); m && m->content() == Content::history)
            m->close();
    };
    panel_ = makePanel ? makePanel(std::move(views))
                       : makeFloatingStatusPanel(std::move(views), OverlayPanel::statusPanelLevel);

    viewModel_->setOnChange([self = QPointer(this)] {
        if (self)
            self->scheduleApply();
    });
    connect(panel_.get(), &StatusPanel::hoverChanged, this, &StatusPanelWindowController::hoverChanged);
    // The flag as it is now, as a subscriber to its changes would first hear it.
    hoverChanged(panel_->isHovering());
    connect(screens_.get(), &platform::Screens::displayConfigurationChanged, this,
            &StatusPanelWindowController::displaysChanged);
}

StatusPanelWindowController::~StatusPanelWindowController()
{
    // A transition the panel ends as it goes resumes the loop; it must find the controller gone,
    // not half taken apart.
    *alive_ = false;
    // The model is shared and can outlive the controller, so its callback is taken out here.
    viewModel_->setOnChange({});
    // Nothing of this controller may wake once it is gone.
    hoverCloseTask_.cancel();
    pointerWatch_.cancel();
    for (const platform::TaskHandle& task : resetTasks_)
        task.cancel();
}

void StatusPanelWindowController::start()
{
    // applied_ starts as hidden, so if the model wants nothing shown the first pass settles
    // without touching the panel.
    scheduleApply();
}

void StatusPanelWindowController::showStatus(StatusPanelStatus status, std::optional<std::uint32_t> displayID)
{
    // Only the model changes here; the panel follows through the callback set in the constructor.
    viewModel_->show(std::move(status), displayID);
}

void StatusPanelWindowController::clearStatus()
{
    viewModel_->clearStatus();
}

void StatusPanelWindowController::scheduleApply()
{
    // Done before the early return, so a history that opens while the loop is busy still gets its
    // pointer watch.
    startPointerWatch();
    if (applying_) {
        changedDuringPass_ = true;
        return;
    }
    // Set before the task is spawned, so a second call arriving before the coroutine starts only
    // leaves a flag and cannot start a second loop.
    applying_ = true;
    platform::spawnOnMain([self = QPointer(this)](std::stop_token) -> QCoro::Task<void> {
        if (self)
            co_await self->apply();
    });
}

// Moving an expanded panel from display 1 to display 2 takes three passes: the first hides it, the
// second expands it on display 2, and the third finds wanted and applied equal and settles.
QCoro::Task<void> StatusPanelWindowController::apply()
{
    // The coroutine keeps its own share of the flag, since members cannot be read once the
    // controller is destroyed during a wait.
    const std::shared_ptr<bool> alive = alive_;
    bool settled = false;
    // The limit ends the loop when the wanted placement cannot be reached: if screens_ returns no
    // display for the wanted id, each pass hides the panel and the next still finds a difference.
    for (int pass = 0; pass < maxPasses && !settled; ++pass) {
        // Each pass reads the model afresh, so what changed before this point is taken up here.
        changedDuringPass_ = false;
        // The request is taken before the wait, so a display change that arrives while the panel
        // hides sets it again and gets its own pass.
        if (std::exchange(needsReset_, false)) {
            co_await hideStep();
        } else {
            const ScreenInfo info = screenInfo();
            const Placement wanted = viewModel_->placement(info.displays, info.statusPanelDisplay, info.mainDisplay);
            if (wanted == applied_) {
                settled = true;
                continue;
            }
            const bool sameFormElsewhere = wanted.form == applied_.form;
            // Shrunk under the pointer, the panel would jump; hidden first, it comes back compact.
            const bool shrinksUnderPointer =
                applied_.form == Form::expanded && wanted.form == Form::compact && panel_->isHovering();
            const bool nothingWanted = wanted.form == Form::hidden || !wanted.displayID;
            const std::optional<platform::Display> target =
                nothingWanted ? std::nullopt : screens_->display(*wanted.displayID);
            if (sameFormElsewhere || shrinksUnderPointer || !target)
                co_await hideStep();
            else
                co_await showStep(wanted, *target);
        }
        if (!*alive)
            co_return;
    }
    // Cleared before scheduleApply(), which would otherwise only set the flag and return. A
    // settled pass has no wait after reading the model, so it needs no rerun.
    applying_ = false;
    // A change made during the last pass found this loop running and was never read: go again.
    if (!settled && changedDuringPass_)
        scheduleApply();
}

QCoro::Task<void> StatusPanelWindowController::hideStep()
{
    const std::shared_ptr<bool> alive = alive_;
    co_await panel_->hide();
    if (!*alive)
        co_return;
    // The window closes only after the hide transition has finished, and applied_ changes last, so
    // it names a completed step and never one still under way.
    panel_->closeWindow();
    applied_ = Placement::hidden();
}

QCoro::Task<void> StatusPanelWindowController::showStep(Placement placement, platform::Display display)
{
    const std::shared_ptr<bool> alive = alive_;
    // Any form but compact expands; a hidden form does not get here, because apply() gives it no
    // target display.
    if (placement.form == Form::compact)
        co_await panel_->compact(std::move(display));
    else
        co_await panel_->expand(std::move(display));
    if (!*alive)
        co_return;
    applied_ = placement;
}

StatusPanelWindowController::ScreenInfo StatusPanelWindowController::screenInfo() const
{
    ScreenInfo info;
    const std::vector<platform::Display> displays = screens_->displays();
    for (const platform::Display& display : displays) {
        info.displays.push_back(display.id);
        if (!info.statusPanelDisplay && panel_->hasCameraCutout(display))
            info.statusPanelDisplay = display.id;
    }
    // The primary display comes first.
    if (!displays.empty())
        info.mainDisplay = displays.front().id;
    return info;
}

void StatusPanelWindowController::hoverChanged(bool hovering)
{
    // Each hover change drops the pending close. Leaving at 0 ms and returning at 300 ms therefore
    // cancels the close due at 500 ms.
    hoverCloseTask_.cancel();
    if (viewModel_->pointerHover(hovering, applied_.displayID)) {
        hoverCloseTask_ =
            platform::spawnOnMain([self = QPointer(this), clock = clock_](std::stop_token token) -> QCoro::Task<void> {
                co_await clock->sleep(hoverCloseDelay, token);
                if (token.stop_requested() || !self)
                    co_return;
                StatusPanelViewModel& model = *self->viewModel_;
                // An unknown pointer position counts as outside here, so a history whose view is
                // not on screen can still close.
                if (self->pointerInsidePanel() != true && !model.isHovering() && model.content() == Content::history
                    && model.closesWhenPointerLeaves())
                    model.close();
            });
    }
    startPointerWatch();
}

bool StatusPanelWindowController::watchesPointer() const
{
    return viewModel_->content() == Content::history && viewModel_->closesWhenPointerLeaves();
}

void StatusPanelWindowController::startPointerWatch()
{
    // One watch at a time. It ends by itself when watchesPointer() turns false and clears the
    // flag; a history closed and reopened within one poll interval is simply carried on by the
    // same watch.
    if (pointerWatching_ || !watchesPointer())
        return;
    pointerWatching_ = true;
    pointerWatch_ =
        platform::spawnOnMain([self = QPointer(this), clock = clock_](std::stop_token token) -> QCoro::Task<void> {
            while (!token.stop_requested() && self && self->watchesPointer()) {
                // While the loop moves the panel, where the pointer is says nothing about it.
                if (!self->applying_) {
                    // An unknown position is not reported, so the model does not take it for the
                    // pointer leaving.
                    if (const std::optional<bool> inside = self->pointerInsidePanel())
                        self->viewModel_->pointerMoved(*inside, clock->now());
                }
                co_await clock->sleep(pointerPollInterval, token);
            }
            if (self)
                self->pointerWatching_ = false;
        });
}

void StatusPanelWindowController::displaysChanged()
{
    // Not coalesced: each change rebuilds the panel once the displays have settled.
    resetTasks_.push_back(
        platform::spawnOnMain([self = QPointer(this), clock = clock_](std::stop_token token) -> QCoro::Task<void> {
            co_await clock->sleep(displayChangeDelay, token);
            if (!self)
                co_return;
            // Without this flag an unchanged placement would equal applied_ and the loop would
            // settle without rebuilding. Changes at 0 and 100 ms ask for rebuilds at 300 and 400
            // ms.
            self->needsReset_ = true;
            self->scheduleApply();
        }));
}

std::optional<bool> StatusPanelWindowController::pointerInsidePanel() const
{
    QWidget* view = probe_->view;
    if (!view || !view->window() || !view->window()->isVisible())
        return std::nullopt;
    const std::vector<platform::Display> displays = screens_->displays();
    const QScreen* screen = view->screen();
    // The view's screen is matched to a display because the conversion from Qt's coordinates needs
    // that display and its frame.
    const auto display =
        std::ranges::find_if(displays, [screen](const platform::Display& d) { return d.screen == screen; });
    if (display == displays.end())
        return std::nullopt;
    const Point local = platform::localPointFromQt(*display, view->mapToGlobal(QPointF(0, 0)));
    const Rect panel =
        Geometry::globalRect(Rect(local, Size{double(view->width()), double(view->height())}), display->frame);
    if (panel.width() < 1 || panel.height() < 1)
        return std::nullopt;
    std::vector<Rect> frames;
    frames.reserve(displays.size());
    for (const platform::Display& d : displays)
        frames.push_back(d.frame);
    return hoverZoneContains(panel, frames, screens_->pointerLocation());
}

bool StatusPanelWindowController::hoverZoneContains(const Rect& panel, std::span<const Rect> displayFrames,
                                                    Point pointer)
{
    // Global y grows upwards. In a display frame of 1440 by 1000 at the origin, a panel spanning x
    // 500 to 860 and y 700 to 900 reaches up to 1000, and its zone spans x 484 to 876 and y 690 to
    // 1000.
    Rect reach = panel.standardized();
    // Up to the top of its display, so the strip above a floating panel belongs to it.
    for (const Rect& frame : displayFrames) {
        // Only the first overlapping frame counts; when none overlaps, the zone is built from the
        // panel alone.
        if (frame.intersects(reach)) {
            reach = Rect(reach.minX(), reach.minY(), reach.width(), frame.maxY() - reach.minY());
            break;
        }
    }
    const Rect zone(reach.minX() - 16, reach.minY() - 10, reach.width() + 32, reach.height() + 10);
    // The pointer's own rule: the left and top edges in, the right and bottom edges out.
    const bool inside =
        pointer.x >= zone.minX() && pointer.x < zone.maxX() && pointer.y > zone.minY() && pointer.y <= zone.maxY();
    if (inside)
        return true;
    // At or above the zone's top both side edges count and there is no upper limit. In the example
    // above, (876, 1000) is inside while (876, 800) is outside.
    return pointer.y >= zone.maxY() && zone.minX() <= pointer.x && pointer.x <= zone.maxX();
}

} // namespace korvane
