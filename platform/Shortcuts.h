#pragma once

// Global keyboard shortcuts: named shortcuts whose values live in the user defaults, streams of the
// key-down and key-up events of a named shortcut or of a fixed key combination wherever the focus is,
// and suspension of our grabs while the user records a new shortcut.
//
// Everything here runs on the main thread.

#include "platform/core/SettingsFile.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <Qt>

#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

class QFileSystemWatcher;
class QTimer;

namespace korvane::platform {

class Logger;

// A key with the modifiers held with it, as Qt names them: Control, Alt, Shift and Meta (the Super
// key). Letters are upper case (Qt::Key_A), whatever the Shift state.
struct KeyCombo
{
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;

    // The display and stored form: "Ctrl+Alt+A", "Esc", "Ctrl+Shift+F5".
    QString toString() const;
    // The keys to press, one name each, as toString() shows them: {"Ctrl", "Alt", "A"}.
    QStringList keyNames() const;
    // The combination a toString() text names; none for any other text, a lone modifier key or a
    // modifier other than the four above.
    static std::optional<KeyCombo> fromString(QStringView text);
    // Whether this names one non-modifier key with only the four modifiers above.
    bool isValid() const;

    friend bool operator==(const KeyCombo& a, const KeyCombo& b)
    {
        return a.key == b.key && a.modifiers.toInt() == b.modifiers.toInt();
    }
};

// A shortcut the user can change, stored under its name.
struct NamedShortcut
{
    QString name;
    std::optional<KeyCombo> defaultValue; // none: unassigned until the user records one
};

enum class KeyEventKind { keyDown, keyUp };

// The key events of one shortcut, in arrival order, for one listener. It ends, and next() gives none
// from then on, once the listener's token is stopped or the component stops delivering. Destroying
// the stream drops the component's registration, so its keys are released when nobody else uses them.
class KeyEventStream
{
    struct State;

public:
    // The component's end of a stream: delivers events while the stream exists.
    class Sink
    {
    public:
        Sink() = default;
        // Resumes the waiting listener at once, on this call's stack: the listener may drop streams
        // (this one included) before push returns.
        void push(KeyEventKind event) const;
        // Ends the stream on the next turn of the event loop.
        void finish() const;

    private:
        friend class KeyEventStream;
        explicit Sink(std::weak_ptr<State> state) : state_(std::move(state)) {}
        std::weak_ptr<State> state_;
    };

    explicit KeyEventStream(std::stop_token token);
    ~KeyEventStream();
    KeyEventStream(const KeyEventStream&) = delete;
    KeyEventStream& operator=(const KeyEventStream&) = delete;

    // The next event, or none once the stream has ended. One waiter at a time.
    auto next()
    {
        struct Awaiter
        {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->isReady(); }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
            std::optional<KeyEventKind> await_resume() const { return state->take(); }
        };
        return Awaiter{state_};
    }

    Sink sink() const { return Sink(state_); }
    // Runs once, when the stream is destroyed.
    void setOnDestroyed(std::function<void()> onDestroyed) { onDestroyed_ = std::move(onDestroyed); }

private:
    struct State
    {
        std::stop_token token;
        std::deque<KeyEventKind> queue;
        bool finished = false;
        std::coroutine_handle<> waiter;

        bool hasEnded() const { return finished || token.stop_requested(); }
        bool isReady() const { return hasEnded() || !queue.empty(); }
        std::optional<KeyEventKind> take();
        void wake();
    };

    std::shared_ptr<State> state_;
    std::optional<std::stop_callback<std::function<void()>>> onStop_;
    std::function<void()> onDestroyed_;
};

// While an object of this exists, none of our shortcuts is taken from other programs (a recorder is
// recording). Ends when destroyed or end() is called.
class ShortcutSuspension
{
public:
    ShortcutSuspension() = default;
    explicit ShortcutSuspension(std::function<void()> end) : end_(std::move(end)) {}
    ShortcutSuspension(ShortcutSuspension&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
    ShortcutSuspension& operator=(ShortcutSuspension&& other) noexcept
    {
        if (this != &other) {
            end();
            end_ = std::exchange(other.end_, nullptr);
        }
        return *this;
    }
    ~ShortcutSuspension() { end(); }

    bool isActive() const { return bool(end_); }
    void end()
    {
        if (end_)
            std::exchange(end_, nullptr)();
    }

private:
    std::function<void()> end_;
};

// Tells observers of the shortcut component that something they show may have changed.
class ShortcutsNotifier final : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    // A named shortcut's value changed (here, or by a hand in the settings file), or its keys were
    // lost to another program or taken back.
    void changed();
};

// The shortcut component. Values of named shortcuts are kept in the user defaults, in a group of
// their own ("KeyboardShortcuts/<name>", the value's toString(), an empty text when cleared); there is
// no cache, so every reading sees what was last stored, and a value changed in the file by a hand
// moves the listeners of its name at once. Keep it in a shared_ptr: streams and suspensions hold it
// weakly.
class GlobalShortcuts : public std::enable_shared_from_this<GlobalShortcuts>
{
public:
    explicit GlobalShortcuts(std::shared_ptr<SettingsFile> defaults);
    virtual ~GlobalShortcuts();
    GlobalShortcuts(const GlobalShortcuts&) = delete;
    GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

    // The shortcut's current value. The first reading of a name that has nothing stored stores its
    // default; a value the user cleared stays cleared.
    std::optional<KeyCombo> value(const NamedShortcut& shortcut);
    // Stores a new value (none clears it); listeners of the name follow it at once.
    void setValue(const NamedShortcut& shortcut, std::optional<KeyCombo> combo);
    // The current value as the user reads it ("Ctrl+Alt+A"), or none when unassigned.
    std::optional<QString> displayString(const NamedShortcut& shortcut);

    // Events of a named shortcut, following its value; an unassigned one delivers nothing until the
    // user records one.
    std::unique_ptr<KeyEventStream> events(const NamedShortcut& shortcut, std::stop_token token);
    // Events of a fixed combination.
    std::unique_ptr<KeyEventStream> events(KeyCombo combo, std::stop_token token);

    // Lets other programs (and our own recorder) have the keys until the suspension ends; events
    // are not delivered meanwhile.
    ShortcutSuspension suspend();

    // Whether another program holds keys of the named shortcut that is listened to, so that they
    // do not reach us; the component keeps trying to take them.
    virtual bool isTakenElsewhere(const QString& name) const
    {
        (void)name;
        return false;
    }
    // Whether keys reach this component from the desktop at all (X11 grabs, the desktop's shortcut
    // service). Where they cannot, named shortcuts keep their values but never fire: the user binds
    // Korvane's commands in the desktop's own keyboard settings instead.
    virtual bool canGrabKeys() const { return true; }
    const ShortcutsNotifier& notifier() const { return notifier_; }

protected:
    using ListenerId = std::uint64_t;

    // The "Shortcuts" category.
    static const Logger& log();

    // Starts delivering the events of `combo` (none: nothing yet) to `sink`. `name` is empty for a
    // fixed combination.
    virtual void listen(ListenerId id, const QString& name, std::optional<KeyCombo> combo,
                        KeyEventStream::Sink sink) = 0;
    // Stops delivering to the listener; may be called from inside one of its own events.
    virtual void stopListening(ListenerId id) = 0;
    // Moves the listeners of `name` to its new value.
    virtual void rebind(const QString& name, std::optional<KeyCombo> combo) = 0;
    // Called when the first suspension begins (true) and the last one ends (false).
    virtual void setSuspended(bool suspended) = 0;

    void notifyChanged() { Q_EMIT notifier_.changed(); }

private:
    struct Followed
    {
        NamedShortcut shortcut;
        std::optional<KeyCombo> value; // what its listeners are bound to
    };

    std::unique_ptr<KeyEventStream> stream(const QString& name, std::optional<KeyCombo> combo, std::stop_token token);
    // Watches the settings file from the first named listener on.
    void followStoredValues(const NamedShortcut& shortcut, std::optional<KeyCombo> value);
    // Reads the file again and moves the listeners of every value that changed in it.
    void storedValuesChanged();

    ShortcutsNotifier notifier_;
    std::map<QString, Followed> followed_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    std::unique_ptr<QTimer> settle_;
    std::shared_ptr<SettingsFile> defaults_;
    ListenerId nextId_ = 1;
    int suspensions_ = 0;
};

} // namespace korvane::platform
