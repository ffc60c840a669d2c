/*
 * Keeps named shortcuts in the settings file and hands their key events to coroutines as streams.
 * A stream registers its sink through listen(); a subclass pushes events into the sink, which
 * queues them and resumes the coroutine waiting in next(), and destroying the stream unregisters
 * it. New values come from setValue() or, through a file watcher and a short timer, from the file
 * itself, and both ways end in rebind() and a change notice. Streams, sinks and suspensions refer
 * back weakly, so they may outlive what they point to.
 */
#include "platform/Shortcuts.h"

#include "platform/core/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QKeySequence>
#include <QMetaObject>
#include <QTimer>

namespace korvane::platform {

namespace {

using namespace Qt::StringLiterals;

// A combination with another flag, such as the keypad's, fails isValid().
constexpr Qt::KeyboardModifiers comboModifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;

bool isModifierKey(Qt::Key key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

QString storageKey(const NamedShortcut& shortcut)
{
    return u"KeyboardShortcuts/"_s + shortcut.name;
}

} // namespace

QString KeyCombo::toString() const
{
    // Portable text is not translated, so a value stored under one interface language reads back
    // under another.
    return QKeySequence(QKeyCombination(modifiers, key)).toString(QKeySequence::PortableText);
}

QStringList KeyCombo::keyNames() const
{
    // Modifier names hold no "+", but a key may be "+" itself.
    const QString keyName = QKeySequence(key).toString(QKeySequence::PortableText);
    const QString all = toString();
    // The key name is cut off the end before splitting: "Ctrl++" less "+" leaves "Ctrl+", which
    // gives "Ctrl", and the key "+" is added back whole.
    QStringList names = all.left(all.size() - keyName.size()).split(u'+', Qt::SkipEmptyParts);
    names.append(keyName);
    return names;
}

std::optional<KeyCombo> KeyCombo::fromString(QStringView text)
{
    const QKeySequence sequence = QKeySequence::fromString(text.toString(), QKeySequence::PortableText);
    // Empty text gives a count of 0 and a chord such as "Ctrl+K, Ctrl+C" a count of 2; both are
    // refused.
    if (sequence.count() != 1)
        return std::nullopt;
    const KeyCombo combo{sequence[0].key(), sequence[0].keyboardModifiers()};
    if (!combo.isValid())
        return std::nullopt;
    return combo;
}

bool KeyCombo::isValid() const
{
    return key != Qt::Key_unknown && key != 0 && !isModifierKey(key) && (modifiers & ~comboModifiers) == 0;
}

std::optional<KeyEventKind> KeyEventStream::State::take()
{
    // The end goes before the queue: events still waiting when the stream ends are dropped.
    if (hasEnded() || queue.empty())
        return std::nullopt;
    const KeyEventKind event = queue.front();
    queue.pop_front();
    return event;
}

void KeyEventStream::State::wake()
{
    // The waiter is cleared before it is resumed, because the coroutine may call next() again and
    // store a new handle, which clearing afterwards would lose. Without a waiter this does
    // nothing, so a surplus wake is harmless.
    if (auto resumed = std::exchange(waiter, nullptr))
        resumed.resume();
}

void KeyEventStream::Sink::push(KeyEventKind event) const
{
    // This reference keeps the state alive while wake() runs, even if the listener destroys the
    // stream meanwhile.
    const auto state = state_.lock();
    if (!state || state->hasEnded())
        return;
    state->queue.push_back(event);
    state->wake();
}

void KeyEventStream::Sink::finish() const
{
    const auto state = state_.lock();
    if (!state || state->finished)
        return;
    // Takes effect at once: later pushes are dropped and next() no longer waits. Just the resuming
    // of a listener already waiting is put off.
    state->finished = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = state_] {
            if (const auto alive = weak.lock())
                alive->wake();
        },
        Qt::QueuedConnection);
}

KeyEventStream::KeyEventStream(std::stop_token token) : state_(std::make_shared<State>())
{
    // Set before the callback is registered, since a token already stopped runs the callback right
    // inside emplace().
    state_->token = token;
    // A stop may be requested on any thread, and from inside the listener's own handler: the waiting
    // listener is woken from the main loop, never where the request was made.
    onStop_.emplace(token, [weak = std::weak_ptr(state_)] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                if (const auto alive = weak.lock())
                    alive->wake();
            },
            Qt::QueuedConnection);
    });
}

KeyEventStream::~KeyEventStream()
{
    // Goes first: it waits for a stop callback running on another thread to return, so none is
    // under way while the rest is torn down.
    onStop_.reset();
    if (onDestroyed_)
        std::exchange(onDestroyed_, nullptr)();
}

const Logger& GlobalShortcuts::log()
{
    static const Logger logger(defaultLogSubsystem(), u"Shortcuts"_s);
    return logger;
}

GlobalShortcuts::GlobalShortcuts(std::shared_ptr<SettingsFile> defaults) : defaults_(std::move(defaults))
{}

GlobalShortcuts::~GlobalShortcuts() = default;

std::optional<KeyCombo> GlobalShortcuts::value(const NamedShortcut& shortcut)
{
    const QString key = storageKey(shortcut);
    // Three cases are kept apart: nothing stored gives the default, a cleared entry gives none,
    // and an unreadable one gives the default without being overwritten.
    if (!defaults_->contains(key)) {
        if (!shortcut.defaultValue)
            return std::nullopt;
        // Where the user's own keys may have been lost with a damaged file, the default is used
        // without being stored as if it were their choice.
        if (!defaults_->mayHaveLostEntries()) {
            defaults_->setString(key, shortcut.defaultValue->toString());
            (void)defaults_->sync();
        }
        return shortcut.defaultValue;
    }
    const std::optional<QString> stored = defaults_->stringValue(key);
    // A cleared shortcut has to stop here; further down it would be logged as unreadable and get
    // its default back.
    if (stored && stored->isEmpty())
        return std::nullopt;
    if (const auto combo = stored ? KeyCombo::fromString(*stored) : std::nullopt)
        return combo;
    // Left as it is: the user may mend the file; until then the default applies.
    log().error("Stored shortcut %{public}s cannot be read; using its default", {shortcut.name});
    return shortcut.defaultValue;
}

void GlobalShortcuts::setValue(const NamedShortcut& shortcut, std::optional<KeyCombo> combo)
{
    // An invalid combination is not refused but clears the shortcut.
    if (combo && !combo->isValid())
        combo.reset();
    defaults_->setString(storageKey(shortcut), combo ? combo->toString() : QString());
    (void)defaults_->sync();
    // Noted before rebinding, so that storedValuesChanged(), set off by this very write, compares
    // with the new value and does not rebind again.
    if (const auto followed = followed_.find(shortcut.name); followed != followed_.end())
        followed->second.value = combo;
    // Called whether or not the name has listeners.
    rebind(shortcut.name, combo);
    notifyChanged();
}

std::optional<QString> GlobalShortcuts::displayString(const NamedShortcut& shortcut)
{
    // Reading through value() means that asking for the text can store the default.
    const auto combo = value(shortcut);
    return combo ? std::optional(combo->toString()) : std::nullopt;
}

std::unique_ptr<KeyEventStream> GlobalShortcuts::events(const NamedShortcut& shortcut, std::stop_token token)
{
    const std::optional<KeyCombo> current = value(shortcut);
    // A stopped token still gets a stream, one that has already ended, but starts no watching.
    if (!token.stop_requested())
        followStoredValues(shortcut, current);
    return stream(shortcut.name, current, std::move(token));
}

void GlobalShortcuts::followStoredValues(const NamedShortcut& shortcut, std::optional<KeyCombo> current)
{
    followed_.insert_or_assign(shortcut.name, Followed{shortcut, current});
    // One watcher and one timer serve all names; later calls just record theirs.
    if (watcher_)
        return;
    watcher_ = std::make_unique<QFileSystemWatcher>();
    settle_ = std::make_unique<QTimer>();
    // An editor writes in several steps (a new file, a rename): read once they are done.
    settle_->setSingleShot(true);
    settle_->setInterval(100);
    // The timer is the context of all three connections, so they go when it is destroyed.
    QObject::connect(settle_.get(), &QTimer::timeout, settle_.get(), [this] { storedValuesChanged(); });
    // Starting a running timer restarts it: changes at 0, 40 and 80 ms lead to one reading at
    // about 180 ms.
    const auto changed = [this] { settle_->start(); };
    QObject::connect(watcher_.get(), &QFileSystemWatcher::fileChanged, settle_.get(), changed);
    QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, settle_.get(), changed);
    // The folder sees the file replaced or made anew; the file itself sees a change in place.
    const QFileInfo file(defaults_->filePath());
    if (file.absoluteDir().exists())
        watcher_->addPath(file.absolutePath());
    // A path must exist to be watched. A file made later is added by storedValuesChanged(), which
    // the folder's signal sets off.
    if (file.exists())
        watcher_->addPath(file.absoluteFilePath());
}

void GlobalShortcuts::storedValuesChanged()
{
    // A file replaced by a rename is a new file to watch.
    const QFileInfo file(defaults_->filePath());
    if (file.exists() && !watcher_->files().contains(file.absoluteFilePath()))
        watcher_->addPath(file.absoluteFilePath());
    // Read after the watch is renewed, so that a change made during the reading starts the timer
    // again.
    defaults_->reload();
    bool changed = false;
    for (auto& [name, followed] : followed_) {
        // An entry deleted from the file comes back as its default, which value() may store again.
        const std::optional<KeyCombo> current = value(followed.shortcut);
        if (current == followed.value)
            continue;
        followed.value = current;
        log().log("Shortcut %{public}s is now %{public}s, as the settings file says",
                  {name, current ? current->toString() : u"unassigned"_s});
        rebind(name, current);
        changed = true;
    }
    // One notice after the loop, however many names changed.
    if (changed)
        notifyChanged();
}

std::unique_ptr<KeyEventStream> GlobalShortcuts::events(KeyCombo combo, std::stop_token token)
{
    // A fixed combination is not entered in followed_, so edits to the file do not move it.
    return stream(QString(), combo, std::move(token));
}

std::unique_ptr<KeyEventStream> GlobalShortcuts::stream(const QString& name, std::optional<KeyCombo> combo,
                                                        std::stop_token token)
{
    auto stream = std::make_unique<KeyEventStream>(token);
    // Nothing was registered, so there is nothing to undo on destruction either.
    if (token.stop_requested())
        return stream;
    const ListenerId id = nextId_++;
    listen(id, name, combo, stream->sink());
    // Locking fails once the component is gone, and then there is no registration left to drop. It
    // would also fail for a component not owned by a shared_ptr, whose listeners would stay
    // registered.
    stream->setOnDestroyed([weak = weak_from_this(), id] {
        if (const auto alive = weak.lock())
            alive->stopListening(id);
    });
    return stream;
}

ShortcutSuspension GlobalShortcuts::suspend()
{
    // Counted so that overlapping suspensions act as one: two of them go 0, 1, 2, 1, 0, with
    // setSuspended(true) at the first step and setSuspended(false) at the last. Each ends just
    // once, since end() empties its function before running it.
    if (suspensions_++ == 0)
        setSuspended(true);
    return ShortcutSuspension([weak = weak_from_this()] {
        if (const auto alive = weak.lock(); alive && --alive->suspensions_ == 0)
            alive->setSuspended(false);
    });
}

} // namespace korvane::platform
