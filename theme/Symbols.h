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
    viewfinder,                   // choosing what to translate
    exclamationmarkTriangleFill,  // something went wrong
    checkmarkCircleFill,          // translated
    checkmark,                    // the chosen entry of a list
    xmark,                        // close
    chevronUp,                    // an open list
    chevronDown,                  // a closed list
};

// Draws `symbol` centred at `centre`, sized for a label of `pointSize` points.
void paintSymbol(QPainter& painter, Symbol symbol, QPointF centre, double pointSize, const QColor& color);

} // namespace korvane
