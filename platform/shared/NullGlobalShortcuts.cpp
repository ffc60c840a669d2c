#include "platform/shared/NullGlobalShortcuts.h"

#include "platform/shared/OwnWindowKeys.h"

namespace korvane::platform {

namespace {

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

} // namespace

std::shared_ptr<GlobalShortcuts> makeNullGlobalShortcuts(std::shared_ptr<SettingsFile> settings)
{
    return std::make_shared<NullGlobalShortcuts>(std::move(settings));
}

std::shared_ptr<WindowServer> makeNullWindowServer()
{
    return std::make_shared<NullWindowServer>();
}

} // namespace korvane::platform
