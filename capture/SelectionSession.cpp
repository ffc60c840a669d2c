/*
 * Carries a selection from frozen screen to chosen region. listWindows() and freeze() fill
 * windows_ and frozenImages_, and present() copies both into one model per display, so they have
 * to be filled before it. A model reports back through the handlers, while reselectLast() and
 * frontWindowOrScreen() set a region themselves and return it to the caller. choose() then records
 * the region and its model, which canWiden() and widen() work on.
 */
#include "capture/SelectionSession.h"

#include "services/AnalyticsService.h"
#include "capture/ReleaseLater.h"
#include "capture/SelectionPresenting.h"
#include "capture/StatusPanelPresenting.h"
#include "capture/WindowListService.h"
#include "platform/Screens.h"
#include "platform/WindowLevels.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace korvane {

using namespace Qt::StringLiterals;

namespace {

// A coordinate as the window log writes it: the shortest text that reads back the same, with ".0"
// on whole numbers.
QString coordinateText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // 100 is written as 100.0 and 12.5 stays as it is; text with an exponent, infinities and NaN
    // get no suffix.
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += u".0"_s;
    return text;
}

QString rectText(const Rect& rect)
{
    // The four-argument arg() fills the markers in one pass, so inserted text is never taken for a
    // marker.
    return u"(%1, %2, %3, %4)"_s.arg(coordinateText(rect.origin.x), coordinateText(rect.origin.y),
                                     coordinateText(rect.size.width), coordinateText(rect.size.height));
}

double area(const Rect& rect)
{
    // A display the window does not touch has to count as zero in frontWindowOrScreen().
    return rect.isNull() ? 0 : rect.width() * rect.height();
}

} // namespace

// The logger reads the subsystem from services_, not from the moved-from parameter, so services_
// has to stay declared before logger_.
SelectionSession::SelectionSession(Services services, Handlers handlers)
    : services_(std::move(services)),
      handlers_(std::move(handlers)),
      // One log for the whole run, from the request to the result.
      logger_(services_.logSubsystem, u"CaptureCoordinator"_s)
{}

SelectionSession::~SelectionSession()
{
    // The freeze may still be waiting for its images; its coroutine reaches the session only
    // through a QPointer.
    if (freezeTask_)
        freezeTask_->cancel();
}

bool SelectionSession::offersWindowPicking() const
{
    // Only a list service that says so takes picking away; without one the run still offers it, and
    // the front-window request falls back to the display.
    return !services_.windowList || services_.windowList->canListWindows();
}

void SelectionSession::listWindows()
{
    // Replaces the earlier list. Without a service the list is empty, so the models get no frames
    // to hover or pick.
    windows_ = services_.windowList ? services_.windowList->windows() : QList<WindowInfo>{};
    const auto front = std::count_if(windows_.cbegin(), windows_.cend(),
                                     [](const WindowInfo& window) { return window.isFrontmostApp; });
    logger_.log("Windows on screen: %{public}ld, front app's: %{public}ld", {windows_.size(), front});
}

void SelectionSession::freeze(std::function<void()> then)
{
    freezeTask_ = platform::spawnOnMain(
        [self = QPointer(this), then = std::move(then)](std::stop_token token) -> QCoro::Task<void> {
            // The session is tested first, because the last test reads its handlers. The check
            // runs again after the await, since the session may be gone, the task stopped or the
            // run past selecting by then.
            const auto stillOn = [&] { return self && !token.stop_requested() && self->handlers_.isSelecting(); };
            if (!stillOn())
                co_return;
            // This copy keeps the capture service alive across the await even if the session is
            // destroyed meanwhile.
            const auto captureService = self->services_.captureService;
            auto images = co_await captureService->captureAllDisplays(token);
            if (!stillOn())
                co_return;
            // Cleared before the handler or `then` runs, so isFreezing() already reads false in
            // them.
            self->freezeTask_.reset();
            // Where the run's surfaces show the frozen screen instead of the screen itself (Wayland), a
            // selection without it would be drawn over nothing: the run ends here and says why.
            if (!images && !platform::placesWindows()) {
                self->handlers_.freezeFailed(images.error());
                co_return;
            }
            // Without images the selection goes on over the live screen, and the region is captured live.
            self->frozenImages_ = images ? std::move(*images) : DisplayImages{};
            // Nothing of the session is touched after this call. On a stop or a reported failure
            // it is not reached.
            then();
        });
}

void SelectionSession::forgetScreen()
{
    // Models already built keep their own image and frames. lastSelection_ and lastWindow_ also
    // stay, so the region can be chosen again later.
    if (freezeTask_) {
        freezeTask_->cancel();
        freezeTask_.reset();
    }
    frozenImages_.clear();
    windows_.clear();
}

QImage SelectionSession::frozenImage(std::uint32_t displayID) const
{
    // QImage is implicitly shared, so the returned copy costs little and outlives forgetScreen().
    const auto frozen = frozenImages_.find(displayID);
    return frozen != frozenImages_.end() ? frozen->second : QImage();
}

void SelectionSession::present(const AppSettings& settings)
{
    // The old models leave the list before the factory appends new ones, so models_ ends up with
    // this presentation's models alone. activeSelection_ is not touched here; it changes in
    // choose() and takeModels().
    releaseLater(std::exchange(models_, {}));
    isWindowMode_ = false;

    const bool dismissesOnClick = settings.dismissBehavior == DismissBehavior::clickOutsideOrEsc;
    const double dimOpacity = settings.dimOpacity;
    QList<Rect> windowFrames;
    for (const WindowInfo& window : std::as_const(windows_))
        windowFrames.push_back(window.frame);
    // The factory works from copies of the frames and images, so a change to the members while the
    // presenter runs does not reach it.
    const DisplayImages frozenImages = frozenImages_;
    // The presenter calls the factory only before present() returns.
    services_.selectionPresenter->present(
        [this, dismissesOnClick, dimOpacity, windowFrames, frozenImages](const ScreenDescriptor& screen) {
            return makeModel(screen, dismissesOnClick, dimOpacity, windowFrames, frozenImages);
        });
}

std::shared_ptr<SelectionViewModel> SelectionSession::makeModel(const ScreenDescriptor& screen, bool dismissesOnClick,
                                                                double dimOpacity, const QList<Rect>& windowFrames,
                                                                const DisplayImages& frozenImages)
{
    const auto image = frozenImages.find(screen.displayID);
    QList<Rect> framesOnScreen;
    // Keeps the order of the list, because the model takes the first frame under the pointer as
    // the frontmost. A window that straddles two displays goes to both models.
    for (const Rect& frame : windowFrames)
        if (frame.intersects(screen.frame))
            framesOnScreen.push_back(frame);

    // The presenter shares the model, which can therefore outlive the session; each callback
    // checks the pointer and does nothing once the session is gone.
    const QPointer self(this);
    auto model = std::make_shared<SelectionViewModel>(
        screen, image != frozenImages.end() ? image->second : QImage(), framesOnScreen, dimOpacity, dismissesOnClick,
        [self](SelectionOutcome outcome) {
            if (self)
                self->handlers_.choose(std::move(outcome));
        },
        [self] {
            if (self)
                self->handlers_.cancel();
        },
        [self](bool peeking) {
            if (self)
                self->handlers_.peek(peeking);
        },
        [self] {
            if (self)
                self->handlers_.expand();
        });
    // Appended in the order the presenter asks, so models_.first() is the first display presented,
    // the fallback in frontWindowOrScreen().
    models_.push_back(model);
    return model;
}

std::optional<SelectionResult> SelectionSession::reselectLast()
{
    if (!lastSelection_)
        return std::nullopt;
    const SelectionResult last = *lastSelection_;
    for (const auto& model : std::as_const(models_)) {
        if (model->screen() == last.screen) {
            model->setHole(last.rectInScreenPoints);
            // A window read before is read as a window again while it is where it was.
            const bool windowStays = lastWindow_ && std::ranges::any_of(windows_, [&](const WindowInfo& window) {
                                         return window.frame == *lastWindow_;
                                     });
            // choose() takes the window from here. If it stood at x 100 and now stands at x 120,
            // the old region is still set, but as a plain region with no covered parts.
            model->setPickedWindow(windowStays ? lastWindow_ : std::nullopt);
            return last;
        }
    }
    return std::nullopt;
}

std::optional<SelectionResult> SelectionSession::frontWindowOrScreen()
{
    const std::optional<WindowInfo> window = WindowInfo::frontWindow(windows_);
    if (window && !models_.isEmpty()) {
        // The display holding the larger part of the window; the earlier one on a tie.
        std::shared_ptr<SelectionViewModel> chosen = models_.first();
        // With displays spanning x 0 to 1000 and 1000 to 2000, a window from 700 to 1700 shares
        // 300 and 700 of its width, so the second display wins.
        double largest = area(window->frame.intersected(chosen->screen().frame));
        for (const auto& model : std::as_const(models_)) {
            const double shared = area(window->frame.intersected(model->screen().frame));
            if (shared > largest) {
                largest = shared;
                chosen = model;
            }
        }
        const ScreenDescriptor screen = chosen->screen();
        // When too little of the window is on the display to give a rectangle, the code falls
        // through to the whole display.
        if (const auto rect = Geometry::clippedWindowRect(window->frame, screen.frame, screen.devicePixelRatio)) {
            // setHole() finishes the model without calling its onFinish callback; the result
            // reaches the run as the return value instead.
            chosen->setHole(*rect);
            chosen->setPickedWindow(window->frame);
            logger_.log("Translating the front window: %{public}s", {rectText(*rect)});
            return SelectionResult{screen, *rect};
        }
    }

    // The whole display under the pointer instead.
    if (models_.isEmpty())
        return std::nullopt;
    std::shared_ptr<SelectionViewModel> model = models_.first();
    for (const auto& candidate : std::as_const(models_)) {
        // A model has a pointer location from the first move or drag over its display until the
        // pointer leaves. If none has one, the first model stays chosen.
        if (candidate->pointerLocation()) {
            model = candidate;
            break;
        }
    }
    model->expandToWholeScreen();
    logger_.log("No front window: translating the whole screen");
    const ScreenDescriptor screen = model->screen();
    return SelectionResult{screen, screen.frame};
}

void SelectionSession::toggleWindowMode()
{
    isWindowMode_ = !isWindowMode_;
    if (isWindowMode_ && services_.analytics)
        services_.analytics->track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::windowMode));
    // The setters notify observers, so the loop runs over a copy that stays valid if models_
    // changes meanwhile.
    for (const auto& model : QList(models_)) {
        model->setIsWindowMode(isWindowMode_);
        if (isWindowMode_) {
            // A pointer at rest over a window highlights it at once.
            if (const auto pointer = model->pointerLocation()) {
                const Rect& frame = model->screen().frame;
                // The pointer is local with y downwards, the hover wants global points with y
                // upwards: on a display framed (1440, 0, 1440, 900), (10, 100) becomes (1450,
                // 800).
                model->updateWindowHover(Point{frame.minX() + pointer->x, frame.maxY() - pointer->y});
            }
        } else {
            model->setHoveredWindow(std::nullopt);
            if (model->windowHighlight())
                model->setWindowHighlight(std::nullopt);
        }
    }
    if (services_.statusPanelPresenter)
        services_.statusPanelPresenter->showStatus(
            isWindowMode_ ? StatusPanelStatus::pickingWindow() : StatusPanelStatus::selecting(),
            services_.screens ? services_.screens->pointerDisplayID() : std::nullopt);
}

SelectionSession::Choice SelectionSession::choose(const SelectionResult& selection)
{
    Choice choice;
    lastSelection_ = selection;
    // Cleared first, so that a selection on a display without a model does not leave the previous
    // run's model active.
    activeSelection_ = nullptr;
    for (const auto& model : std::as_const(models_)) {
        if (model->screen() == selection.screen) {
            activeSelection_ = model;
            break;
        }
    }
    choice.inWindowMode = activeSelection_ && activeSelection_->isWindowMode();
    // A picked window is read as it shows: what the windows in front of it cover is left out.
    lastWindow_ = activeSelection_ ? activeSelection_->pickedWindow() : std::nullopt;
    if (lastWindow_) {
        // Looked up by frame: of two windows with the same frame the first listed counts, and if
        // none matches, `covered` stays empty.
        const auto window = std::ranges::find(windows_, *lastWindow_, &WindowInfo::frame);
        if (window != windows_.cend())
            choice.covered = window->covered;
    }
    for (const auto& model : QList(models_)) {
        // Goes before the status, whose observers then see a finished model. Every display is
        // finished, so no drag can start on another one.
        model->setIsFinished(true);
        model->setStatus(SelectionViewModel::Status::finished);
    }
    return choice;
}

bool SelectionSession::canWiden() const
{
    // The target is set by the model's layoutControls(), so this is false until the controls have
    // been laid out, and again after widening.
    return activeSelection_ && activeSelection_->expansionTarget();
}

std::optional<SelectionResult> SelectionSession::widen()
{
    // Dereferenced without a test, so canWiden() has to hold first. The local pointer keeps the
    // model alive while its setters notify.
    const std::shared_ptr<SelectionViewModel> model = activeSelection_;
    // Read before widening, because a later layout computes the offer anew.
    const bool toWindow = model->expandsToWindow();
    const std::optional<Rect> target = model->expandToTarget();
    if (!target)
        return std::nullopt;
    logger_.log("Expanding to the whole %{public}s", {toWindow ? u"window"_s : u"screen"_s});
    return SelectionResult{model->screen(), *target};
}

void SelectionSession::setRunPhase(SelectionViewModel::RunPhase phase)
{
    for (const auto& model : QList(models_))
        model->setRunPhase(phase);
}

std::pair<QList<std::shared_ptr<SelectionViewModel>>, std::shared_ptr<SelectionViewModel>>
SelectionSession::takeModels()
{
    // Both members are empty once this returns, so the caller decides when the session's
    // references to the models end.
    return {std::exchange(models_, {}), std::exchange(activeSelection_, nullptr)};
}

} // namespace korvane
