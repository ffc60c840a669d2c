#pragma once

#include "theme/Animation.h"

#include <QRectF>

#include <optional>

namespace korvane {

// A drawn element that fades in where it first appears, glides to each new rectangle while it is
// shown, and fades out where it last was.
class PresentedRect
{
public:
    // `glide` moves a shown element, `presence` fades it in and out; `animated` false jumps.
    void update(const std::optional<QRectF>& target, const Animation& glide, const Animation& presence, double now,
                bool animated = true);

    bool isPresent() const { return present_; }
    // 0 … 1.
    double presence(double now) const { return presence_.value(now); }
    bool isVisible(double now) const { return presence(now) > 0; }
    // Where it is drawn at `now`; its last rectangle once gone.
    QRectF rect(double now) const;
    bool isAnimating(double now) const;

private:
    AnimatedValue x_, y_, width_, height_, presence_;
    bool present_ = false;
};

} // namespace korvane
