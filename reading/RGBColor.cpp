/*
 * Undoes the gamma curve of each component, then adds them weighted; the weights sum to 1, so
 * white gives 1.
 */
#include "reading/RGBColor.h"

#include <cmath>

namespace korvane {

namespace {

double linearised(double component)
{
    if (component <= 0.03928)
        return component / 12.92;
    return std::pow((component + 0.055) / 1.055, 2.4);
}

} // namespace

double RGBColor::relativeLuminance() const
{
    return 0.2126 * linearised(red) + 0.7152 * linearised(green) + 0.0722 * linearised(blue);
}

} // namespace korvane
