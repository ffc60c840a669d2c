#include "platform/shared/OwnWindowKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <vector>

namespace korvane::platform {

OwnWindowKeys::OwnWindowKeys() = default;

OwnWindowKeys::~OwnWindowKeys()
{
    if (filtering_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void OwnWindowKeys::listen(std::uint64_t id, KeyCombo combo, KeyEventStream::Sink sink)
{
    listeners_.insert_or_assign(id, Listener{combo, std::move(sink)});
    if (!filtering_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        filtering_ = true;
    }
}

void OwnWindowKeys::stopListening(std::uint64_t id)
{
    listeners_.erase(id);
    // Every key event of the application passes the filter: it stays only while someone listens.
    if (listeners_.empty() && filtering_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
        filtering_ = false;
    }
}

bool OwnWindowKeys::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A key event goes to the window first and then to its focused widget: counted once, at the window.
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWindowType() || suspended_)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    const KeyCombo pressed{Qt::Key(key->key()),
                           key->modifiers()
                               & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier)};
    std::vector<KeyEventStream::Sink> matching;
    for (const auto& [id, listener] : listeners_)
        if (listener.combo == pressed)
            matching.push_back(listener.sink);
    if (matching.empty())
        return false;
    // A held key repeats; the combination was pressed once.
    if (!key->isAutoRepeat()) {
        const KeyEventKind kind = type == QEvent::KeyPress ? KeyEventKind::keyDown : KeyEventKind::keyUp;
        // A listener may stop listening, this one or others, from inside its event.
        for (const KeyEventStream::Sink& sink : matching)
            sink.push(kind);
    }
    return true;
}

} // namespace korvane::platform
