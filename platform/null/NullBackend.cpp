/*
 * Supplies a display backend that reports Qt's screens but reads no pixels. Grabs and the access
 * check fail with the same explanation from whyNot(), worked out at the time of the call, while
 * window and shortcut services come from their own null implementations. Desktop access details
 * are still filled in for a Wayland session, with the reading route taken out.
 */
#include "platform/null/NullBackend.h"

#include "platform/shared/NullGlobalShortcuts.h"

#include <QGuiApplication>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

QString whyNot()
{
    if (isWaylandSession())
        return u"Korvane cannot reach the compositor of this Wayland session, so it cannot read the screen"_s;
    return u"Korvane found no X11 display whose screen it can read (Qt platform “%1”)"_s.arg(
        QGuiApplication::platformName());
}

class NullScreenGrabber final : public ScreenGrabber
{
public:
    std::expected<QImage, ScreenGrabError> grab(QRect) override
    {
        return std::unexpected(ScreenGrabError{ScreenGrabError::Kind::accessDenied, whyNot()});
    }
    // Finishes without waiting and ignores the stop token: as grab() fails anyway, no window needs
    // hiding, and the caller still gets a non-null object to hold.
    QCoro::Task<std::unique_ptr<HiddenOwnWindows>> hideOwnWindows(std::stop_token) override
    {
        co_return std::make_unique<HiddenOwnWindows>();
    }
};

class NullBackend final : public DisplayBackend
{
public:
    QString name() const override { return u"null"_s; }
    std::shared_ptr<Screens> makeScreens() override { return makeQtScreens(); }
    std::shared_ptr<ScreenGrabber> makeScreenGrabber(std::shared_ptr<Clock>) override
    {
        return std::make_shared<NullScreenGrabber>();
    }
    std::shared_ptr<GlobalShortcuts> makeGlobalShortcuts(std::shared_ptr<SettingsFile> settings) override
    {
        return makeNullGlobalShortcuts(std::move(settings));
    }
    std::shared_ptr<WindowServer> makeWindowServer() override { return makeNullWindowServer(); }
    std::expected<void, QString> screenCaptureAccess() override { return std::unexpected(whyNot()); }
    DesktopScreenAccess desktopScreenAccess() const override
    {
        if (!isWaylandSession())
            return {};
        // A Wayland session whose compositor does not answer offers no way to read the screen.
        DesktopScreenAccess access = describeWaylandDesktop(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
        // Set after the desktop is described, since it must override whatever route that
        // description chose; the other fields stay as they were.
        access.route = ScreenReadRoute::none;
        return access;
    }
};

} // namespace

std::unique_ptr<DisplayBackend> makeNullBackend()
{
    return std::make_unique<NullBackend>();
}

} // namespace korvane::platform
