#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>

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
    arrowRight,                   // from the source language to the target
    arrowDownCircle,              // a language still to download
};

// The stroke weight of a symbol beside a bold label.
inline constexpr double boldSymbolWeight = 1.25;

// Draws `symbol` centred at `centre`, sized for a label of `pointSize` points.
// `weight` thickens the strokes: 1 for a semibold label, about 1.25 for a bold one.
void paintSymbol(QPainter& painter, Symbol symbol, QPointF centre, double pointSize, const QColor& color,
                 double weight = 1);
// The room `symbol` takes beside a label of `pointSize` points.
QSizeF symbolSize(Symbol symbol, double pointSize);

} // namespace korvane
