#pragma once

#include "theme/Animation.h"
#include "theme/ViewEnvironment.h"

#include <QHash>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace korvane {

class SelectionViewModel;

// The pointer's small companion: an arrow that trails the pointer a little below and to its right,
// turns into a typing bubble while the run reads and translates, and flashes a green ring when the
// translation is done. It lives in a small click-through window that moves with it; this widget is
// that window's content.
class PointerCompanionLayer final : public QWidget
{
    Q_OBJECT

public:
    // The companion's frame: 44 × 30 pt centred 18 pt right of and 20 pt below the pointer.
    static constexpr double frameWidth = 44;
    static constexpr double frameHeight = 30;
    static constexpr QPointF offset{18, 20};
    // Room around the frame for the glow and the bursting ring.
    static constexpr double margin = 24;

    // `place` gets the window's rectangle in overlay-local points (always inside the display), or
    // none when nothing is to be shown; the owner moves and shows or hides the window.
    PointerCompanionLayer(std::shared_ptr<SelectionViewModel> viewModel, ViewEnvironment environment,
                          std::function<void(std::optional<QRectF>)> place, QWidget* parent = nullptr);
    ~PointerCompanionLayer() override;

    // The companion frame's top-left corner at `now`, in overlay-local points.
    QPointF frameOrigin(double now) const;
    // The window rectangle last handed to `place`.
    std::optional<QRectF> windowRect() const { return windowRect_; }

    // Draws the companion with its frame's top-left corner at `origin`.
    void paintCompanion(QPainter& painter, QPointF origin, double now) const;

    // The glow's breathing drawn in steps: a step is what one frame shows, so a companion at rest
    // is drawn only when its glow has moved on by one.
    static constexpr int breathingSteps = 16;
    // The breathing step shown `sinceAppeared` seconds after the companion appeared.
    static int breathingStep(double sinceAppeared);
    // Seconds from `sinceAppeared` to the next change of step.
    static double untilNextBreathingStep(double sinceAppeared);
    // Whether the arrow's glow is drawn: only a translucent window can show it.
    bool glows() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(bool animated);
    void onFrame();
    void place();
    void reshape();
    bool isWorking() const;
    bool isDone() const;
    bool isMoving(double now) const;
    bool isBreathing(double now) const;

    std::shared_ptr<SelectionViewModel> viewModel_;
    ViewEnvironment environment_;
    FrameSubscription frames_;
    std::function<void(std::optional<QRectF>)> place_;
    AnimatedValue x_, y_;
    AnimatedValue presence_;
    AnimatedValue working_;
    AnimatedValue burst_;
    bool present_ = false;
    bool wasDone_ = false;
    double appearedAt_ = 0;
    std::optional<QRectF> windowRect_;
    // The companion at rest, one picture per breathing step, drawn where it sits in its window.
    mutable QHash<int, QImage> restingPictures_;
    mutable QPointF restingOrigin_;
};

} // namespace korvane
