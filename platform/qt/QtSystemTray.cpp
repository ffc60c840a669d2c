#include "platform/SystemTray.h"

#include "platform/desktop/MessageBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QSystemTrayIcon>

#include <qpa/qplatformnativeinterface.h>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

const QString watcherService = u"org.kde.StatusNotifierWatcher"_s;
const QString watcherPath = u"/StatusNotifierWatcher"_s;

bool isX11()
{
    return QGuiApplication::platformName() == u"xcb";
}

// Whether the session bus has a status-notifier watcher with a host (a panel that shows icons).
bool statusNotifierHostRegistered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!hasOwner(bus, watcherService))
        return false;
    QDBusMessage get =
        QDBusMessage::createMethodCall(watcherService, watcherPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get.setArguments({watcherService, u"IsStatusNotifierHostRegistered"_s});
    const QDBusMessage reply = bus.call(get, QDBus::Block, int(shortAnswerLimit.count()));
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

SystemTrayWatcher::SystemTrayWatcher(QObject* parent) : QObject(parent)
{
    if (!isX11()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        auto* watcher = new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &SystemTrayWatcher::statusNotifierHostChanged);
        bus.connect(watcherService, watcherPath, watcherService, u"StatusNotifierHostRegistered"_s, this,
                    SLOT(statusNotifierHostChanged()));
        return;
    }
    QObject* native = QGuiApplication::platformNativeInterface();
    if (!native)
        return;
    // The X11 platform's own signal: no public API tells of a tray that starts later.
    const int signal = native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)");
    const int slot = metaObject()->indexOfSlot("trayWindowChanged()");
    if (signal >= 0 && slot >= 0)
        connect(native, native->metaObject()->method(signal), this, metaObject()->method(slot));
}

bool SystemTrayWatcher::isAvailable()
{
    // Outside X11, Qt's answer is asked for only once it can be yes: it keeps its first one.
    if (!isX11() && !statusNotifierHostRegistered())
        return false;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayWatcher::statusNotifierHostChanged()
{
    Q_EMIT changed();
}

void SystemTrayWatcher::trayWindowChanged()
{
    Q_EMIT changed();
}

} // namespace korvane::platform
