#pragma once

#include "platform/Screens.h"

#include <QRect>
#include <QString>

#include <cstdint>

namespace korvane::testing {

// A display as the backend reports it before arranging: its id, a name and its native pixels.
inline platform::Display makeDisplay(std::uint32_t id, QRect native, double scale = 1)
{
    platform::Display display;
    display.id = id;
    display.name = QStringLiteral("DP-%1").arg(id);
    display.nativeGeometry = native;
    display.scale = scale;
    return display;
}

// Displays and a pointer the test sets; the displays are arranged as the real backend arranges them.
class FakeScreens final : public platform::Screens
{
public:
    std::vector<platform::Display> list;
    Point pointer;

    void setDisplays(std::vector<platform::Display> displays) { list = platform::arrangeDisplays(std::move(displays)); }
    void changeConfiguration() { noteConfigurationChange(); }

    std::vector<platform::Display> displays() const override { return list; }
    Point pointerLocation() const override { return pointer; }
};

} // namespace korvane::testing
