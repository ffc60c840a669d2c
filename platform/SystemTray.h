#pragma once

#include <QObject>

namespace korvane::platform {

// Tells whether a tray host (a status-notifier host or an X11 system tray) is there to show icons,
// and says when one comes or goes: an X11 system tray as Qt's X11 platform reports it, elsewhere a
// status-notifier host on the session bus. Main thread.
//
// Qt looks for a status-notifier host once, the first time a tray icon is shown or a tray is asked
// for, and keeps that answer: where there is no X11 tray to fall back on (Wayland), an icon shown
// before the panel's host has started never shows. So outside X11 isAvailable() asks Qt only once
// the host is there, and an icon should be shown only once isAvailable() is true.
class SystemTrayWatcher final : public QObject
{
    Q_OBJECT

public:
    explicit SystemTrayWatcher(QObject* parent = nullptr);

    static bool isAvailable();

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void trayWindowChanged();
    void statusNotifierHostChanged();
};

} // namespace korvane::platform
