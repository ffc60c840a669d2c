/*
 * Keeps named shortcuts bound in a GlobalShortcuts portal session and passes the portal's
 * Activated and Deactivated signals to the listeners as key-down and key-up events. A new name or
 * changed keys go through bindLater(), which on a later turn drops the old session and runs two
 * requests in order: CreateSession, whose answer brings the session handle, then BindShortcuts
 * with all of bound_. ask() starts a request and answered() picks the next step from step_, so one
 * request is under way at a time. Combinations without a name skip the portal and go to ownKeys_.
 */
#include "platform/desktop/PortalGlobalShortcuts.h"

#include "platform/core/Log.h"
#include "platform/desktop/MessageBus.h"
#include "platform/desktop/Portal.h"
#include "platform/desktop/PortalRequest.h"
#include "platform/shared/OwnWindowKeys.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// One entry of BindShortcuts' list: the shortcut's id and its properties (a(sa{sv})).
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};

// The order of the two fields is the wire format, so operator>> has to read them in the same
// order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// Registering the type with qDBusRegisterMetaType() needs this reading half as well as the writing
// one.
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument; // NOLINT(bugprone-return-const-ref-from-parameter): the form Qt's D-Bus streaming requires
}

} // namespace

// Lets bindShortcuts() put the list of these into a QVariant; the macro has to stand outside every
// named namespace.
Q_DECLARE_METATYPE(PortalShortcut)

namespace korvane::platform {

namespace {

const QString shortcutsInterface = u"org.freedesktop.portal.GlobalShortcuts"_s;

// Gives the XKB name of a key, hence "Prior" and "Next" for the page keys, or an empty string for
// a key not covered here. Letters come out in lower case: Key_C is two after Key_A, so it gives
// "c".
QString keyName(Qt::Key key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(u'a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QString(QChar(u'0' + (key - Qt::Key_0)));
    // Qt numbers the function keys in a row: Key_F5 is four after Key_F1, and adding 1 gives "F5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return u"F"_s + QString::number(key - Qt::Key_F1 + 1);
    static const std::map<Qt::Key, QString> named = {
        {Qt::Key_Space, u"space"_s},
        {Qt::Key_Return, u"Return"_s},
        {Qt::Key_Enter, u"KP_Enter"_s},
        {Qt::Key_Escape, u"Escape"_s},
        {Qt::Key_Tab, u"Tab"_s},
        {Qt::Key_Backspace, u"BackSpace"_s},
        {Qt::Key_Delete, u"Delete"_s},
        {Qt::Key_Insert, u"Insert"_s},
        {Qt::Key_Home, u"Home"_s},
        {Qt::Key_End, u"End"_s},
        {Qt::Key_PageUp, u"Prior"_s},
        {Qt::Key_PageDown, u"Next"_s},
        {Qt::Key_Left, u"Left"_s},
        {Qt::Key_Right, u"Right"_s},
        {Qt::Key_Up, u"Up"_s},
        {Qt::Key_Down, u"Down"_s},
        {Qt::Key_Print, u"Print"_s},
        {Qt::Key_Pause, u"Pause"_s},
        {Qt::Key_Minus, u"minus"_s},
        {Qt::Key_Equal, u"equal"_s},
        {Qt::Key_Comma, u"comma"_s},
        {Qt::Key_Period, u"period"_s},
        {Qt::Key_Slash, u"slash"_s},
        {Qt::Key_Semicolon, u"semicolon"_s},
        {Qt::Key_Apostrophe, u"apostrophe"_s},
    };
    const auto found = named.find(key);
    return found != named.end() ? found->second : QString();
}

class PortalGlobalShortcuts final : public QObject, public GlobalShortcuts
{
    Q_OBJECT

public:
    PortalGlobalShortcuts(std::shared_ptr<SettingsFile> settings, QDBusConnection bus)
        : GlobalShortcuts(std::move(settings)),
          bus_(std::move(bus))
    {
        // Both signals are subscribed to once for the life of the object, not per session, so
        // deliver() has to compare the session handle itself.
        bus_.connect(portal::service, portal::path, shortcutsInterface, u"Activated"_s, this,
                     SLOT(activated(QDBusMessage)));
        bus_.connect(portal::service, portal::path, shortcutsInterface, u"Deactivated"_s, this,
                     SLOT(deactivated(QDBusMessage)));
    }

    ~PortalGlobalShortcuts() override { closeSession(); }

protected:
    void listen(ListenerId id, const QString& name, std::optional<KeyCombo> combo, KeyEventStream::Sink sink) override
    {
        // A fixed combination is the run's own windows' to see.
        if (name.isEmpty()) {
            // A nameless listener without a combination is not registered anywhere and gets no
            // events.
            if (combo)
                ownKeys_.listen(id, *combo, std::move(sink));
            return;
        }
        // Registered before the check below, so a second listener for an already bound name gets
        // events without a new session. Listening again with the same id replaces the old sink.
        listeners_.insert_or_assign(id, Listener{name, std::move(sink)});
        const auto known = bound_.find(name);
        if (known != bound_.end() && known->second == combo)
            return;
        // The combination belongs to the name, not to the listener: the last one given holds for
        // every listener of that name.
        bound_.insert_or_assign(name, combo);
        bindLater();
    }

    // The id may be in either table, so both are told. The name stays in bound_, so the shortcut
    // remains bound and listening to it again with the same keys needs no new session.
    void stopListening(ListenerId id) override
    {
        listeners_.erase(id);
        ownKeys_.stopListening(id);
    }

    void rebind(const QString& name, std::optional<KeyCombo> combo) override
    {
        // A name nobody has listened to yet is ignored here; listen() brings its keys along when
        // it comes.
        const auto known = bound_.find(name);
        if (known == bound_.end() || known->second == combo)
            return;
        known->second = combo;
        bindLater();
    }

    void setSuspended(bool suspended) override
    {
        // The session stays open while suspended and deliver() drops its signals, so resuming
        // needs no new binding.
        suspended_ = suspended;
        ownKeys_.setSuspended(suspended);
    }

private Q_SLOTS:
    // (o session_handle, s shortcut_id, t timestamp, a{sv} options)
    void activated(const QDBusMessage& signal) { deliver(signal, KeyEventKind::keyDown); }
    void deactivated(const QDBusMessage& signal) { deliver(signal, KeyEventKind::keyUp); }

private:
    struct Listener
    {
        QString name;
        KeyEventStream::Sink sink;
    };
    // The request whose answer is awaited; bindLater() starts a new session only at none.
    enum class Step { none, createSession, bindShortcuts };

    void deliver(const QDBusMessage& signal, KeyEventKind kind)
    {
        const QList<QVariant> arguments = signal.arguments();
        // The test for an empty session_ matters: a first argument that is no object path reads as
        // an empty path, which would equal the handle of a session that does not exist.
        if (suspended_ || session_.isEmpty() || arguments.size() < 2
            || arguments.at(0).value<QDBusObjectPath>().path() != session_)
            return;
        // bindShortcuts() sends the shortcut's name as its id, so the id can be compared with
        // Listener::name.
        const QString id = arguments.at(1).toString();
        // A listener may drop streams (its own included) while it takes the event.
        std::vector<KeyEventStream::Sink> sinks;
        for (const auto& [listenerId, listener] : listeners_)
            if (listener.name == id)
                sinks.push_back(listener.sink);
        for (const KeyEventStream::Sink& sink : sinks)
            sink.push(kind);
    }

    // Binds every shortcut listened to on a later turn, once for all the changes made until then.
    void bindLater()
    {
        // Three listen() calls in one turn thus lead to one session that carries all three
        // shortcuts.
        if (bindPending_)
            return;
        bindPending_ = true;
        // With this as the timer's context, the call is dropped if the object is destroyed first.
        // The flag is cleared at the start so that changes made from then on schedule a turn of
        // their own.
        QTimer::singleShot(0, this, [this] {
            bindPending_ = false;
            if (step_ != Step::none) {
                // The request under way carries older values: bind again once it is answered.
                bindAgain_ = true;
                return;
            }
            // A session binds once: new keys need a new session.
            closeSession();
            createSession();
        });
    }

    // Empties session_ as it hands the handle over, so signals of the old session no longer match
    // in deliver() and a second call does nothing.
    void closeSession() { portal::closeSession(bus_, std::exchange(session_, {})); }

    // Asks the portal for `method`, whose answer comes to answered().
    void ask(Step step, const QString& method, QList<QVariant> arguments, QVariantMap options)
    {
        // The request listens for its answer from its construction, so this has to come before the
        // call is sent.
        auto* request = new portal::Request(bus_, this);
        request_ = request;
        connect(request, &portal::Request::answered, this, &PortalGlobalShortcuts::answered);
        step_ = step;
        // The call only starts the request: the user's answer comes later, to answered(), as long as
        // it takes.
        auto* watcher = new QDBusPendingCallWatcher(
            bus_.asyncCall(request->call(shortcutsInterface, method, std::move(arguments), std::move(options)),
                           int(shortAnswerLimit.count())),
            this);
        // This reply only says whether the request was started, and it may arrive after the answer
        // itself. By then request_ is null or a newer request, and the reply is ignored; the
        // QPointer covers a request that is already deleted.
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, method, asked = QPointer(request)](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    if (!asked || request_ != asked)
                        return;
                    if (w->isError()) {
                        log().error("The desktop's shortcut service refused %{public}s: %{public}s",
                                    {method, w->error().message()});
                        // The request may still be under way.
                        asked->close();
                        endRequest();
                        return;
                    }
                    // When the reply names the path already listened on, listen() leaves it at
                    // that.
                    asked->listen(w->reply());
                });
    }

    void endRequest()
    {
        // Deleted later: this may run while the request hands on its answer.
        if (request_) {
            // Cut off at once, because the object lives on until the event loop deletes it and
            // must not reach answered() again.
            disconnect(request_, nullptr, this, nullptr);
            request_->deleteLater();
        }
        request_ = nullptr;
        step_ = Step::none;
    }

    void createSession()
    {
        // The token names the session to be made; its full handle comes in the results that
        // answered() reads.
        ask(Step::createSession, u"CreateSession"_s, {}, {{u"session_handle_token"_s, portal::newToken()}});
    }

    void bindShortcuts()
    {
        // Sends every name in bound_, not just the changed ones, since the new session starts with
        // no shortcuts.
        QList<PortalShortcut> shortcuts;
        for (const auto& [name, combo] : bound_) {
            QVariantMap properties{{u"description"_s, name}};
            // Without recorded keys, or with a key that has no portal name, the shortcut is still
            // bound but carries no suggestion.
            if (const QString trigger = combo ? portalTrigger(*combo) : QString(); !trigger.isEmpty())
                properties.insert(u"preferred_trigger"_s, trigger);
            shortcuts.append(PortalShortcut{name, properties});
        }
        // Session, shortcuts and parent window, in the order BindShortcuts takes them;
        // Request::call() appends the options as the last argument.
        ask(Step::bindShortcuts, u"BindShortcuts"_s,
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString()}, {});
    }

    void answered(uint code, const QVariantMap& results)
    {
        // Read first, because endRequest() sets step_ back to none.
        const Step step = step_;
        endRequest();
        // 1: the user said no; 2: anything else.
        if (code != 0) {
            log().error("The desktop did not give Korvane its shortcuts (answer %{public}u)", {code});
            // bound_ is kept, so the next change of a name or its keys starts over with the whole
            // set.
            closeSession();
            return;
        }
        if (step == Step::createSession) {
            session_ = results.value(u"session_handle"_s).toString();
            if (session_.isEmpty()) {
                // Older portals answer with an object path.
                session_ = results.value(u"session_handle"_s).value<QDBusObjectPath>().path();
            }
            bindShortcuts();
            return;
        }
        log().log("The desktop's shortcut service took %{public}ld shortcuts", {qsizetype(bound_.size())});
        notifyChanged();
        // Keys that changed while a request was under way are in bound_ by now, but the session
        // just bound may hold the older ones, so a fresh session follows.
        if (std::exchange(bindAgain_, false)) {
            closeSession();
            createSession();
        }
    }

    QDBusConnection bus_;
    std::map<ListenerId, Listener> listeners_;
    OwnWindowKeys ownKeys_;
    // The keys last asked for under each name; nullopt means that none are suggested. Entries stay
    // when their listeners go.
    std::map<QString, std::optional<KeyCombo>> bound_;
    // The handle of the open session, empty when there is none.
    QString session_;
    // The request under way, if any.
    portal::Request* request_ = nullptr;
    Step step_ = Step::none;
    bool bindPending_ = false;
    bool bindAgain_ = false;
    bool suspended_ = false;
};

} // namespace

// Modifiers come in a fixed order before the key: Ctrl+Shift+PageUp gives "CTRL+SHIFT+Prior"
// whatever order they were pressed in. A key without a name gives an empty string rather than
// modifiers alone.
QString portalTrigger(const KeyCombo& combo)
{
    const QString key = keyName(combo.key);
    if (key.isEmpty())
        return {};
    QStringList parts;
    if (combo.modifiers & Qt::ControlModifier)
        parts << u"CTRL"_s;
    if (combo.modifiers & Qt::AltModifier)
        parts << u"ALT"_s;
    if (combo.modifiers & Qt::ShiftModifier)
        parts << u"SHIFT"_s;
    if (combo.modifiers & Qt::MetaModifier)
        parts << u"LOGO"_s;
    parts << key;
    return parts.join(u'+');
}

std::shared_ptr<GlobalShortcuts> makePortalGlobalShortcuts(std::shared_ptr<SettingsFile> settings, QDBusConnection bus,
                                                           std::chrono::milliseconds wait)
{
    if (!bus.isConnected())
        return nullptr;
    // Reading the version property serves as the test for the interface: an error or a timeout
    // means no portal shortcuts, and the number itself is not looked at.
    QDBusMessage get =
        QDBusMessage::createMethodCall(portal::service, portal::path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << shortcutsInterface << u"version"_s;
    // Blocks the calling thread until the reply comes or the wait is over.
    const QDBusMessage reply = bus.call(get, QDBus::Block, int(wait.count()));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return nullptr;
    // Qt can only marshal the list in bindShortcuts() once both the entry and the list type are
    // registered.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    return std::make_shared<PortalGlobalShortcuts>(std::move(settings), std::move(bus));
}

} // namespace korvane::platform

#include "PortalGlobalShortcuts.moc"
