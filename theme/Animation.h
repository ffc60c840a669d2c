#pragma once

// How drawn values move: timing curves, springs, and a value that follows its target with either.
// Times are seconds on a FrameClock.

namespace korvane {

// A timing curve: the cubic Bézier from (0, 0) through (x1, y1) and (x2, y2) to (1, 1).
struct CubicBezier
{
    double x1 = 0;
    double y1 = 0;
    double x2 = 1;
    double y2 = 1;

    // The curve's output at `progress` (0 … 1; outside, the end values).
    double valueAt(double progress) const;
};

// How a value moves to a new target: along a timing curve over a duration, or as a damped spring.
struct Animation
{
    enum class Kind { timing, spring };

    Kind kind = Kind::timing;
    CubicBezier curve;
    double duration = 0; // seconds, timing only
    // Spring only: seconds of one undamped oscillation, and the share of critical damping.
    double response = 0;
    double dampingFraction = 1;
    double delay = 0; // seconds before the value starts to move

    static Animation linear(double duration);
    static Animation easeIn(double duration);
    static Animation easeOut(double duration);
    static Animation easeInOut(double duration);
    static Animation spring(double response, double dampingFraction);
    Animation delayed(double seconds) const;
};

// One number that jumps or moves to its target. A spring that is given a new target mid-way keeps
// its speed, so a value that keeps being retargeted (a pointer being followed) moves smoothly.
class AnimatedValue
{
public:
    explicit AnimatedValue(double value = 0);

    double value(double now) const;
    double target() const { return to_; }
    // Still moving (or waiting for its delay) at `now`.
    bool isAnimating(double now) const;

    void set(double value);
    // Starts from where the value is at `now`; a target equal to the current one changes nothing.
    void animate(double target, const Animation& animation, double now);
    // animate() or set(): jumps when `animated` is false.
    void moveTo(double target, const Animation& animation, double now, bool animated);

private:
    double velocity(double now) const;
    // Displacement from the target and its speed, `elapsed` seconds into the current spring.
    void springState(double elapsed, double& displacement, double& speed) const;

    double from_ = 0;
    double to_ = 0;
    double startVelocity_ = 0;
    double start_ = 0;
    double end_ = 0; // when the motion has settled
    Animation animation_;
    bool moving_ = false;
};

} // namespace korvane
