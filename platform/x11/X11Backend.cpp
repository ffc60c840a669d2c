/*
 * Bundles the X11 implementations of the platform services behind one backend object, which is
 * handed out only if an X server answers. The object holds no connection or other state; each call
 * delegates to a factory or check.
 */
#include "platform/x11/X11Backend.h"

#include "platform/x11/XcbSupport.h"

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

class X11Backend final : public DisplayBackend
{
public:
    QString name() const override { return u"x11"_s; }
    std::shared_ptr<Screens> makeScreens() override { return makeQtScreens(); }
    std::shared_ptr<ScreenGrabber> makeScreenGrabber(std::shared_ptr<Clock> clock) override
    {
        return makeX11ScreenGrabber(std::move(clock));
    }
    std::shared_ptr<GlobalShortcuts> makeGlobalShortcuts(std::shared_ptr<SettingsFile> settings) override
    {
        return makeX11GlobalShortcuts(std::move(settings));
    }
    std::shared_ptr<WindowServer> makeWindowServer() override { return makeEwmhWindowServer(); }
    // The qualification is needed: the bare name would find this method and call itself without
    // end.
    std::expected<void, QString> screenCaptureAccess() override { return platform::screenCaptureAccess(); }
};

} // namespace

std::unique_ptr<DisplayBackend> makeX11Backend()
{
    // The temporary connection only probes the server and closes again.
    if (!xcb::Connection().isOpen())
        return nullptr;
    return std::make_unique<X11Backend>();
}

} // namespace korvane::platform
