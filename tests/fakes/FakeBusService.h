#pragma once

// A message bus of the test's own, and what the tests' stand-ins for desktop services on it share:
// a connection of their own, an object and a well-known name on it, and a thread of their own that
// answers, so that the client may block on the test's thread while it waits for them.

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

namespace korvane::testing {

// A message bus of the test's own, never the system's: a dbus-daemon with a minimal configuration.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();

    QString address() const { return address_; }
    // Stops the bus's daemon where it is, as a bus that has hung: it takes no client and answers
    // nothing, though its socket is still there.
    void hang();

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
};

// A stand-in answers every message to its object in handleMessage(), on its thread.
class FakeBusService : public QDBusVirtualObject
{
public:
    // Serves `path` (and the paths below it with SubPath) under the name `service` on a new
    // connection called `connection` to the bus at `address`.
    FakeBusService(const QString& address, QString connection, QString path, const QString& service,
                   QDBusConnection::VirtualObjectRegisterOption paths = QDBusConnection::SingleNode);
    ~FakeBusService() override;

    QString introspect(const QString&) const override { return {}; }

protected:
    // The service's own connection: what it sends signals on.
    QDBusConnection& bus() { return bus_; }
    // Leaves the bus and ends the thread, once no message is being handled. A stand-in whose
    // handleMessage() uses its own members calls this first in its destructor, before they go.
    void stop();

private:
    QString connection_;
    QString path_;
    QDBusConnection bus_;
    QThread thread_;
};

} // namespace korvane::testing
