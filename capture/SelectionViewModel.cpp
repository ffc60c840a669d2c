/*
 * Turns the pointer events of one display into a single selection outcome, then serves the
 * controls around the finished region. Events arrive with y upwards from the display's bottom
 * left; drag points and window frames are global, while the hole and the controls are
 * display-local with y downwards. While selecting, a press, drag and release set the drag points,
 * updateHole() publishes the region and finish() reports it. isFinished_ stops further selecting
 * at once, and status_ switches the same mouse methods over to the controls. Callbacks come last
 * in each method, as they may drop the model.
 */
#include "capture/SelectionViewModel.h"

#include "capture/ObservedField.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace korvane {

namespace {

// The area of a rectangle; nothing for the null rectangle of an empty intersection.
double area(const Rect& rect)
{
    return rect.isNull() ? 0 : rect.width() * rect.height();
}

bool isAtLeastClickSized(const Rect& rect)
{
    // Both sides have to reach the threshold, so a long but nearly flat drag still counts as a
    // click.
    return rect.width() >= SelectionViewModel::clickThreshold && rect.height() >= SelectionViewModel::clickThreshold;
}

bool holds(const std::optional<Rect>& rect, Point point)
{
    // A control that is not laid out has no rectangle and so cannot be hit.
    return rect && rect->contains(point);
}

// Each callback may end the run and drop the model that holds it, so it is called from a copy.
template <typename Callback, typename... Args> void call(const Callback& callback, Args&&... args)
{
    // Calling an empty std::function would throw, so a callback that was not set is skipped.
    if (!callback)
        return;
    const Callback copy = callback;
    copy(std::forward<Args>(args)...);
}

} // namespace

// windowFrames has to be in global points and ordered front to back, since the searches below stop
// at the first match.
SelectionViewModel::SelectionViewModel(ScreenDescriptor screen, QImage frozenImage, QList<Rect> windowFrames,
                                       double dimOpacity, bool dismissesOnClick,
                                       std::function<void(SelectionOutcome)> onFinish, std::function<void()> onDismiss,
                                       std::function<void(bool)> onPeek, std::function<void()> onExpand,
                                       QObject* parent)
    : QObject(parent),
      screen_(std::move(screen)),
      frozenImage_(std::move(frozenImage)),
      windowFrames_(std::move(windowFrames)),
      dimOpacity_(dimOpacity),
      dismissesOnClick_(dismissesOnClick),
      onFinish_(std::move(onFinish)),
      onDismiss_(std::move(onDismiss)),
      onPeek_(std::move(onPeek)),
      onExpand_(std::move(onExpand)),
      peekButtonHint_(u"Hold to see original"_s)
{}

SelectionViewModel::~SelectionViewModel() = default;

// Observed fields are written through setters like this one, which pair the field with its change
// signal; assigning the field directly would tell observers nothing.
void SelectionViewModel::setWindowHighlight(std::optional<Rect> value)
{
    assignObserved(*this, windowHighlight_, value, &SelectionViewModel::windowHighlightChanged);
}

void SelectionViewModel::setIsWindowMode(bool value)
{
    assignObserved(*this, isWindowMode_, value, &SelectionViewModel::isWindowModeChanged);
}

void SelectionViewModel::setStatus(Status value)
{
    assignObserved(*this, status_, value, &SelectionViewModel::statusChanged);
}

void SelectionViewModel::setRunPhase(RunPhase value)
{
    assignObserved(*this, runPhase_, value, &SelectionViewModel::runPhaseChanged);
}

void SelectionViewModel::setHoleRect(std::optional<Rect> value)
{
    assignObserved(*this, holeRect_, value, &SelectionViewModel::holeRectChanged);
}

void SelectionViewModel::setPeekButtonRect(std::optional<Rect> value)
{
    assignObserved(*this, peekButtonRect_, value, &SelectionViewModel::peekButtonRectChanged);
}

void SelectionViewModel::setWorkingIndicatorRect(std::optional<Rect> value)
{
    assignObserved(*this, workingIndicatorRect_, value, &SelectionViewModel::workingIndicatorRectChanged);
}

void SelectionViewModel::setWholeScreenButtonRect(std::optional<Rect> value)
{
    assignObserved(*this, wholeScreenButtonRect_, value, &SelectionViewModel::wholeScreenButtonRectChanged);
}

void SelectionViewModel::setExpansionTarget(std::optional<Rect> value)
{
    assignObserved(*this, expansionTarget_, value, &SelectionViewModel::expansionTargetChanged);
}

void SelectionViewModel::setHasExpanded(bool value)
{
    assignObserved(*this, hasExpanded_, value, &SelectionViewModel::hasExpandedChanged);
}

void SelectionViewModel::setExpandsToWindow(bool value)
{
    assignObserved(*this, expandsToWindow_, value, &SelectionViewModel::expandsToWindowChanged);
}

void SelectionViewModel::setIsHoveringWholeScreenButton(bool value)
{
    assignObserved(*this, isHoveringWholeScreenButton_, value, &SelectionViewModel::isHoveringWholeScreenButtonChanged);
}

void SelectionViewModel::setIsPeeking(bool value)
{
    assignObserved(*this, isPeeking_, value, &SelectionViewModel::isPeekingChanged);
}

void SelectionViewModel::setIsHoveringPeekButton(bool value)
{
    assignObserved(*this, isHoveringPeekButton_, value, &SelectionViewModel::isHoveringPeekButtonChanged);
}

void SelectionViewModel::setPointerLocation(std::optional<Point> value)
{
    assignObserved(*this, pointerLocation_, value, &SelectionViewModel::pointerLocationChanged);
}

Point SelectionViewModel::displayLocalPoint(Point event) const
{
    // On a display 900 high, an event at y 100 becomes y 800.
    return {event.x, screen_.frame.height() - event.y};
}

Point SelectionViewModel::globalPoint(Point event) const
{
    // On a display whose frame starts at (1440, 0), an event at (10, 100) becomes (1450, 100).
    return {event.x + screen_.frame.minX(), event.y + screen_.frame.minY()};
}

std::optional<Rect> SelectionViewModel::selectionRect() const
{
    if (!dragStart_ || !dragCurrent_)
        return std::nullopt;
    const Rect& frame = screen_.frame;
    const double scale = screen_.devicePixelRatio;
    const Rect spanned = Geometry::rect(*dragStart_, *dragCurrent_, frame);
    // Each edge is snapped by itself on a grid counted from the display's own origin, and the size
    // is taken from the snapped edges. Snapping origin and size separately could leave the far
    // edge off the grid.
    const double x0 = Geometry::snapped(spanned.minX(), frame.minX(), scale);
    const double x1 = Geometry::snapped(spanned.maxX(), frame.minX(), scale);
    const double y0 = Geometry::snapped(spanned.minY(), frame.minY(), scale);
    const double y1 = Geometry::snapped(spanned.maxY(), frame.minY(), scale);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool SelectionViewModel::showsWindowHighlight() const
{
    // A hole smaller than a click does not hide the highlight, so it stays through the small
    // movements of a click.
    const bool hasHole = holeRect_ && isAtLeastClickSized(*holeRect_);
    return isWindowMode_ && windowHighlight_ && !hasHole;
}

void SelectionViewModel::updateHole()
{
    // The drag is kept in global points and the hole in local ones; without a drag the hole is
    // cleared.
    const std::optional<Rect> selection = selectionRect();
    setHoleRect(selection ? std::optional(Geometry::displayLocalRect(*selection, screen_.frame)) : std::nullopt);
}

void SelectionViewModel::clearHover()
{
    // Both fields describe the same window, one in global points and one in local ones, so they
    // are cleared together.
    hoveredWindow_.reset();
    setWindowHighlight(std::nullopt);
}

void SelectionViewModel::finish(SelectionOutcome outcome)
{
    // Set before the callback, so an event that arrives while it runs cannot report a second
    // outcome. status_ is left for the run to change.
    isFinished_ = true;
    call(onFinish_, std::move(outcome));
}

void SelectionViewModel::mouseDown(Point at)
{
    // The controls are tested before dismissal, so a press on one of them does not also close the
    // result.
    if (status_ == Status::finished) {
        const Point local = displayLocalPoint(at);
        if (holds(peekButtonRect_, local)) {
            setIsPeeking(true);
            call(onPeek_, true);
        } else if (holds(wholeScreenButtonRect_, local)) {
            call(onExpand_);
        } else if (dismissesOnClick_) {
            call(onDismiss_);
        }
        return;
    }
    // Covers the time between finish() and the run setting the status, when a new press must not
    // start another drag.
    if (isFinished_)
        return;
    dragStart_ = globalPoint(at);
    // Both points start out equal, so a press without movement spans nothing and mouseUp() treats
    // it as a click.
    dragCurrent_ = dragStart_;
    updateHole();
}

void SelectionViewModel::mouseDragged(Point at)
{
    // The location is tracked even when there is no drag to update.
    setPointerLocation(displayLocalPoint(at));
    if (isFinished_ || !dragStart_)
        return;
    dragCurrent_ = globalPoint(at);
    updateHole();
    // Below the threshold the hovered window is kept, so a click with a slight tremble still picks
    // it.
    if (holeRect_ && isAtLeastClickSized(*holeRect_))
        clearHover();
}

void SelectionViewModel::mouseUp(Point at)
{
    // A peek ends on any release, wherever the pointer has gone meanwhile.
    if (isPeeking_) {
        setIsPeeking(false);
        call(onPeek_, false);
        return;
    }
    // A release without a press on this display, or after the outcome was reported, means nothing
    // here.
    if (isFinished_ || !dragStart_)
        return;
    dragCurrent_ = globalPoint(at);
    updateHole();
    const std::optional<Rect> selection = selectionRect();
    if (selection && isAtLeastClickSized(*selection)) {
        finish(SelectionOutcome::selected({screen_, *selection}));
        return;
    }
    // A click: picks the hovered window in window mode, else abandons the selection.
    if (isWindowMode_ && hoveredWindow_) {
        // A copy, because clearHover() below empties hoveredWindow_ before the outcome is built.
        const Rect window = *hoveredWindow_;
        // The frontmost frame that gives this rectangle, as the hover found it.
        for (const Rect& frame : std::as_const(windowFrames_)) {
            if (Geometry::clippedWindowRect(frame, screen_.frame, screen_.devicePixelRatio) == window) {
                // Keeps the whole frame, while the hole and the outcome use the part on this
                // display. A window at x -200 and 800 wide, on a display starting at x 0, is
                // picked as 800 wide but selected from 0 to 600.
                pickedWindow_ = frame;
                break;
            }
        }
        setHoleRect(Geometry::displayLocalRect(window, screen_.frame));
        clearHover();
        finish(SelectionOutcome::selected({screen_, window}));
        return;
    }
    finish(SelectionOutcome::cancelled());
}

void SelectionViewModel::rightMouseDown()
{
    // While selecting, a right-click cancels whatever dismissesOnClick_ says; the setting counts
    // only once a result is shown.
    if (status_ == Status::selecting) {
        if (!isFinished_)
            finish(SelectionOutcome::cancelled());
        return;
    }
    if (dismissesOnClick_)
        call(onDismiss_);
}

void SelectionViewModel::mouseMoved(Point at)
{
    const Point local = displayLocalPoint(at);
    setPointerLocation(local);
    // The hover compares global frames, while the controls below are tested with the local point.
    updateWindowHover(globalPoint(at));
    setIsHoveringPeekButton(holds(peekButtonRect_, local));
    setIsHoveringWholeScreenButton(holds(wholeScreenButtonRect_, local));
}

void SelectionViewModel::mouseExited()
{
    // The drag points are left alone, so a drag that leaves the display goes on. Clearing the
    // location tells the session that the pointer is no longer here.
    clearHover();
    setIsHoveringPeekButton(false);
    setIsHoveringWholeScreenButton(false);
    setPointerLocation(std::nullopt);
}

// The hover is tracked outside window mode too; showsWindowHighlight() and mouseUp() check the
// mode before using it.
void SelectionViewModel::updateWindowHover(Point at)
{
    const bool dragging = dragStart_.has_value();
    if (status_ != Status::selecting || isFinished_ || dragging || !screen_.frame.contains(at)) {
        // A drag keeps whatever it started with.
        if (!dragging)
            clearHover();
        return;
    }
    // Only the frontmost window under the pointer counts: when too little of it is on this display
    // to pick, nothing is hovered, not the window behind it.
    for (const Rect& frame : std::as_const(windowFrames_)) {
        if (!frame.contains(at))
            continue;
        hoveredWindow_ = Geometry::clippedWindowRect(frame, screen_.frame, screen_.devicePixelRatio);
        setWindowHighlight(hoveredWindow_ ? std::optional(Geometry::displayLocalRect(*hoveredWindow_, screen_.frame))
                                          : std::nullopt);
        return;
    }
    clearHover();
}

void SelectionViewModel::setHole(const Rect& globalRect)
{
    // Sets a region from outside without calling onFinish_. pickedWindow_ is not changed, so the
    // caller has to set or clear it as well.
    setHoleRect(Geometry::displayLocalRect(globalRect, screen_.frame));
    isFinished_ = true;
    setStatus(Status::finished);
}

std::optional<QString> SelectionViewModel::cornerHint() const
{
    if (isHoveringWholeScreenButton_)
        return expandsToWindow_ ? u"Translate whole window"_s : u"Translate whole screen"_s;
    // While the button is held the hint is hidden, as the peek it describes is already on.
    if (isHoveringPeekButton_ && !isPeeking_)
        return peekButtonHint_;
    return std::nullopt;
}

SelectionViewModel::Widening SelectionViewModel::widening() const
{
    if (hasExpanded_ || !holeRect_)
        return {};
    const Rect& frame = screen_.frame;
    // The hole is local and the window frames are global, so it is converted before they are
    // compared.
    const Rect region = Geometry::globalRect(*holeRect_, frame);
    const Point centre{region.midX(), region.midY()};
    for (const Rect& candidate : std::as_const(windowFrames_)) {
        if (!candidate.contains(centre))
            continue;
        // A window the region nearly covers already is not worth widening to; the display may be.
        const std::optional<Rect> window = Geometry::clippedWindowRect(candidate, frame, screen_.devicePixelRatio);
        // A region of 300 by 200 inside a window of 800 by 600 covers 60000 of 480000, an eighth,
        // so the window is offered if the ratio is above 0.125.
        if (window && area(region.intersected(*window)) < expansionAreaRatio * area(*window))
            return {window, true, candidate};
        // Only the frontmost window under the centre is considered; one behind it is never
        // offered.
        break;
    }
    if (area(region) < expansionAreaRatio * area(frame))
        return {frame, false};
    return {};
}

void SelectionViewModel::layoutControls()
{
    const Rect& frame = screen_.frame;
    // Laying out the result's controls takes the working indicator away.
    setWorkingIndicatorRect(std::nullopt);

    if (holeRect_) {
        const Rect& hole = *holeRect_;
        const double x = hole.maxX() - controlSize;
        // Local y runs downwards, so this is above the hole, aligned with its right edge. A hole
        // too close to the top gets the control below it instead.
        double y = hole.minY() - controlGap - controlSize;
        if (y < 0)
            y = hole.maxY() + controlGap;
        // A hole as high as the display leaves no room above or below; the clamp then brings the
        // control back inside, over the hole.
        setPeekButtonRect(
            Geometry::clamp(Rect(x, y, controlSize, controlSize), Rect(0, 0, frame.width(), frame.height())));
    } else {
        setPeekButtonRect(std::nullopt);
    }

    // Computed from the current hole, so the layout has to run again after the hole changes for
    // the offer to match it.
    const Widening offer = widening();
    setExpansionTarget(offer.target);
    setExpandsToWindow(offer.toWindow);

    if (offer.target && peekButtonRect_) {
        // Left of the eye control, or right of it when that would leave the display; deliberately
        // not clamped.
        const Rect& eye = *peekButtonRect_;
        // The button takes its size and height on the screen from the eye control, so it can only
        // be placed when that one is.
        double x = eye.minX() - controlGap - eye.width();
        if (x < 0)
            x = eye.maxX() + controlGap;
        setWholeScreenButtonRect(Rect(x, eye.minY(), eye.width(), eye.height()));
    } else {
        setWholeScreenButtonRect(std::nullopt);
    }
}

std::optional<Rect> SelectionViewModel::expandToTarget()
{
    if (!expansionTarget_)
        return std::nullopt;
    // A copy, because the member is cleared below.
    const Rect target = *expansionTarget_;
    // Has to come before hasExpanded_ and the hole change, as widening() reads both. The window
    // frame is kept only if the offer still matches the published target.
    const Widening offer = widening();
    pickedWindow_ = offer.toWindow && offer.target == target ? offer.windowFrame : std::nullopt;
    setHasExpanded(true);
    setHole(target);
    setPeekButtonRect(std::nullopt);
    setWholeScreenButtonRect(std::nullopt);
    setExpansionTarget(std::nullopt);
    setIsHoveringPeekButton(false);
    setIsHoveringWholeScreenButton(false);
    // expandsToWindow stays: the run names the target from it.
    return target;
}

void SelectionViewModel::expandToWholeScreen()
{
    // Without this, choose() would still read the region as a picked window.
    pickedWindow_.reset();
    const Rect& frame = screen_.frame;
    // The hole is local, so it starts at (0, 0) even on a display whose global frame does not.
    setHoleRect(Rect(0, 0, frame.width(), frame.height()));
    setPeekButtonRect(std::nullopt);
    setWholeScreenButtonRect(std::nullopt);
    setIsHoveringPeekButton(false);
    setIsHoveringWholeScreenButton(false);
    // As in setHole(), the flag goes before the status, so observers of the status already see a
    // finished model.
    isFinished_ = true;
    setStatus(Status::finished);
}

} // namespace korvane
