#include "platform/wayland/WaylandBackend.h"

#include "platform/desktop/PortalGlobalShortcuts.h"
#include "platform/shared/NullGlobalShortcuts.h"
#include "platform/wayland/CaptureRoute.h"
#include "platform/wayland/WaylandConnection.h"

#include <QGuiApplication>
#include <QtGui/private/qguiapplication_p.h>

#include <cmath>
#include <mutex>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

// Qt's screens in the backend's root pixels.
class WaylandScreens final : public Screens
{
public:
    explicit WaylandScreens(std::shared_ptr<WaylandOutputScales> scales)
        : qt_(makeQtScreens()),
          scales_(std::move(scales))
    {
        connect(qt_.get(), &Screens::displayConfigurationChanged, this, [this] { noteConfigurationChange(); });
    }

    std::vector<Display> displays() const override
    {
        std::vector<Display> list = qt_->displays();
        std::vector<LayoutOutput> layout;
        for (const Display& d : list) {
            // A display a test made up keeps the pixels it was given.
            layout.push_back({d.screen ? d.screen->geometry() : d.nativeGeometry, d.screen ? d.scale : 1});
            if (d.screen)
                scales_->set(d.screen->geometry().topLeft(), d.scale);
        }
        const std::vector<QRect> places = nativeLayout(layout);
        for (std::size_t i = 0; i < list.size(); ++i)
            list[i].nativeGeometry = places[i];
        return arrangeDisplays(std::move(list));
    }

    Point pointerLocation() const override
    {
        // Qt knows the pointer only while it is over one of our surfaces; elsewhere this is where
        // it was last seen.
        return globalPointFromQtCursor(displays());
    }

    std::optional<Point> currentPointerLocation() const override
    {
        // Qt follows the pointer while one of our windows has it, from the compositor's enter
        // event to its leave event.
        if (!QGuiApplicationPrivate::currentMouseWindow)
            return std::nullopt;
        return pointerLocation();
    }

private:
    std::shared_ptr<Screens> qt_;
    std::shared_ptr<WaylandOutputScales> scales_;
};

class WaylandBackend final : public DisplayBackend
{
public:
    QString name() const override { return u"wayland"_s; }
    std::shared_ptr<Screens> makeScreens() override { return makeWaylandScreens(scales_); }
    std::shared_ptr<ScreenGrabber> makeScreenGrabber(std::shared_ptr<Clock> clock) override
    {
        return route().makeGrabber(scales_, std::move(clock));
    }
    // Wayland lets no program grab keys for itself: the desktop's GlobalShortcuts portal takes them
    // where it has one; elsewhere the user binds Korvane's commands in the desktop's own keyboard
    // settings.
    std::shared_ptr<GlobalShortcuts> makeGlobalShortcuts(std::shared_ptr<SettingsFile> settings) override
    {
        if (std::shared_ptr<GlobalShortcuts> portal = makePortalGlobalShortcuts(settings))
            return portal;
        return makeNullGlobalShortcuts(std::move(settings));
    }
    // Wayland tells no program about the others' windows.
    std::shared_ptr<WindowServer> makeWindowServer() override { return makeNullWindowServer(); }
    std::expected<void, QString> screenCaptureAccess() override { return route().access(); }
    bool asksForScreenCapture() override { return route().asks(); }
    std::expected<void, QString> requestScreenCaptureAccess() override { return route().request(); }
    DesktopScreenAccess desktopScreenAccess() const override
    {
        DesktopScreenAccess access = describeWaylandDesktop(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
        access.route = route().readRoute();
        return access;
    }

private:
    CaptureRoute& route() const
    {
        std::call_once(routeChosen_, [this] { route_ = chooseCaptureRoute(); });
        return *route_;
    }

    // Chosen on first use, by whichever asks first.
    mutable std::once_flag routeChosen_;
    mutable std::unique_ptr<CaptureRoute> route_;
    // One for the process, so that screens and grabbers agree whichever made them.
    std::shared_ptr<WaylandOutputScales> scales_ = std::make_shared<WaylandOutputScales>();
};

} // namespace

std::shared_ptr<Screens> makeWaylandScreens(std::shared_ptr<WaylandOutputScales> scales)
{
    return std::make_shared<WaylandScreens>(std::move(scales));
}

bool waylandCompositorAnswers()
{
    return wayland::Connection().isOpen();
}

std::unique_ptr<DisplayBackend> makeWaylandBackend()
{
    if (!waylandCompositorAnswers())
        return nullptr;
    return std::make_unique<WaylandBackend>();
}

} // namespace korvane::platform
