#include "platform/desktop/MessageBus.h"

#include "platform/core/FileDescriptor.h"

#include <QByteArray>
#include <QDBusMessage>
#include <QStringList>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

// The socket of the first local-socket entry of `address` ("unix:path=…" or "unix:abstract=…",
// values %-escaped), with the length of its used part.
std::optional<std::pair<sockaddr_un, socklen_t>> localSocketOf(const QString& address)
{
    for (const QString& entry : address.split(u';', Qt::SkipEmptyParts)) {
        if (entry.section(u':', 0, 0) != u"unix"_s)
            continue;
        for (const QString& pair : entry.section(u':', 1).split(u',', Qt::SkipEmptyParts)) {
            const QString key = pair.section(u'=', 0, 0);
            if (key != u"path"_s && key != u"abstract"_s)
                continue;
            const QByteArray value = QByteArray::fromPercentEncoding(pair.section(u'=', 1).toUtf8());
            sockaddr_un socket{};
            socket.sun_family = AF_UNIX;
            const bool abstract = key == u"abstract"_s;
            // An abstract name starts with a NUL byte; a path ends with one.
            if (value.isEmpty() || std::size_t(value.size()) + 1 > sizeof socket.sun_path)
                return std::nullopt;
            std::memcpy(socket.sun_path + (abstract ? 1 : 0), value.constData(), std::size_t(value.size()));
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + value.size() + 1);
            return std::pair{socket, length};
        }
    }
    return std::nullopt;
}

int millisecondsUntil(Clock::time_point end)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 1000));
}

// Waits until `fd` is ready for `events` or `end` has passed; false then.
bool waitFor(int fd, short events, Clock::time_point end)
{
    while (Clock::now() < end) {
        pollfd wanted{fd, events, 0};
        const int ready = ::poll(&wanted, 1, millisecondsUntil(end));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true; // the next read or write tells what is wrong
    }
    return false;
}

} // namespace

QString systemBusAddress()
{
    const QString configured = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return configured.isEmpty() ? u"unix:path=/var/run/dbus/system_bus_socket"_s : configured;
}

bool hasOwner(const QDBusConnection& bus, const QString& name, std::chrono::milliseconds limit)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage question = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                           u"org.freedesktop.DBus"_s, u"NameHasOwner"_s);
    question << name;
    const QDBusMessage answer = bus.call(question, QDBus::Block, int(limit.count()));
    return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()
        && answer.arguments().constFirst().toBool();
}

QString notAnsweredWithin(std::chrono::milliseconds deadline)
{
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(deadline).count();
    return u"did not answer within %1 %2"_s.arg(QString::number(seconds), seconds == 1 ? u"second"_s : u"seconds"_s);
}

std::expected<void, QString> busTakesClients(const QString& address, std::chrono::milliseconds deadline)
{
    const auto target = localSocketOf(address);
    if (!target)
        return {};
    const Clock::time_point end = Clock::now() + deadline;
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return {};
    const auto* where = reinterpret_cast<const sockaddr*>(&target->first);
    // A bus whose queue of new clients is full refuses for now; one that is not there, for good.
    while (::connect(socket.get(), where, target->second) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EINPROGRESS) {
            if (!waitFor(socket.get(), POLLOUT, end))
                return std::unexpected(notAnsweredWithin(deadline));
            break;
        }
        if (errno != EAGAIN)
            return {};
        if (Clock::now() >= end)
            return std::unexpected(notAnsweredWithin(deadline));
        ::poll(nullptr, 0, std::min(millisecondsUntil(end), 20));
    }

    // Every client opens with a NUL byte and an authentication request; a bus that works answers it
    // at once, whether it accepts or not.
    const QByteArray greeting =
        QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(::geteuid()).toHex() + "\r\n";
    qsizetype sent = 0;
    while (sent < greeting.size()) {
        const ssize_t written =
            ::send(socket.get(), greeting.constData() + sent, std::size_t(greeting.size() - sent), MSG_NOSIGNAL);
        if (written > 0) {
            sent += written;
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return {};
        if (!waitFor(socket.get(), POLLOUT, end))
            return std::unexpected(notAnsweredWithin(deadline));
    }
    for (;;) {
        if (!waitFor(socket.get(), POLLIN, end))
            return std::unexpected(notAnsweredWithin(deadline));
        char answer[256];
        const ssize_t read = ::recv(socket.get(), answer, sizeof answer, 0);
        // Any answer, or the bus closing the connection, shows that it is alive.
        if (read >= 0 || (errno != EAGAIN && errno != EINTR))
            return {};
    }
}

} // namespace korvane::platform
