/*
 * Computes where a moving number stands at a given time, from stored parameters instead of step by
 * step. animate() records the start value, target, start speed and an end time; value() and
 * velocity() then evaluate a formula for whatever `now` they are given and change nothing, so
 * skipped or uneven frames do not alter the path. Timing animations run their progress through a
 * Bézier curve, while springs use the closed solution of a damped oscillator in springState().
 * Callers must pass times from one clock, since `now` is compared with the stored start and end.
 */
#include "theme/Animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvane {

namespace {

// A spring counts as settled once it is this close to its target, relative to how far it had to go.
constexpr double settleFraction = 1e-4;

double bezier(double a, double b, double t)
{
    // One coordinate of the curve with end points 0 and 1.
    const double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

// The derivative of bezier() by t, which valueAt() needs for its Newton steps.
double bezierSlope(double a, double b, double t)
{
    const double u = 1 - t;
    return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
}

} // namespace

double CubicBezier::valueAt(double progress) const
{
    if (progress <= 0)
        return 0;
    if (progress >= 1)
        return 1;
    // Find the curve parameter whose x is `progress`: Newton's method, then bisection if it stalls.
    double t = progress;
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(x1, x2, t) - progress;
        if (std::abs(error) < 1e-7)
            return bezier(y1, y2, t);
        const double slope = bezierSlope(x1, x2, t);
        // A nearly flat curve would make the division below leap far away, so bisection takes
        // over.
        if (std::abs(slope) < 1e-6)
            break;
        t = std::clamp(t - error / slope, 0.0, 1.0);
    }
    // Halving relies on x rising with t, which holds while x1 and x2 lie within 0 and 1.
    double low = 0;
    double high = 1;
    t = progress;
    for (int i = 0; i < 40; ++i) {
        const double x = bezier(x1, x2, t);
        if (std::abs(x - progress) < 1e-7)
            break;
        (x < progress ? low : high) = t;
        t = (low + high) / 2;
    }
    return bezier(y1, y2, t);
}

Animation Animation::linear(double duration)
{
    // With both control points on the diagonal, x and y are the same function of t, so the output
    // equals the progress: 0.5 gives 0.5.
    return {Kind::timing, {0, 0, 1, 1}, duration};
}

// The standard CSS easing curves (ease-in, ease-out, ease-in-out).
Animation Animation::easeIn(double duration)
{
    return {Kind::timing, {0.42, 0, 1, 1}, duration};
}

Animation Animation::easeOut(double duration)
{
    return {Kind::timing, {0, 0, 0.58, 1}, duration};
}

Animation Animation::easeInOut(double duration)
{
    return {Kind::timing, {0.42, 0, 0.58, 1}, duration};
}

Animation Animation::spring(double response, double dampingFraction)
{
    Animation a;
    a.kind = Kind::spring;
    a.response = response;
    a.dampingFraction = dampingFraction;
    return a;
}

Animation Animation::delayed(double seconds) const
{
    // The copy's delay is replaced, not added to: delaying by 1 and then by 2 waits 2 seconds.
    Animation a = *this;
    a.delay = seconds;
    return a;
}

AnimatedValue::AnimatedValue(double value) : from_(value), to_(value)
{}

void AnimatedValue::set(double value)
{
    from_ = to_ = value;
    startVelocity_ = 0;
    moving_ = false;
}

void AnimatedValue::moveTo(double target, const Animation& animation, double now, bool animated)
{
    if (animated)
        animate(target, animation, now);
    else
        set(target);
}

void AnimatedValue::springState(double elapsed, double& displacement, double& speed) const
{
    const double x0 = from_ - to_;
    const double v0 = startVelocity_;
    // The floor avoids dividing by zero; animate() uses the same one, so its end time fits this
    // motion.
    const double omega = 2 * std::numbers::pi / std::max(animation_.response, 1e-3);
    const double zeta = animation_.dampingFraction;
    if (zeta < 1) {
        const double omegaD = omega * std::sqrt(1 - zeta * zeta);
        const double decay = std::exp(-zeta * omega * elapsed);
        // Chosen so that the speed at elapsed 0 is exactly v0. The formula divides by omegaD,
        // which reaches 0 at critical damping, hence the separate branch below.
        const double b = (v0 + zeta * omega * x0) / omegaD;
        const double c = std::cos(omegaD * elapsed);
        const double s = std::sin(omegaD * elapsed);
        displacement = decay * (x0 * c + b * s);
        speed = decay * ((b * omegaD - zeta * omega * x0) * c - (x0 * omegaD + zeta * omega * b) * s);
    } else {
        // Critically damped (stiffer damping is treated alike).
        const double decay = std::exp(-omega * elapsed);
        const double b = v0 + omega * x0;
        displacement = decay * (x0 + b * elapsed);
        speed = decay * (b - omega * (x0 + b * elapsed));
    }
}

double AnimatedValue::value(double now) const
{
    // From end_ on, the exact target replaces the spring's tiny remainder.
    if (!moving_ || now >= end_)
        return to_;
    const double elapsed = now - start_ - animation_.delay;
    if (elapsed <= 0)
        return from_;
    if (animation_.kind == Animation::Kind::timing) {
        const double progress = animation_.duration > 0 ? elapsed / animation_.duration : 1;
        return from_ + (to_ - from_) * animation_.curve.valueAt(progress);
    }
    double displacement = 0;
    double speed = 0;
    springState(elapsed, displacement, speed);
    return to_ + displacement;
}

double AnimatedValue::velocity(double now) const
{
    // A timing curve reports no speed, so a spring that interrupts one starts from rest.
    if (!moving_ || now >= end_ || animation_.kind != Animation::Kind::spring)
        return 0;
    const double elapsed = now - start_ - animation_.delay;
    if (elapsed <= 0)
        return startVelocity_;
    double displacement = 0;
    double speed = 0;
    springState(elapsed, displacement, speed);
    return speed;
}

bool AnimatedValue::isAnimating(double now) const
{
    return moving_ && now < end_;
}

void AnimatedValue::animate(double target, const Animation& animation, double now)
{
    if (target == to_ && (isAnimating(now) || value(now) == target))
        return;
    // Position and speed must both be read before the fields below are overwritten, as they come
    // from the old motion.
    const double current = value(now);
    const double speed = animation.kind == Animation::Kind::spring ? velocity(now) : 0;
    from_ = current;
    to_ = target;
    startVelocity_ = speed;
    start_ = now;
    animation_ = animation;
    moving_ = true;
    if (animation.kind == Animation::Kind::timing) {
        end_ = now + animation.delay + animation.duration;
        return;
    }
    // The time after which the envelope stays within the settling band.
    const double omega = 2 * std::numbers::pi / std::max(animation.response, 1e-3);
    const double rate = std::min(animation.dampingFraction, 1.0) * omega;
    // Start speed counts as extra distance. Moving from rest by 100 gives a ratio of 40000, whose
    // logarithm is about 10.6; with response 0.5 and damping 0.8 the rate is about 10.05, so it
    // settles after roughly 1.05 seconds.
    const double reach = std::abs(from_ - to_) + std::abs(speed) / omega;
    // For moves shorter than 1 the band stops shrinking, which also keeps the divisor above zero
    // when only speed is left.
    const double scale = std::max(std::abs(from_ - to_), 1.0);
    const double ratio = reach * 4 / (settleFraction * scale);
    const double settle = ratio > 1 ? std::log(ratio) / rate : 0;
    end_ = now + animation.delay + settle;
}

} // namespace korvane
