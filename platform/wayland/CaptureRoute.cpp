#include "platform/wayland/CaptureRoute.h"

#include "platform/DisplayBackend.h"
#include "platform/desktop/ScreenCastPortal.h"
#include "platform/wayland/KWinScreenGrabber.h"
#include "platform/wayland/ScreenCastGrabber.h"
#include "platform/wayland/WaylandBackend.h"
#include "platform/wayland/WaylandConnection.h"

#include <QStringList>

#include <vector>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

// The wlroots screen copy (sway, Hyprland, river, …) into shared memory: any program reads without
// asking.
class ScreenCopyRoute final : public CaptureRoute
{
public:
    QString name() const override { return u"wlroots"_s; }
    // A compositor that does not answer keeps this route too: its access says why.
    bool available() const override
    {
        const wayland::Connection compositor;
        return !compositor.isOpen() || compositor.screencopy();
    }
    std::expected<void, QString> access() override { return waylandScreenCaptureAccess(); }
    ScreenReadRoute readRoute() const override { return ScreenReadRoute::screenCopy; }
    std::shared_ptr<ScreenGrabber> makeGrabber(std::shared_ptr<WaylandOutputScales> scales,
                                               std::shared_ptr<Clock> clock) override
    {
        return makeWaylandScreenGrabber(std::move(scales), std::move(clock));
    }
};

// KWin's screenshot interface (KDE Plasma): KWin lets the programs its desktop entry allows read,
// without asking, and refuses the others.
class KWinRoute final : public CaptureRoute
{
public:
    QString name() const override { return u"kwin"_s; }
    bool available() const override { return kwinScreenShotAnswers(); }
    std::expected<void, QString> access() override { return access_(); }
    ScreenReadRoute readRoute() const override { return ScreenReadRoute::kwin; }
    std::shared_ptr<ScreenGrabber> makeGrabber(std::shared_ptr<WaylandOutputScales> scales,
                                               std::shared_ptr<Clock> clock) override
    {
        return makeKWinScreenGrabber(std::move(scales), std::move(clock));
    }

private:
    KWinScreenCaptureAccess access_;
};

// The desktop's ScreenCast portal and PipeWire (GNOME and other portal desktops): the desktop asks
// the user in its own dialog. The last route is also the one left on a desktop that offers none
// (weston): then it says there is no way.
class PortalRoute final : public CaptureRoute
{
public:
    QString name() const override { return u"portal"_s; }
    bool available() const override { return true; }
    std::expected<void, QString> access() override
    {
        const auto access = ScreenCastPortal::sessionPortal()->access();
        if (access)
            return {};
        if (access.error().kind == ScreenCastError::Kind::noPortal)
            return std::unexpected(wayland::noScreenCopyReason());
        return std::unexpected(access.error().description);
    }
    // A desktop without the portal has no dialog at all.
    bool asks() override { return ScreenCastPortal::sessionPortal()->offered().has_value(); }
    std::expected<void, QString> request() override
    {
        ScreenCastPortal::sessionPortal()->forgetRefusal();
        return access();
    }
    ScreenReadRoute readRoute() const override
    {
        const auto offered = ScreenCastPortal::sessionPortal()->offered();
        return !offered && offered.error().kind == ScreenCastError::Kind::noPortal ? ScreenReadRoute::none
                                                                                   : ScreenReadRoute::screenCast;
    }
    std::shared_ptr<ScreenGrabber> makeGrabber(std::shared_ptr<WaylandOutputScales> scales,
                                               std::shared_ptr<Clock> clock) override
    {
        return makeScreenCastGrabber(std::move(scales), ScreenCastPortal::sessionPortal(), std::move(clock));
    }
};

// In the order they are preferred.
std::vector<std::unique_ptr<CaptureRoute>> makeCaptureRoutes()
{
    std::vector<std::unique_ptr<CaptureRoute>> routes;
    routes.push_back(std::make_unique<ScreenCopyRoute>());
    routes.push_back(std::make_unique<KWinRoute>());
    routes.push_back(std::make_unique<PortalRoute>());
    return routes;
}

} // namespace

std::unique_ptr<CaptureRoute> chooseCaptureRoute()
{
    std::vector<std::unique_ptr<CaptureRoute>> routes = makeCaptureRoutes();
    QStringList names;
    for (const std::unique_ptr<CaptureRoute>& route : routes)
        names.append(route->name());
    const std::optional<QString> forced = forcedChoice("KORVANE_CAPTURE_ROUTE", names);
    for (std::unique_ptr<CaptureRoute>& route : routes)
        if (forced ? route->name() == *forced : route->available())
            return std::move(route);
    return std::move(routes.back());
}

} // namespace korvane::platform
