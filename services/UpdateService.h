#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace korvane {

// The application's view of its updater. Main thread only.
class UpdateService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // A valid feed address and signing key are configured; fixed for the life of the process.
    virtual bool isAvailable() const = 0;
    // The version of an update found by a scheduled check and left for the user to act on.
    virtual std::optional<QString> pendingUpdateVersion() const = 0;
    // The updater's automatic-check switch: reads false and ignores writes without an updater.
    virtual bool checksForUpdatesAutomatically() const = 0;
    virtual void setChecksForUpdatesAutomatically(bool enabled) = 0;
    // A check the user asked for, now; it also shows a pending update. Nothing without an updater.
    virtual void checkForUpdates() = 0;

Q_SIGNALS:
    // `pendingUpdateVersion` changed: a menu already open shows the new state.
    void pendingUpdateVersionChanged();
};

} // namespace korvane
