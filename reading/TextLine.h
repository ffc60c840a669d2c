#pragma once

#include "geometry/Geometry.h"

#include <QString>

namespace korvane {

// One recognised line of text.
struct TextLine
{
    // As recognised, not trimmed; a line merged from fragments holds their texts joined by one space.
    QString text;
    // In pixels of the full-size image handed to the recogniser; origin top-left, y downwards.
    Rect boxInImagePixels;
    // 0 … 1; a merged line has the lowest confidence of its fragments.
    float confidence = 0;
    // The recogniser cut it from the rest of its row (a menu entry, a cell): fragment merging
    // leaves it apart from other such pieces.
    bool standsApart = false;
    // Without text: a line the capture's top or bottom edge runs through, left as it is on screen.
    bool cutByEdge = false;

    friend bool operator==(const TextLine&, const TextLine&) = default;
};

} // namespace korvane
