#pragma once

#include "platform/Shortcuts.h"

#include <QTemporaryDir>

#include <algorithm>
#include <set>
#include <vector>

namespace korvane::testing {

// A settings file of its own in a folder that goes with it.
struct TemporaryDefaults
{
    QTemporaryDir folder;
    std::shared_ptr<platform::SettingsFile> defaults =
        std::make_shared<platform::SettingsFile>(folder.filePath(QStringLiteral("settings.ini")));
};

// The shortcut component with real stored values and key events the test sends. Make it with
// std::make_shared: streams hold it weakly.
class FakeGlobalShortcuts final : private TemporaryDefaults, public platform::GlobalShortcuts
{
public:
    struct Listener
    {
        ListenerId id;
        QString name;
        std::optional<platform::KeyCombo> combo;
        platform::KeyEventStream::Sink sink;
    };

    FakeGlobalShortcuts() : GlobalShortcuts(TemporaryDefaults::defaults) {}
    explicit FakeGlobalShortcuts(std::shared_ptr<platform::SettingsFile> stored) : GlobalShortcuts(std::move(stored)) {}

    std::vector<Listener> listeners;
    bool suspended = false;
    // False: a desktop where no key reaches Korvane (the user binds its commands instead).
    bool grabsKeys = true;
    bool canGrabKeys() const override { return grabsKeys; }

    // Another program takes the keys of a named shortcut (true) or lets them go (false).
    void setTakenElsewhere(const QString& name, bool taken)
    {
        if (taken ? taken_.insert(name).second : taken_.erase(name) > 0)
            notifyChanged();
    }
    bool isTakenElsewhere(const QString& name) const override { return taken_.contains(name); }

    // Delivers a key event to every listener of `combo` that is there when its turn comes, as the
    // real component does; nothing while suspended.
    void send(platform::KeyCombo combo, platform::KeyEventKind kind)
    {
        if (suspended)
            return;
        std::vector<ListenerId> matching;
        for (const Listener& listener : listeners)
            if (listener.combo == combo)
                matching.push_back(listener.id);
        for (const ListenerId id : matching) {
            const auto found = std::ranges::find(listeners, id, &Listener::id);
            if (found == listeners.end())
                continue;
            const auto sink = found->sink;
            sink.push(kind);
        }
    }
    void press(platform::KeyCombo combo) { send(combo, platform::KeyEventKind::keyDown); }
    void release(platform::KeyCombo combo) { send(combo, platform::KeyEventKind::keyUp); }
    void click(platform::KeyCombo combo)
    {
        press(combo);
        release(combo);
    }

    std::size_t listenerCount(platform::KeyCombo combo) const
    {
        return std::size_t(std::ranges::count(listeners, std::optional(combo), &Listener::combo));
    }

protected:
    void listen(ListenerId id, const QString& name, std::optional<platform::KeyCombo> combo,
                platform::KeyEventStream::Sink sink) override
    {
        listeners.push_back({id, name, combo, std::move(sink)});
    }
    void stopListening(ListenerId id) override
    {
        std::erase_if(listeners, [id](const Listener& l) { return l.id == id; });
    }
    void rebind(const QString& name, std::optional<platform::KeyCombo> combo) override
    {
        for (Listener& listener : listeners)
            if (!listener.name.isEmpty() && listener.name == name)
                listener.combo = combo;
    }
    void setSuspended(bool value) override { suspended = value; }

private:
    std::set<QString> taken_;
};

} // namespace korvane::testing
