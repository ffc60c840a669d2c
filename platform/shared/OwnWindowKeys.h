#pragma once

#include "platform/Shortcuts.h"

#include <QObject>

#include <cstdint>
#include <map>

namespace korvane::platform {

// Fixed key combinations pressed while one of our own windows has the keyboard. On desktops that let
// no program take keys from the others (Wayland), this is how a run's Esc, Ctrl+C and Space reach
// it: its full-screen surfaces have the keyboard while it is on screen. Main thread only.
class OwnWindowKeys final : public QObject
{
public:
    OwnWindowKeys();
    ~OwnWindowKeys() override;

    void listen(std::uint64_t id, KeyCombo combo, KeyEventStream::Sink sink);
    void stopListening(std::uint64_t id);
    // While suspended (a recorder is recording), keys are left to the window that has them.
    void setSuspended(bool suspended) { suspended_ = suspended; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Listener
    {
        KeyCombo combo;
        KeyEventStream::Sink sink;
    };
    std::map<std::uint64_t, Listener> listeners_;
    bool filtering_ = false;
    bool suspended_ = false;
};

} // namespace korvane::platform
