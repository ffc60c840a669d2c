#pragma once

// Widgets are framed: a menu bar over an editor's frame, a table's header over its rows, tabs side
// by side in their outlines. Text on either side of a frame, a rule or the edge between two
// surfaces belongs to different things however close it is, where text on one surface, with only
// blank background between, may be one paragraph or one row.

#include <QImage>
#include <QRect>

namespace korvane::platform {

// Whether a rule or the edge of a surface runs across `gap` (image pixels) of `image` (RGB888)
// from one side to the other: along its width for `Qt::Horizontal` (between a line and the line
// under it), along its height for `Qt::Vertical` (between two words of a row). A gap of blank
// background, or one crossed only by a letter's stroke, holds none. `share` is how much of its way
// across the rule must run: a letter's stem beside the gap runs across three quarters of a line at
// most.
bool ruleAcross(const QImage& image, const QRect& gap, Qt::Orientation along, double share = 0.6);

} // namespace korvane::platform
