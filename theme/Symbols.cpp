/*
 * Draws the pictograms as vector paths around a centre point and tells how much room each one
 * takes. Coordinates are written for a 13-pt label and multiplied by `unit`, in paintSymbol() and
 * symbolSize() alike, so a symbol and its room grow together. Some symbols are stroked with a
 * shared round pen, others are filled outlines with their details cut out. A new symbol needs a
 * case in both switches.
 */
#include "theme/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

namespace korvane {

namespace {

// The upper lid runs left to right and the lower one back. Control points 0.68 of the height away
// lift the middle of a cubic by three quarters of that, 0.51 of the height, so the shape comes out
// about `height` tall.
QPainterPath almond(QPointF centre, double width, double height)
{
    const QPointF left(centre.x() - width / 2, centre.y());
    const QPointF right(centre.x() + width / 2, centre.y());
    QPainterPath path(left);
    path.cubicTo(left + QPointF(width * 0.22, -height * 0.68), right + QPointF(-width * 0.22, -height * 0.68), right);
    path.cubicTo(right + QPointF(-width * 0.22, height * 0.68), left + QPointF(width * 0.22, height * 0.68), left);
    path.closeSubpath();
    return path;
}

} // namespace

void paintSymbol(QPainter& painter, Symbol symbol, QPointF centre, double pointSize, const QColor& color, double weight)
{
    // The cases change pen and brush freely and rely on the restore() at the end, so they must
    // leave the switch with break, not return.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double unit = pointSize / 13.0;
    // At 13 pt a weight of 1.25 gives a stroke of 2.125. The weight has no effect on eyeFill and
    // the warning triangle, which are built without this stroke.
    const double stroke = 1.7 * unit * weight; // a semibold stroke at 13 pt
    QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (symbol) {
    case Symbol::eye: {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(almond(centre, 18 * unit, 11.5 * unit));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(centre, 3.1 * unit, 3.1 * unit);
        break;
    }
    case Symbol::eyeFill: {
        QPainterPath shape = almond(centre, 19 * unit, 12.5 * unit);
        QPainterPath ring;
        ring.addEllipse(centre, 4.4 * unit, 4.4 * unit);
        shape = shape.subtracted(ring);
        // The pupil is added after the hole is cut, or the subtraction would remove it too. Radii
        // of 4.4 and 3.0 leave a clear ring 1.4 units wide.
        shape.addEllipse(centre, 3.0 * unit, 3.0 * unit);
        painter.fillPath(shape, color);
        break;
    }
    case Symbol::arrowUpLeftAndArrowDownRight: {
        painter.setPen(pen);
        const double half = 5.6 * unit;
        const double head = 4.6 * unit;
        const QPointF a = centre + QPointF(-half, -half);
        const QPointF b = centre + QPointF(half, half);
        // The shaft stops half a stroke short of both corners on each axis, so its round caps do
        // not poke out past the arrow tips.
        painter.drawLine(a + QPointF(stroke / 2, stroke / 2), b - QPointF(stroke / 2, stroke / 2));
        painter.drawPolyline(QPolygonF{a + QPointF(0, head), a, a + QPointF(head, 0)});
        painter.drawPolyline(QPolygonF{b - QPointF(0, head), b, b - QPointF(head, 0)});
        break;
    }
    case Symbol::arrowRight: {
        painter.setPen(pen);
        const QPointF tip = centre + QPointF(6 * unit, 0);
        painter.drawLine(centre - QPointF(6 * unit, 0), tip - QPointF(stroke / 2, 0));
        painter.drawPolyline(QPolygonF{tip + QPointF(-5 * unit, -5 * unit), tip, tip + QPointF(-5 * unit, 5 * unit)});
        break;
    }
    case Symbol::arrowDownCircle: {
        pen.setWidthF(stroke * 0.85);
        painter.setPen(pen);
        // drawEllipse() fills with the current brush, which could be one the caller had set; the
        // lines and polylines below are never filled.
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, 7 * unit, 7 * unit);
        const QPointF tip = centre + QPointF(0, 3.8 * unit);
        painter.drawLine(centre - QPointF(0, 3.8 * unit), tip - QPointF(0, stroke / 2));
        painter.drawPolyline(QPolygonF{tip + QPointF(-3 * unit, -3 * unit), tip, tip + QPointF(3 * unit, -3 * unit)});
        break;
    }
    case Symbol::viewfinder: {
        painter.setPen(pen);
        const double half = 6.4 * unit;
        const double arm = 3.6 * unit;
        for (const QPointF corner : {QPointF(-1, -1), QPointF(1, -1), QPointF(1, 1), QPointF(-1, 1)}) {
            // The signs in `corner` point outwards, so subtracting them turns both arms inwards.
            // For (-1, -1) the tip is at (-6.4, -6.4) units and the arms end at (-6.4, -2.8) and
            // (-2.8, -6.4).
            const QPointF tip = centre + corner * half;
            painter.drawPolyline(
                QPolygonF{tip - QPointF(0, corner.y() * arm), tip, tip - QPointF(corner.x() * arm, 0)});
        }
        break;
    }
    case Symbol::exclamationmarkTriangleFill: {
        const double w = 15 * unit;
        const double h = 13.4 * unit;
        QPainterPath triangle;
        triangle.moveTo(centre + QPointF(0, -h / 2));
        triangle.lineTo(centre + QPointF(w / 2, h / 2));
        triangle.lineTo(centre + QPointF(-w / 2, h / 2));
        triangle.closeSubpath();
        // Uniting the triangle with its own 2-unit outline rounds the corners and adds one unit on
        // every side, making the 15-unit base 17 wide. The pen's black is not painted; only its
        // geometry counts.
        QPainterPathStroker rounder(QPen(Qt::black, 2 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath shape = triangle.united(rounder.createStroke(triangle));
        QPainterPath mark;
        mark.addRoundedRect(QRectF(centre.x() - 0.9 * unit, centre.y() - 2.6 * unit, 1.8 * unit, 5.0 * unit),
                            0.9 * unit, 0.9 * unit);
        mark.addEllipse(QPointF(centre.x(), centre.y() + 4.2 * unit), 1.1 * unit, 1.1 * unit);
        painter.fillPath(shape.subtracted(mark), color);
        break;
    }
    case Symbol::checkmarkCircleFill: {
        QPainterPath disc;
        disc.addEllipse(centre, 7 * unit, 7 * unit);
        QPainterPath tick;
        tick.moveTo(centre + QPointF(-3.2 * unit, 0.2 * unit));
        tick.lineTo(centre + QPointF(-0.9 * unit, 2.6 * unit));
        tick.lineTo(centre + QPointF(3.4 * unit, -2.6 * unit));
        // The tick is an open line, so it is turned into the outline of its stroke before it can
        // be cut from the disc. What lies behind the symbol shows through the cut.
        QPainterPathStroker stroker(QPen(Qt::black, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.fillPath(disc.subtracted(stroker.createStroke(tick)), color);
        break;
    }
    case Symbol::checkmark: {
        painter.setPen(pen);
        painter.drawPolyline(QPolygonF{centre + QPointF(-4.4 * unit, 0.2 * unit),
                                       centre + QPointF(-1.3 * unit, 3.4 * unit),
                                       centre + QPointF(4.6 * unit, -3.6 * unit)});
        break;
    }
    case Symbol::xmark: {
        painter.setPen(pen);
        const double half = 4.2 * unit;
        painter.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
        painter.drawLine(centre + QPointF(half, -half), centre + QPointF(-half, half));
        break;
    }
    case Symbol::chevronUp:
    case Symbol::chevronDown: {
        painter.setPen(pen);
        const double dx = 4.4 * unit;
        // y grows downwards: a negative dy puts the middle point above the two ends, and a
        // positive one puts it below.
        const double dy = (symbol == Symbol::chevronUp ? -2.4 : 2.4) * unit;
        painter.drawPolyline(QPolygonF{centre + QPointF(-dx, -dy), centre + QPointF(0, dy), centre + QPointF(dx, -dy)});
        break;
    }
    }
    painter.restore();
}

// The room leaves space for strokes of weight 1; `weight` is not taken into account. The
// checkmark's points span 9 × 7 units, 10.7 × 8.7 with its 1.7 stroke, within 11 × 9.
QSizeF symbolSize(Symbol symbol, double pointSize)
{
    const double unit = pointSize / 13.0;
    switch (symbol) {
    // Both eyes report the same room, so swapping one for the other does not shift what is laid
    // out beside them.
    case Symbol::eye:
    case Symbol::eyeFill:
        return QSizeF(19, 12.5) * unit;
    case Symbol::arrowUpLeftAndArrowDownRight:
        return QSizeF(13, 13) * unit;
    case Symbol::viewfinder:
        return QSizeF(15, 15) * unit;
    case Symbol::exclamationmarkTriangleFill:
        return QSizeF(17, 15) * unit;
    case Symbol::checkmarkCircleFill:
        return QSizeF(14, 14) * unit;
    case Symbol::checkmark:
        return QSizeF(11, 9) * unit;
    case Symbol::xmark:
        return QSizeF(10, 10) * unit;
    case Symbol::chevronUp:
    case Symbol::chevronDown:
        return QSizeF(10, 6) * unit;
    case Symbol::arrowRight:
        return QSizeF(14, 12) * unit;
    case Symbol::arrowDownCircle:
        return QSizeF(16, 16) * unit;
    }
    // Reached only by a value outside the enumeration; a default QSizeF is invalid, with both
    // sides -1.
    return {};
}

} // namespace korvane
