#pragma once

#include "theme/Animation.h"
#include "theme/KorvaneTheme.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace korvane {

// The row at the top-right corner of a finished selection: the eye that shows the original while
// held, the optional control that widens the run, and the hint naming what the hovered one does.
// It draws only; the selection model hit-tests the same rectangles.
class CornerControls
{
public:
    struct State
    {
        std::optional<QString> hint;
        bool isPeeking = false;
        bool isHoveringEye = false;
        bool showsWholeScreen = false;
        bool isHoveringWholeScreen = false;
    };

    // Where each piece is drawn, in overlay-local points.
    struct Layout
    {
        QRectF eye;
        std::optional<QRectF> widen;
        std::optional<QRectF> hint;
        QPointF anchor; // the trailing edge the row grows from
    };

    // Places the buttons on the model's rectangles (the eye on `peek`, the widen control on
    // `widen`) and the hint 6 pt before them. A hint that would begin left of the display goes
    // after the buttons instead, so it is never drawn off screen.
    static Layout layout(const QRectF& peek, const std::optional<QRectF>& widen, const std::optional<QString>& hint);

    // Follows a new state; changes animate with `KorvaneTheme::quick()` unless `animated` is false.
    void update(const State& state, double now, bool animated = true);
    // The row has just come on screen: it springs from 85 % to full size.
    void appear(double now);
    bool isAnimating(double now) const;

    // Draws the row at `peek` (and `widen`) at `opacity`. `materialFor` gives the frosted backdrop
    // for a chrome's area.
    void paint(QPainter& painter, const QRectF& peek, const std::optional<QRectF>& widen, double opacity, double now,
               const std::function<ChromeMaterial(const QRectF&)>& materialFor) const;

private:
    struct Button
    {
        AnimatedValue highlight; // 0 … 1
        AnimatedValue scale{1};
    };
    void paintButton(QPainter& painter, const QRectF& rect, const Button& button, int symbol, double now,
                     const std::function<ChromeMaterial(const QRectF&)>& materialFor) const;

    State state_;
    Button eye_;
    Button widen_;
    AnimatedValue hintPresence_;
    QString hintText_;
    AnimatedValue appearScale_{1};
};

} // namespace korvane
