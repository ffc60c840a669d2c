/*
 * Draws small pictures as vector strokes and fills, so they scale with the rectangle they are
 * given. Positions are written in units of a fixed grid, and a factor taken from the rectangle's
 * smaller side turns them into painter coordinates. The app icon paints its tile, then hands a
 * smaller square to the logo mark. The painting functions save and restore the painter, so pens,
 * brushes and hints do not leak to the caller.
 */
#include "windows/OnboardingSymbols.h"

#include "theme/KorvaneTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace korvane {

namespace {

QPen strokePen(const QColor& color, double width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

void paintOnboardingSymbol(QPainter& painter, OnboardingSymbol symbol, const QRectF& box, const QColor& color,
                           bool bold)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 20-unit grid inside `box`.
    const double unit = std::min(box.width(), box.height()) / 20.0;
    // Centres the grid when `box` is not square: a 40 × 20 box gives a unit of 1 and an origin 10
    // to the right of its left edge.
    const QPointF origin = box.center() - QPointF(10 * unit, 10 * unit);
    const auto at = [&](double x, double y) { return origin + QPointF(x * unit, y * unit); };
    const QPen pen = strokePen(color, (bold ? 2.2 : 1.6) * unit);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen);
    switch (symbol) {
    case OnboardingSymbol::lockShield: {
        QPainterPath shield(at(10, 1.5));
        shield.cubicTo(at(13, 3.5), at(16, 4), at(17.5, 4));
        shield.cubicTo(at(17.5, 11), at(15, 16), at(10, 18.5));
        shield.cubicTo(at(5, 16), at(2.5, 11), at(2.5, 4));
        shield.cubicTo(at(4, 4), at(7, 3.5), at(10, 1.5));
        painter.drawPath(shield);
        // Without a pen the lock's body keeps the exact size of its rectangle; the shackle below
        // starts and ends on its top edge, at y 9.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(at(6.8, 9), at(13.2, 13.8)), 1 * unit, 1 * unit);
        painter.setPen(strokePen(color, 1.3 * unit));
        painter.setBrush(Qt::NoBrush);
        QPainterPath shackle(at(8.2, 9));
        shackle.lineTo(at(8.2, 7.6));
        shackle.cubicTo(at(8.2, 5.6), at(11.8, 5.6), at(11.8, 7.6));
        shackle.lineTo(at(11.8, 9));
        painter.drawPath(shackle);
        break;
    }
    case OnboardingSymbol::cursorArrow: {
        QPainterPath arrow(at(5, 2));
        arrow.lineTo(at(5, 16.5));
        arrow.lineTo(at(8.6, 13.2));
        arrow.lineTo(at(11, 18.4));
        arrow.lineTo(at(13.2, 17.4));
        arrow.lineTo(at(10.9, 12.3));
        arrow.lineTo(at(15.6, 12.3));
        arrow.closeSubpath();
        // The outline is black at a fixed weight, so `bold` changes nothing here and `color` is
        // the fill.
        painter.setPen(strokePen(Qt::black, 0.9 * unit));
        painter.setBrush(color);
        painter.drawPath(arrow);
        break;
    }
    case OnboardingSymbol::arrowUpRight:
        painter.drawLine(at(4, 16), at(16, 4));
        painter.drawPolyline(QPolygonF{at(7.5, 4), at(16, 4), at(16, 12.5)});
        break;
    case OnboardingSymbol::wifi: {
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(at(10, 15.5), 1.5 * unit, 1.5 * unit);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(pen);
        for (const double radius : {4.5, 8.0, 11.5}) {
            const QRectF arc(at(10 - radius, 16 - radius), at(10 + radius, 16 + radius));
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: a
            // start of 45° and a span of 90° give the quarter facing up.
            painter.drawArc(arc, 45 * 16, 90 * 16);
        }
        break;
    }
    case OnboardingSymbol::battery75: {
        painter.drawRoundedRect(QRectF(at(1.5, 6), at(16.5, 14)), 2.2 * unit, 2.2 * unit);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // 11.4 is the width of a full charge, 1.8 units clear of the shell's line at both ends;
        // three quarters of it is 8.55, so the bar stops at 11.85.
        painter.drawRoundedRect(QRectF(at(3.3, 7.8), at(3.3 + 11.4 * 0.75, 12.2)), 1 * unit, 1 * unit);
        painter.drawRoundedRect(QRectF(at(17.3, 8.5), at(18.6, 11.5)), 0.6 * unit, 0.6 * unit);
        break;
    }
    }
    painter.restore();
}

void KorvaneMark::paint(QPainter& painter, const QRectF& canvas) const
{
    const double k = std::min(canvas.width(), canvas.height()) / 24.0;
    const auto at = [&](double x, double y) { return canvas.topLeft() + QPointF(x * k, y * k); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);

    QPainterPath letter(at(7, 3.5));
    letter.lineTo(at(7, 20.5));
    letter.moveTo(at(17.5, 3.5));
    letter.lineTo(at(7, 13));
    // The leg starts on the arm, which passes x 10.6 at about y 9.7, so its round cap disappears
    // into that stroke.
    letter.moveTo(at(10.6, 9.8));
    letter.lineTo(at(17.5, 20.5));
    painter.setPen(strokePen(Qt::white, 2.4 * k));
    painter.drawPath(letter);

    QPainterPath arrows(at(13, 10.5));
    arrows.lineTo(at(21.5, 10.5));
    arrows.moveTo(at(19.3, 8.3));
    arrows.lineTo(at(21.5, 10.5));
    // The second arrow is the first turned half round about (12, 12.5); both have a single barb.
    arrows.moveTo(at(11, 14.5));
    arrows.lineTo(at(2.5, 14.5));
    arrows.moveTo(at(4.7, 16.7));
    arrows.lineTo(at(2.5, 14.5));
    painter.setPen(strokePen(KorvaneTheme::accentLight(), 1.8 * k));
    painter.drawPath(arrows);
    painter.restore();
}

void paintKorvaneAppIcon(QPainter& painter, const QRectF& tile)
{
    const double scale = std::min(tile.width(), tile.height()) / 18.0;
    const QRectF square(tile.center() - QPointF(9, 9) * scale, QSizeF(18, 18) * scale);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.16f, 0.18f, 0.23f));
    painter.drawRoundedRect(square, 5 * scale, 5 * scale);
    painter.restore();
    // The mark is laid out from its canvas's top-left corner, so only a square canvas keeps it
    // centred on the tile. A 36 pt tile gives a scale of 2 and a canvas 22 pt wide.
    KorvaneMark{}.paint(painter, QRectF(square.center() - QPointF(5.5, 5.5) * scale, QSizeF(11, 11) * scale));
}

} // namespace korvane
