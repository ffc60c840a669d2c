#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace korvane {

// The pictograms only the onboarding guide shows, drawn as paths; the ones it shares with the run's
// controls are the theme's.
enum class OnboardingSymbol {
    lockShield,
    cursorArrow,
    arrowUpRight,
    wifi,
    battery75,
};

// Draws `symbol` into the square `box` at the stroke weight of a label of `pointSize` points
// (semibold when `bold`).
void paintOnboardingSymbol(QPainter& painter, OnboardingSymbol symbol, const QRectF& box, const QColor& color,
                           bool bold = false);

// The product's logo mark: a stroked K with two small accent arrows, drawn on a 24-unit grid scaled to
// the smaller side of `canvas` from its top-left corner. Nothing is filled.
struct KorvaneMark
{
    void paint(QPainter& painter, const QRectF& canvas) const;
};

// Korvane's app icon, the one picture of the product everywhere (the tray, the windows, the desktop's
// menus, the guide): the mark on a dark rounded tile filling the square `tile`, drawn as the guide
// draws it 18 pt wide with the mark 11 pt wide.
void paintKorvaneAppIcon(QPainter& painter, const QRectF& tile);

} // namespace korvane
