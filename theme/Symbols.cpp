#include "theme/Symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace korvane {

namespace {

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

void paintSymbol(QPainter& painter, Symbol symbol, QPointF centre, double pointSize, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double unit = pointSize / 13.0;
    const double stroke = 1.7 * unit; // a semibold stroke at 13 pt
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
        painter.drawLine(a + QPointF(stroke / 2, stroke / 2), b - QPointF(stroke / 2, stroke / 2));
        painter.drawPolyline(QPolygonF{a + QPointF(0, head), a, a + QPointF(head, 0)});
        painter.drawPolyline(QPolygonF{b - QPointF(0, head), b, b - QPointF(head, 0)});
        break;
    }
    case Symbol::checkmark: {
        painter.setPen(pen);
        painter.drawPolyline(QPolygonF{centre + QPointF(-4.6 * unit, 0.2 * unit), centre + QPointF(-1.5 * unit, 3.6 * unit),
                                       centre + QPointF(4.8 * unit, -3.8 * unit)});
        break;
    }
    case Symbol::xmark: {
        painter.setPen(pen);
        const double half = 3.8 * unit;
        painter.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
        painter.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
        break;
    }
    }
    painter.restore();
}

} // namespace korvane
