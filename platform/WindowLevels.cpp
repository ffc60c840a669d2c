#include "platform/WindowLevels.h"

#include <QGuiApplication>
#include <QOpenGLContext>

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

void prepareWindowDrawing()
{
    // Asking whether OpenGL may be used from other threads is what makes Qt's Wayland platform
    // load its buffer integration; asked again when a window shows, it is loaded already.
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        QOpenGLContext::supportsThreadedOpenGL();
}

} // namespace korvane::platform
