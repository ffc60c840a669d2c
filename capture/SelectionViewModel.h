#pragma once

#include "geometry/Geometry.h"
#include "geometry/ScreenDescriptor.h"
#include "capture/SelectionOutcome.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace korvane {

// The selection layer of one display, from the frozen image to the shown result: turns one drag,
// click, right-click or window pick into one selection outcome, then serves the corner controls and
// the click that ends the run. Main thread only.
//
// Three spaces meet here. Global points (origin at the primary display's bottom-left, y up): the
// display's frame, the window frames, the drag, the hovered window, the widening target and every
// rectangle handed to the run. Display-local points (origin at the display's top-left, y down): the
// hole, the highlight, the control rectangles and the pointer location, which is what the view
// draws. Event points (origin at the display's bottom-left, y up): what the pointer handlers take.
//
// Each callback is the last thing a handler does: the run may end and drop this model inside it.
class SelectionViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<korvane::Rect> windowHighlight READ windowHighlight WRITE setWindowHighlight NOTIFY
                   windowHighlightChanged)
    Q_PROPERTY(bool isWindowMode READ isWindowMode WRITE setIsWindowMode NOTIFY isWindowModeChanged)
    Q_PROPERTY(Status status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(RunPhase runPhase READ runPhase WRITE setRunPhase NOTIFY runPhaseChanged)
    Q_PROPERTY(std::optional<korvane::Rect> holeRect READ holeRect WRITE setHoleRect NOTIFY holeRectChanged)
    Q_PROPERTY(std::optional<korvane::Rect> peekButtonRect READ peekButtonRect WRITE setPeekButtonRect NOTIFY
                   peekButtonRectChanged)
    Q_PROPERTY(std::optional<korvane::Rect> workingIndicatorRect READ workingIndicatorRect WRITE setWorkingIndicatorRect
                   NOTIFY workingIndicatorRectChanged)
    Q_PROPERTY(std::optional<korvane::Rect> wholeScreenButtonRect READ wholeScreenButtonRect WRITE
                   setWholeScreenButtonRect NOTIFY wholeScreenButtonRectChanged)
    Q_PROPERTY(std::optional<korvane::Rect> expansionTarget READ expansionTarget WRITE setExpansionTarget NOTIFY
                   expansionTargetChanged)
    Q_PROPERTY(bool hasExpanded READ hasExpanded WRITE setHasExpanded NOTIFY hasExpandedChanged)
    Q_PROPERTY(bool expandsToWindow READ expandsToWindow WRITE setExpandsToWindow NOTIFY expandsToWindowChanged)
    Q_PROPERTY(bool isHoveringWholeScreenButton READ isHoveringWholeScreenButton WRITE setIsHoveringWholeScreenButton
                   NOTIFY isHoveringWholeScreenButtonChanged)
    Q_PROPERTY(bool isPeeking READ isPeeking WRITE setIsPeeking NOTIFY isPeekingChanged)
    Q_PROPERTY(bool isHoveringPeekButton READ isHoveringPeekButton WRITE setIsHoveringPeekButton NOTIFY
                   isHoveringPeekButtonChanged)
    Q_PROPERTY(std::optional<korvane::Point> pointerLocation READ pointerLocation WRITE setPointerLocation NOTIFY
                   pointerLocationChanged)

public:
    enum class Status {
        selecting, // the drag, click or window pick is still to come
        finished,  // a region is set; presses now act on the result
    };
    Q_ENUM(Status)

    // What the run is doing, for the scan beam and the pointer companion.
    enum class RunPhase { none, reading, translating, done };
    Q_ENUM(RunPhase)

    // The corner controls' side, their distance from the region and from each other.
    static constexpr double controlSize = 30;
    static constexpr double controlGap = 6;
    // A gesture narrower or lower than this is a click.
    static constexpr double clickThreshold = 8;
    // A region covering less than this share of a window or the display can still be widened to it.
    static constexpr double expansionAreaRatio = 0.95;

    // `windowFrames`: frames (global) of other applications' on-screen windows that intersect the
    // display, front to back. `frozenImage` is null when the freeze holds no image of this display.
    SelectionViewModel(ScreenDescriptor screen, QImage frozenImage, QList<Rect> windowFrames, double dimOpacity,
                       bool dismissesOnClick, std::function<void(SelectionOutcome)> onFinish,
                       std::function<void()> onDismiss, std::function<void(bool)> onPeek,
                       std::function<void()> onExpand, QObject* parent = nullptr);
    ~SelectionViewModel() override;

    // Fields given at construction.
    const ScreenDescriptor& screen() const { return screen_; }
    const QImage& frozenImage() const { return frozenImage_; }
    const QList<Rect>& windowFrames() const { return windowFrames_; }
    double dimOpacity() const { return dimOpacity_; }
    // Once the region is set, a click or right-click outside the controls ends the run.
    bool dismissesOnClick() const { return dismissesOnClick_; }
    const QString& peekButtonHint() const { return peekButtonHint_; }

    // Observed fields (display-local unless said otherwise).
    const std::optional<Rect>& windowHighlight() const { return windowHighlight_; }
    bool isWindowMode() const { return isWindowMode_; }
    Status status() const { return status_; }
    RunPhase runPhase() const { return runPhase_; }
    const std::optional<Rect>& holeRect() const { return holeRect_; }
    const std::optional<Rect>& peekButtonRect() const { return peekButtonRect_; }
    const std::optional<Rect>& workingIndicatorRect() const { return workingIndicatorRect_; }
    const std::optional<Rect>& wholeScreenButtonRect() const { return wholeScreenButtonRect_; }
    // Global.
    const std::optional<Rect>& expansionTarget() const { return expansionTarget_; }
    bool hasExpanded() const { return hasExpanded_; }
    bool expandsToWindow() const { return expandsToWindow_; }
    bool isHoveringWholeScreenButton() const { return isHoveringWholeScreenButton_; }
    bool isPeeking() const { return isPeeking_; }
    bool isHoveringPeekButton() const { return isHoveringPeekButton_; }
    const std::optional<Point>& pointerLocation() const { return pointerLocation_; }

    void setWindowHighlight(std::optional<Rect> value);
    void setIsWindowMode(bool value);
    void setStatus(Status value);
    void setRunPhase(RunPhase value);
    void setHoleRect(std::optional<Rect> value);
    void setPeekButtonRect(std::optional<Rect> value);
    void setWorkingIndicatorRect(std::optional<Rect> value);
    void setWholeScreenButtonRect(std::optional<Rect> value);
    void setExpansionTarget(std::optional<Rect> value);
    void setHasExpanded(bool value);
    void setExpandsToWindow(bool value);
    void setIsHoveringWholeScreenButton(bool value);
    void setIsPeeking(bool value);
    void setIsHoveringPeekButton(bool value);
    void setPointerLocation(std::optional<Point> value);

    // Fields without notification.
    // The window under the pointer (global), clipped to the display and snapped to its pixel grid.
    const std::optional<Rect>& hoveredWindow() const { return hoveredWindow_; }
    void setHoveredWindow(std::optional<Rect> value) { hoveredWindow_ = value; }
    // The whole frame (global) of the window the region was taken as: the window a click picked in
    // window mode, the one widened to, or the one the coordinator chose; none for a dragged region.
    const std::optional<Rect>& pickedWindow() const { return pickedWindow_; }
    void setPickedWindow(std::optional<Rect> value) { pickedWindow_ = value; }
    // Global.
    const std::optional<Point>& dragStart() const { return dragStart_; }
    const std::optional<Point>& dragCurrent() const { return dragCurrent_; }
    // The pointer interaction is over: an outcome was handed on, or a region was set.
    bool isFinished() const { return isFinished_; }
    void setIsFinished(bool value) { isFinished_ = value; }

    // The drag's rectangle (global): clamped into the display, each edge snapped to its pixel grid;
    // none before a drag.
    std::optional<Rect> selectionRect() const;
    // The hovered window is outlined: window mode, a highlight, and no hole of 8 × 8 points or more.
    bool showsWindowHighlight() const;
    // The hint beside the corner controls for the one under the pointer; none when neither is.
    std::optional<QString> cornerHint() const;

    // The hole follows the drag rectangle.
    void updateHole();

    // Pointer handlers, with event points.
    void mouseDown(Point at);
    void mouseDragged(Point at);
    void mouseUp(Point at);
    void mouseMoved(Point at);
    void mouseExited();
    void rightMouseDown();

    // Recomputes the hovered window for a global pointer position.
    void updateWindowHover(Point at);
    // Sets the region without a drag (global), which finishes the selection.
    void setHole(const Rect& globalRect);

    // Places the eye control at the region's top-right corner and, when there is somewhere wider to
    // go, the widen control beside it; removes the working badge.
    void layoutControls();
    // Takes the widening: the region becomes the target (global), which is returned; none, with
    // nothing changed, when no widening is offered.
    std::optional<Rect> expandToTarget();
    // The region becomes the whole display, without the controls.
    void expandToWholeScreen();

Q_SIGNALS:
    void windowHighlightChanged();
    void isWindowModeChanged();
    void statusChanged();
    void runPhaseChanged();
    void holeRectChanged();
    void peekButtonRectChanged();
    void workingIndicatorRectChanged();
    void wholeScreenButtonRectChanged();
    void expansionTargetChanged();
    void hasExpandedChanged();
    void expandsToWindowChanged();
    void isHoveringWholeScreenButtonChanged();
    void isPeekingChanged();
    void isHoveringPeekButtonChanged();
    void pointerLocationChanged();
    // After any of the above.
    void changed();

private:
    Point displayLocalPoint(Point event) const;
    Point globalPoint(Point event) const;
    void clearHover();
    void finish(SelectionOutcome outcome);
    struct Widening
    {
        std::optional<Rect> target; // global; none when there is nothing wider worth offering
        bool toWindow = false;
        std::optional<Rect> windowFrame = {}; // the whole window's, when widening to one
    };
    Widening widening() const;

    ScreenDescriptor screen_;
    QImage frozenImage_;
    QList<Rect> windowFrames_;
    double dimOpacity_;
    bool dismissesOnClick_;
    std::function<void(SelectionOutcome)> onFinish_;
    std::function<void()> onDismiss_;
    std::function<void(bool)> onPeek_;
    std::function<void()> onExpand_;
    QString peekButtonHint_;

    std::optional<Rect> windowHighlight_;
    bool isWindowMode_ = false;
    std::optional<Rect> hoveredWindow_;
    std::optional<Rect> pickedWindow_;
    Status status_ = Status::selecting;
    RunPhase runPhase_ = RunPhase::none;
    std::optional<Rect> holeRect_;
    std::optional<Point> dragStart_;
    std::optional<Point> dragCurrent_;
    bool isFinished_ = false;
    std::optional<Rect> peekButtonRect_;
    std::optional<Rect> workingIndicatorRect_;
    std::optional<Rect> wholeScreenButtonRect_;
    std::optional<Rect> expansionTarget_;
    bool hasExpanded_ = false;
    bool expandsToWindow_ = false;
    bool isHoveringWholeScreenButton_ = false;
    bool isPeeking_ = false;
    bool isHoveringPeekButton_ = false;
    std::optional<Point> pointerLocation_;
};

} // namespace korvane
