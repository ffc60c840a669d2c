#include "platform/desktop/ScreenCastPortal.h"
#include "platform/wayland/ScreenCastGrabber.h"

#include "support/AsyncTesting.h"
#include "fakes/FakeBusService.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;
using Kind = platform::ScreenCastError::Kind;

namespace {

// One stream of Start's answer: a(ua{sv}).
struct PortalStream
{
    uint node = 0;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalStream& stream)
{
    argument.beginStructure();
    argument << stream.node << stream.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalStream& stream)
{
    argument.beginStructure();
    argument >> stream.node >> stream.properties;
    argument.endStructure();
    return argument; // NOLINT(bugprone-return-const-ref-from-parameter): the form Qt's D-Bus streaming requires
}

} // namespace

Q_DECLARE_METATYPE(PortalStream)

namespace {

const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString screenCastInterface = u"org.freedesktop.portal.ScreenCast"_s;

// The desktop portal's ScreenCast interface on a private bus, as far as a client uses it: each
// step answered with a Response on the request's object (or, where told, never), and a socket for
// the PipeWire connection. It runs on a thread of its own, so that the client may wait for it.
class FakeScreenCastPortal final : public FakeBusService
{
public:
    explicit FakeScreenCastPortal(const QString& address)
        : FakeBusService(address, u"fake-screencast"_s, portalPath, u"org.freedesktop.portal.Desktop"_s,
                         QDBusConnection::SubPath)
    {
        qDBusRegisterMetaType<PortalStream>();
        qDBusRegisterMetaType<QList<PortalStream>>();
    }
    ~FakeScreenCastPortal() override { stop(); }

    // The answer to each step (0: yes, 1: the user said no, 2: anything else; none: never).
    std::map<QString, std::optional<uint>> answers = {
        {u"CreateSession"_s, 0u}, {u"SelectSources"_s, 0u}, {u"Start"_s, 0u}};
    // What Start gives back for a yes.
    QString newToken = u"token-2"_s;
    QList<PortalStream> streams = {
        {47, {{u"position"_s, QPoint(0, 0)}, {u"size"_s, QSize(1280, 800)}, {u"source_type"_s, 1u}}},
        {48, {{u"size"_s, QSize(1920, 1080)}}},
    };

    QVariantMap selection() const
    {
        std::scoped_lock lock(mutex_);
        return selection_;
    }
    QStringList calls() const
    {
        std::scoped_lock lock(mutex_);
        return calls_;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        {
            std::scoped_lock lock(mutex_);
            calls_ << message.interface().section(u'.', -1) + u'.' + member;
        }
        if (message.interface() == u"org.freedesktop.DBus.Properties"_s) {
            const QString property = message.arguments().value(1).toString();
            const uint value = property == u"version"_s ? 4u : 3u;
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        if (message.interface() == u"org.freedesktop.portal.Session"_s
            || message.interface() == u"org.freedesktop.portal.Request"_s) {
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() != screenCastInterface)
            return false;
        const QList<QVariant> arguments = message.arguments();
        if (member == u"OpenPipeWireRemote"_s) {
            int ends[2];
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
            // Nobody answers on the other end.
            ::close(ends[1]);
            connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[0]))));
            ::close(ends[0]);
            return true;
        }
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.last());
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString request =
            u"/org/freedesktop/portal/desktop/request/"_s + sender + u'/' + options.value(u"handle_token"_s).toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QVariantMap results;
        if (member == u"CreateSession"_s) {
            results.insert(u"session_handle"_s,
                           u"/org/freedesktop/portal/desktop/session/"_s + sender + u'/'
                               + options.value(u"session_handle_token"_s).toString());
        } else if (member == u"SelectSources"_s) {
            std::scoped_lock lock(mutex_);
            selection_ = options;
        } else if (member == u"Start"_s) {
            results.insert(u"streams"_s, QVariant::fromValue(streams));
            results.insert(u"restore_token"_s, newToken);
        }
        const std::optional<uint> code = answers.at(member);
        if (!code)
            return true;
        QDBusMessage response = QDBusMessage::createSignal(request, u"org.freedesktop.portal.Request"_s, u"Response"_s);
        response << *code << (*code == 0 ? results : QVariantMap());
        connection.send(response);
        return true;
    }

private:
    mutable std::mutex mutex_;
    QVariantMap selection_;
    QStringList calls_;
};

struct ScreenCastFixture
{
    explicit ScreenCastFixture(platform::ScreenCastPortal::TimeLimits limits = {})
        : portal(client, folder.filePath(u"state/korvane/screencast-restore-token"_s), limits)
    {}
    ~ScreenCastFixture() { QDBusConnection::disconnectFromBus(u"screencast-client"_s); }

    void storeToken(const QByteArray& token)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(portal.tokenFile()).absolutePath()));
        QFile file(portal.tokenFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(token);
    }
    QByteArray storedToken() const
    {
        QFile file(portal.tokenFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }

    PrivateBus bus;
    QTemporaryDir folder;
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), u"screencast-client"_s);
    platform::ScreenCastPortal portal;
};

} // namespace

// Without the portal Korvane may not read the screen, and says why; a grab then is a denied access.
TEST(ScreenCastPortal, WithoutThePortalAccessIsDeniedWithAReason)
{
    ScreenCastFixture fixture;
    ASSERT_TRUE(fixture.client.isConnected());
    const auto access = fixture.portal.access();
    ASSERT_FALSE(access.has_value());
    EXPECT_EQ(access.error().kind, Kind::noPortal);
    EXPECT_TRUE(access.error().description.contains(u"org.freedesktop.portal.ScreenCast"_s))
        << access.error().description.toStdString();
    const auto started = fixture.portal.start();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().kind, Kind::noPortal);
    EXPECT_EQ(platform::screenGrabError(started.error()).kind, platform::ScreenGrabError::Kind::accessDenied);
    EXPECT_EQ(platform::screenGrabError(started.error()).description, started.error().description);
}

// The session asks for every display, without the pointer, to be kept until the user takes it
// back, with the token of the last time; the desktop's new token replaces it, user-only; the
// streams come with what the portal said of each; and the session is closed with its object.
TEST(ScreenCastPortal, AStartedSessionSharesEveryDisplayAndKeepsTheNewToken)
{
    ScreenCastFixture fixture;
    FakeScreenCastPortal portal(fixture.bus.address());
    fixture.storeToken("token-1");

    auto session = fixture.portal.start();
    ASSERT_TRUE(session.has_value()) << session.error().description.toStdString();
    const QVariantMap selection = portal.selection();
    EXPECT_EQ(selection.value(u"types"_s).toUInt(), 1u);
    EXPECT_EQ(selection.value(u"multiple"_s).toBool(), true);
    EXPECT_EQ(selection.value(u"cursor_mode"_s).toUInt(), 1u);
    EXPECT_EQ(selection.value(u"persist_mode"_s).toUInt(), 2u);
    EXPECT_EQ(selection.value(u"restore_token"_s).toString(), u"token-1"_s);
    EXPECT_EQ(fixture.storedToken(), "token-2");
    struct stat status{};
    ASSERT_EQ(::stat(QFile::encodeName(fixture.portal.tokenFile()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const std::vector<platform::ScreenCastStream>& streams = (*session)->streams();
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].nodeId, 47u);
    EXPECT_EQ(streams[0].position, QPoint(0, 0));
    EXPECT_EQ(streams[0].size, QSize(1280, 800));
    EXPECT_EQ(streams[1].nodeId, 48u);
    EXPECT_EQ(streams[1].position, std::nullopt);
    EXPECT_EQ(streams[1].size, QSize(1920, 1080));
    EXPECT_GE((*session)->pipeWireFd(), 0);

    // Nothing answers on the PipeWire connection: the frames end in an error, not a wait.
    const auto frames = fixture.portal.takeFrames(**session);
    ASSERT_FALSE(frames.has_value());
    EXPECT_EQ(frames.error().kind, Kind::failed);

    session->reset();
    EXPECT_TRUE(runUntil([&] { return portal.calls().contains(u"Session.Close"_s); }));
    EXPECT_TRUE(fixture.portal.access().has_value());
}

// The user's no, or the desktop's, at whichever step: denied, with a reason, and known as such to
// the access check until a later start is allowed; the session, where one was opened, is closed.
TEST(ScreenCastPortal, ARefusalAtAnyStepIsADeniedAccess)
{
    const struct
    {
        const char* what;
        const char* step;
        uint code;
        bool sessionOpened;
    } cases[] = {
        {"the user says no in the desktop's dialog", "Start", 1, true},
        {"the desktop ends the request", "Start", 2, true},
        {"the desktop refuses the displays", "SelectSources", 2, true},
        {"the desktop refuses a session", "CreateSession", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenCastFixture fixture;
        FakeScreenCastPortal portal(fixture.bus.address());
        fixture.storeToken("token-1");
        portal.answers[QString::fromUtf8(c.step)] = c.code;

        const auto started = fixture.portal.start();
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().kind, Kind::refused);
        EXPECT_FALSE(started.error().description.isEmpty());
        EXPECT_EQ(platform::screenGrabError(started.error()).kind, platform::ScreenGrabError::Kind::accessDenied);
        const auto access = fixture.portal.access();
        ASSERT_FALSE(access.has_value());
        EXPECT_EQ(access.error(), started.error());
        EXPECT_EQ(fixture.storedToken(), "token-1") << "a refusal gives no new token";
        if (c.sessionOpened)
            EXPECT_TRUE(runUntil([&] { return portal.calls().contains(u"Session.Close"_s); }));
        EXPECT_FALSE(portal.calls().contains(u"ScreenCast.OpenPipeWireRemote"_s));

        // Asking for access again lets the next start ask the user, and they change their mind.
        fixture.portal.forgetRefusal();
        EXPECT_TRUE(fixture.portal.access().has_value());
        portal.answers[QString::fromUtf8(c.step)] = 0u;
        EXPECT_TRUE(fixture.portal.start().has_value());
        EXPECT_TRUE(fixture.portal.access().has_value());
    }
}

// A portal that never answers (a dialog nobody answers, a hung backend) ends the start at the time
// limit, with an error that says so; the request and the session are closed, nothing is left
// waiting, and it is no refusal.
TEST(ScreenCastPortal, APortalThatNeverAnswersEndsAtTheTimeLimit)
{
    for (const char* step : {"CreateSession", "Start"}) {
        SCOPED_TRACE(step);
        ScreenCastFixture fixture({.answer = std::chrono::milliseconds(300), .choice = std::chrono::milliseconds(300)});
        FakeScreenCastPortal portal(fixture.bus.address());
        portal.answers[QString::fromUtf8(step)] = std::nullopt;

        const auto started = fixture.portal.start();
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().kind, Kind::noAnswer);
        EXPECT_TRUE(started.error().description.contains(QString::fromUtf8(step)))
            << started.error().description.toStdString();
        EXPECT_EQ(platform::screenGrabError(started.error()).kind, platform::ScreenGrabError::Kind::failed);
        EXPECT_TRUE(runUntil([&] { return portal.calls().contains(u"Request.Close"_s); }));
        if (QByteArrayView(step) == "Start")
            EXPECT_TRUE(runUntil([&] { return portal.calls().contains(u"Session.Close"_s); }));
        EXPECT_TRUE(fixture.portal.access().has_value());
    }
}

// Only a regular file is taken for the token: a pipe in its place (which would hold the capture
// until something wrote to it) is passed over, the desktop asks anew, and its token replaces it.
TEST(ScreenCastPortal, ATokenThatIsNotAFileIsPassedOverWithoutWaiting)
{
    ScreenCastFixture fixture;
    FakeScreenCastPortal portal(fixture.bus.address());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fixture.portal.tokenFile()).absolutePath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fixture.portal.tokenFile()).constData(), 0600), 0);

    auto session = fixture.portal.start();
    ASSERT_TRUE(session.has_value()) << session.error().description.toStdString();
    EXPECT_FALSE(portal.selection().contains(u"restore_token"_s));
    EXPECT_EQ(fixture.storedToken(), "token-2");
}
