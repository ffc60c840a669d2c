#pragma once

#include <QObject>

namespace korvane::platform {

// Tells whether a tray host (a status-notifier host or an X11 system tray) is there to show icons,
// and says when an X11 system tray comes or goes, as Qt's X11 platform reports it. On other
// platforms changed() is never sent. Main thread.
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
};

} // namespace korvane::platform
