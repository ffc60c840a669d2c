/*
 * Splits an optional target rectangle into four animated numbers plus a presence, which callers
 * sample at a time they pass in.
 */
#include "overlays/PresentedRect.h"

namespace korvane {

void PresentedRect::update(const std::optional<QRectF>& target, const Animation& glide, const Animation& presence,
                           double now, bool animated)
{
    if (!target) {
        present_ = false;
        // The rectangle's values are left alone, so a glide already under way runs on during the
        // fade.
        presence_.moveTo(0, presence, now, animated);
        return;
    }
    // A newly shown element starts where it is, not from where an earlier one went.
    const bool jump = !animated || presence_.value(now) == 0;
    // An element returning mid-fade, say at presence 0.4, glides instead of jumping.
    x_.moveTo(target->x(), glide, now, !jump);
    y_.moveTo(target->y(), glide, now, !jump);
    width_.moveTo(target->width(), glide, now, !jump);
    height_.moveTo(target->height(), glide, now, !jump);
    present_ = true;
    presence_.moveTo(1, presence, now, animated);
}

QRectF PresentedRect::rect(double now) const
{
    return {x_.value(now), y_.value(now), width_.value(now), height_.value(now)};
}

bool PresentedRect::isAnimating(double now) const
{
    // Presence counts too, since a fade can run while the rectangle rests.
    return x_.isAnimating(now) || y_.isAnimating(now) || width_.isAnimating(now) || height_.isAnimating(now)
        || presence_.isAnimating(now);
}

} // namespace korvane
