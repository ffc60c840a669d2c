#include "platform/SystemTray.h"

#include <QGuiApplication>
#include <QMetaMethod>
#include <QSystemTrayIcon>

#include <qpa/qplatformnativeinterface.h>

namespace korvane::platform {

SystemTrayWatcher::SystemTrayWatcher(QObject* parent) : QObject(parent)
{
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
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayWatcher::trayWindowChanged()
{
    Q_EMIT changed();
}

} // namespace korvane::platform
