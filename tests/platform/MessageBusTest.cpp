// A bus that has hung must hold no caller for good: whether it takes clients is found out within a
// limit before Qt connects to it, and a short question to it ends within its limit as a no.

#include "platform/desktop/MessageBus.h"

#include "fakes/FakeBusService.h"

#include <QDBusConnection>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace korvane::platform;
using korvane::testing::PrivateBus;
using namespace Qt::StringLiterals;

namespace {

// A socket that takes connections into its queue, but that nobody ever serves.
class UnservedSocket
{
public:
    UnservedSocket() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const QByteArray path = QFile::encodeName(folder_.filePath(u"bus"_s));
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::memcpy(where.sun_path, path.constData(), std::size_t(path.size()));
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
        EXPECT_EQ(::listen(fd_, 4), 0);
        address_ = u"unix:path="_s + QString::fromUtf8(path);
    }
    ~UnservedSocket() { ::close(fd_); }
    QString address() const { return address_; }

private:
    QTemporaryDir folder_;
    int fd_;
    QString address_;
};

} // namespace

TEST(MessageBusTest, ABusIsCheckedForClientsWithinItsLimitBeforeQtConnects)
{
    PrivateBus working;
    PrivateBus hung;
    hung.hang();
    UnservedSocket unserved;
    const struct
    {
        const char* name;
        QString address;
        bool takesClients;
    } cases[] = {
        {"a working bus", working.address(), true},
        {"a bus whose daemon has stopped", hung.address(), false},
        {"a socket nobody serves", unserved.address(), false},
        // Qt finds out itself, at once, and says so.
        {"no bus at all", u"unix:path=/nonexistent/korvane-bus"_s, true},
        {"another kind of address, not checked", u"tcp:host=localhost,port=1"_s, true},
        {"an abstract socket name, escaped", u"unix:abstract=/korvane%2dnobody-listens"_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = busTakesClients(c.address, std::chrono::seconds(2));
        EXPECT_EQ(checked.has_value(), c.takesClients);
        if (!checked)
            EXPECT_EQ(checked.error(), u"did not answer within 2 seconds"_s);
    }
}

TEST(MessageBusTest, AShortQuestionToABusThatHasHungEndsAsANo)
{
    PrivateBus bus;
    QDBusConnection owner = QDBusConnection::connectToBus(bus.address(), u"message-bus-owner"_s);
    QDBusConnection asker = QDBusConnection::connectToBus(bus.address(), u"message-bus-asker"_s);
    ASSERT_TRUE(owner.registerService(u"org.example.Owned"_s));

    EXPECT_TRUE(hasOwner(asker, u"org.example.Owned"_s, std::chrono::seconds(2)));
    EXPECT_FALSE(hasOwner(asker, u"org.example.Unowned"_s, std::chrono::seconds(2)));
    bus.hang();
    EXPECT_FALSE(hasOwner(asker, u"org.example.Owned"_s, std::chrono::seconds(1)));

    QDBusConnection::disconnectFromBus(u"message-bus-asker"_s);
    QDBusConnection::disconnectFromBus(u"message-bus-owner"_s);
}
