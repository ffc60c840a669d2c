#pragma once

// Qt connects to a message bus on the one thread that carries all of its D-Bus traffic, and waits
// without any limit for the bus to take the new client: a bus that has hung (its daemon stopped,
// or overwhelmed) would hold that thread, and with it every D-Bus call of the process, for good.
// So a bus is asked here first, within a deadline, whether it takes clients.

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <expected>

namespace korvane::platform {

// The system bus's address: $DBUS_SYSTEM_BUS_ADDRESS, else its standard socket.
QString systemBusAddress();

// Whether the bus at `address` (a D-Bus address) takes a client within `deadline`: it accepts a
// connection on its socket and answers the greeting that every client opens with. A bus that is not
// there at all is left for Qt to find out, at once, as are addresses of other kinds than local
// sockets. Blocks for up to `deadline`: call it off the main thread. The error is a clause such as
// "did not answer within 10 seconds".
std::expected<void, QString> busTakesClients(const QString& address, std::chrono::milliseconds deadline);

// How long a short question to a desktop service on the session bus may take (whether it is there,
// one setting, the start of a request whose answer comes later as a signal): past that the service
// counts as not answering, so that a hung bus holds no caller for good.
inline constexpr std::chrono::milliseconds shortAnswerLimit{5'000};

// Whether `name` has an owner on `bus`, asked within `limit`; no when the bus does not answer.
bool hasOwner(const QDBusConnection& bus, const QString& name, std::chrono::milliseconds limit = shortAnswerLimit);

// "did not answer within N seconds", whole seconds rounded up.
QString notAnsweredWithin(std::chrono::milliseconds deadline);

} // namespace korvane::platform
