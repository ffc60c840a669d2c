#include "platform/WindowLevels.h"

#include <QGuiApplication>

namespace korvane::platform {

namespace {

std::optional<bool>& placementForTesting()
{
    static std::optional<bool> places;
    return places;
}

} // namespace

bool placesWindows()
{
    if (const std::optional<bool> places = placementForTesting())
        return *places;
    return QGuiApplication::platformName() != QLatin1String("wayland");
}

void setPlacesWindowsForTesting(std::optional<bool> places)
{
    placementForTesting() = places;
}

} // namespace korvane::platform
