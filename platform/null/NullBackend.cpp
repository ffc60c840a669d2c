#include "platform/null/NullBackend.h"

#include "platform/qt/OwnWindowKeys.h"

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
    QCoro::Task<std::unique_ptr<HiddenOwnWindows>> hideOwnWindows(std::stop_token) override
    {
        co_return std::make_unique<HiddenOwnWindows>();
    }
};

// Keeps the values the user gives, so that settings still show and store them; no key arrives: the
// user binds Korvane's commands in the desktop's keyboard settings.
class NullGlobalShortcuts final : public GlobalShortcuts
{
public:
    using GlobalShortcuts::GlobalShortcuts;
    bool canGrabKeys() const override { return false; }

protected:
    // Named shortcuts never fire; a fixed combination still reaches the run through our own windows.
    void listen(ListenerId id, const QString& name, std::optional<KeyCombo> combo, KeyEventStream::Sink sink) override
    {
        if (name.isEmpty() && combo)
            ownKeys_.listen(id, *combo, std::move(sink));
    }
    void stopListening(ListenerId id) override { ownKeys_.stopListening(id); }
    void rebind(const QString&, std::optional<KeyCombo>) override {}
    void setSuspended(bool suspended) override { ownKeys_.setSuspended(suspended); }

private:
    OwnWindowKeys ownKeys_;
};

class NullWindowServer final : public WindowServer
{
public:
    std::vector<ServerWindow> onScreenWindows() override { return {}; }
    bool listsWindows() const override { return false; }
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
        access.route = ScreenReadRoute::none;
        return access;
    }
};

} // namespace

std::unique_ptr<DisplayBackend> makeNullBackend()
{
    return std::make_unique<NullBackend>();
}

std::shared_ptr<GlobalShortcuts> makeNullGlobalShortcuts(std::shared_ptr<SettingsFile> settings)
{
    return std::make_shared<NullGlobalShortcuts>(std::move(settings));
}

std::shared_ptr<WindowServer> makeNullWindowServer()
{
    return std::make_shared<NullWindowServer>();
}

} // namespace korvane::platform
