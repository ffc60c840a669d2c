#pragma once

#include <QHashFunctions>

#include <cstddef>
#include <functional>

namespace korvane {

// A colour sampled from a capture, components 0 … 1 in the capture's colour space.
struct RGBColor
{
    double red = 0;
    double green = 0;
    double blue = 0;

    // Relative luminance, 0 … 1, with the 0.03928 linearisation threshold (a component of exactly
    // 0.03928 takes the linear side).
    double relativeLuminance() const;

    friend bool operator==(const RGBColor&, const RGBColor&) = default;
};

inline size_t qHash(const RGBColor& color, size_t seed = 0)
{
    return qHashMulti(seed, color.red, color.green, color.blue);
}

} // namespace korvane

template <> struct std::hash<korvane::RGBColor>
{
    size_t operator()(const korvane::RGBColor& color) const noexcept { return korvane::qHash(color); }
};
