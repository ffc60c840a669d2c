#pragma once

#include <QColor>
#include <QPointF>

class QPainter;

namespace korvane {

// The few pictograms the run's controls show, drawn as paths in the weight of a semibold label.
enum class Symbol {
    eye,                          // show the original
    eyeFill,                      // the original is showing
    arrowUpLeftAndArrowDownRight, // widen to the whole window or screen
    checkmark,                    // done, copied
    xmark,                        // close
};

// Draws `symbol` centred at `centre`, sized for a label of `pointSize` points.
void paintSymbol(QPainter& painter, Symbol symbol, QPointF centre, double pointSize, const QColor& color);

} // namespace korvane
