/*
 * Opens a screen-sharing session through the desktop portal over D-Bus and takes still images from
 * its streams. start() has offered() probe the portal, then drives one Conversation through
 * CreateSession, SelectSources and Start, fetches a PipeWire descriptor and hands handle and
 * descriptor to a ScreenCastSession, which takeFrames() reads from. The Conversation closes the
 * session on each early return, until release() passes it on. The probe's findings and the last
 * refusal are shared between threads under mutex_, which is not held during a bus call. A small
 * file carries the restore token from one start to the next.
 */
#include "platform/desktop/ScreenCastPortal.h"

#include "platform/core/ApplicationInfo.h"
#include "platform/core/Log.h"
#include "platform/desktop/Portal.h"
#include "platform/desktop/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

const QString screenCastInterface = u"org.freedesktop.portal.ScreenCast"_s;

// The portal's values (ScreenCast version 4).
constexpr std::uint32_t sourceMonitor = 1;
// Serves both as a bit to test in AvailableCursorModes and as the value sent for cursor_mode.
constexpr std::uint32_t cursorHidden = 1;
// Kept until the user takes the permission back in the desktop's settings.
constexpr std::uint32_t persistUntilRevoked = 2;
constexpr std::uint32_t firstVersionWithTokens = 4;
// A token is a short identifier; anything larger is not one.
constexpr qint64 largestToken = 4096;

// Built on first use, so defaultLogSubsystem() runs with the first message and not during static
// initialisation.
const Logger& log()
{
    static const Logger logger(defaultLogSubsystem(), u"Capture"_s);
    return logger;
}

ScreenCastError error(ScreenCastError::Kind kind, QString description)
{
    return {kind, std::move(description)};
}

// Three significant digits without trailing zeros: 30000 ms reads "30" and 1500 ms reads "1.5".
QString seconds(std::chrono::milliseconds limit)
{
    return QString::number(std::chrono::duration<double>(limit).count(), 'g', 3);
}

// Gives nothing when the property is absent (an invalid QVariant does not convert) or has another
// type. The signature is compared first, so the extraction below meets exactly two integers.
std::optional<QPoint> pointValue(const QVariant& value)
{
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    // The const matters: it selects the reading overloads of beginStructure() and endStructure(),
    // while on a non-const object the same names are for writing.
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != u"(ii)"_s)
        return std::nullopt;
    int x = 0;
    int y = 0;
    argument.beginStructure();
    argument >> x >> y;
    argument.endStructure();
    return QPoint(x, y);
}

// The "streams" of Start's answer: a(ua{sv}).
std::optional<std::vector<ScreenCastStream>> streamsOf(const QVariant& value)
{
    // An absent or differently typed value gives nullopt and an empty array gives an empty vector;
    // start() treats both as no display shared.
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != u"a(ua{sv})"_s)
        return std::nullopt;
    std::vector<ScreenCastStream> streams;
    argument.beginArray();
    while (!argument.atEnd()) {
        ScreenCastStream stream;
        QVariantMap properties;
        argument.beginStructure();
        argument >> stream.nodeId >> properties;
        argument.endStructure();
        stream.position = pointValue(properties.value(u"position"_s));
        // A zero or negative size counts as not given: (1920, 0) leaves stream.size unset, while
        // the stream itself is kept.
        if (const auto size = pointValue(properties.value(u"size"_s)); size && size->x() > 0 && size->y() > 0)
            stream.size = QSize(size->x(), size->y());
        streams.push_back(stream);
    }
    argument.endArray();
    return streams;
}

// Failure comes back as an invalid QVariant, whose toUInt() is 0, so a bit mask that could not be
// read looks like one with no bit set.
QVariant propertyOf(const QDBusConnection& bus, const QString& name, std::chrono::milliseconds wait,
                    QString* problem = nullptr)
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(portal::service, portal::path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << screenCastInterface << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, int(wait.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (problem)
            *problem = reply.errorMessage();
        return {};
    }
    // Properties.Get wraps its result in a D-Bus variant, hence the two layers to take off.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// The conversation of one start: each step a call whose answer comes as a Response.
class Conversation
{
public:
    Conversation(QDBusConnection bus, ScreenCastPortal::TimeLimits limits) : bus_(std::move(bus)), limits_(limits) {}
    // Runs on each early return of start(), so that a session which was created but never handed
    // over does not stay open.
    ~Conversation() { closeSession(); }

    // Asks for `method` on the portal and waits for its Response; the results when the user and
    // the desktop said yes.
    std::expected<QVariantMap, ScreenCastError> ask(const QString& method, QList<QVariant> arguments,
                                                    QVariantMap options, std::chrono::milliseconds limit)
    {
        // Two waits follow, with separate limits: limits_.answer for the method's own reply, then
        // `limit` for the Response. With the default limits, Start gets 30 seconds for the first
        // and 2 minutes for the second, since the user may be deciding.
        portal::Request request(bus_);
        const QDBusMessage reply =
            bus_.call(request.call(screenCastInterface, method, std::move(arguments), std::move(options)), QDBus::Block,
                      int(limits_.answer.count()));
        if (reply.type() != QDBusMessage::ReplyMessage) {
            // The request may still be under way.
            request.close();
            // When the blocking call runs out of time, Qt hands back an error reply with this
            // name; other errors count as the portal refusing the call.
            if (reply.errorName() == u"org.freedesktop.DBus.Error.NoReply"_s)
                return std::unexpected(error(ScreenCastError::Kind::noAnswer,
                                             u"The desktop’s screen sharing did not answer %1 within %2 seconds"_s.arg(
                                                 method, seconds(limits_.answer))));
            return std::unexpected(
                error(ScreenCastError::Kind::failed,
                      u"The desktop’s screen sharing refused %1: %2"_s.arg(method, reply.errorMessage())));
        }
        request.listen(reply);
        const auto answer = request.wait(limit);
        if (!answer) {
            request.close();
            return std::unexpected(error(
                ScreenCastError::Kind::noAnswer,
                u"The desktop’s screen sharing did not answer %1 within %2 seconds"_s.arg(method, seconds(limit))));
        }
        // Code 1 and the other non-zero codes differ only in their text. Both become
        // Kind::refused, which start() remembers.
        if (answer->code == 1)
            return std::unexpected(error(ScreenCastError::Kind::refused,
                                         u"You did not allow Korvane to read the screen when your desktop asked"_s));
        if (answer->code != 0)
            return std::unexpected(
                error(ScreenCastError::Kind::refused,
                      u"Your desktop did not let Korvane read the screen (it ended the request at %1)"_s.arg(method)));
        return answer->results;
    }

    // Has to succeed before session() is used, because SelectSources, Start and OpenPipeWireRemote
    // all name the session by this handle. An absent or empty handle is an error even if the
    // portal answered yes.
    std::expected<void, ScreenCastError> createSession()
    {
        auto results = ask(u"CreateSession"_s, {}, {{u"session_handle_token"_s, portal::newToken()}}, limits_.answer);
        if (!results)
            return std::unexpected(results.error());
        const QVariant handle = results->value(u"session_handle"_s);
        // Older portals answer with an object path.
        session_ = handle.metaType() == QMetaType::fromType<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                               : handle.toString();
        if (session_.isEmpty())
            return std::unexpected(
                error(ScreenCastError::Kind::failed, u"The desktop’s screen sharing opened no session"_s));
        return {};
    }

    // Converted here because the portal takes the session as a D-Bus object path; a plain QString
    // would be sent as a string.
    QDBusObjectPath session() const { return QDBusObjectPath(session_); }

    // The session from here on belongs to the caller.
    QString release() { return std::exchange(session_, {}); }

private:
    // Empties session_ while reading it, so the same handle is not passed on twice.
    void closeSession() { portal::closeSession(bus_, std::exchange(session_, {})); }

    QDBusConnection bus_;
    ScreenCastPortal::TimeLimits limits_;
    QString session_;
};

QString stateFolder()
{
    QString configured = qEnvironmentVariable("XDG_STATE_HOME");
    // XDG_STATE_HOME counts only as an absolute path; anything else falls back to ~/.local/state.
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + u"/.local/state"_s;
}

} // namespace

// Takes over the descriptor and the session handle; the caller must not close either afterwards.
ScreenCastSession::ScreenCastSession(QDBusConnection bus, QString handle, int pipeWireFd,
                                     std::vector<ScreenCastStream> streams)
    : bus_(std::move(bus)),
      handle_(std::move(handle)),
      fd_(pipeWireFd),
      streams_(std::move(streams))
{}

// takeFrames() only borrows the descriptor, so it must have returned before the session is
// destroyed.
ScreenCastSession::~ScreenCastSession()
{
    if (fd_ >= 0)
        ::close(fd_);
    portal::closeSession(bus_, handle_);
}

ScreenCastPortal::ScreenCastPortal(QDBusConnection bus, QString tokenFile, TimeLimits limits)
    : bus_(std::move(bus)),
      tokenFile_(std::move(tokenFile)),
      limits_(limits)
{}

// Concurrent first callers wait for a single construction, and the static keeps its own reference
// until the process ends.
std::shared_ptr<ScreenCastPortal> ScreenCastPortal::sessionPortal()
{
    static const auto portal =
        std::make_shared<ScreenCastPortal>(QDBusConnection::sessionBus(), standardTokenFile(), TimeLimits{});
    return portal;
}

QString ScreenCastPortal::standardTokenFile()
{
    return stateFolder() + u'/' + ApplicationInfo::main().applicationId() + u"/screencast-restore-token"_s;
}

// Only success is remembered, so a portal that appears later is found by the next call. Threads
// that find offered_ false may probe at the same time, because the lock is not held over the bus
// calls; each then stores a full set of results.
std::expected<void, ScreenCastError> ScreenCastPortal::offered(std::chrono::milliseconds wait)
{
    {
        const std::scoped_lock lock(mutex_);
        if (offered_)
            return {};
    }
    const auto none = [](const QString& why) {
        return std::unexpected(
            error(ScreenCastError::Kind::noPortal,
                  u"This desktop offers no screen sharing portal (org.freedesktop.portal.ScreenCast) through which "
                  u"Korvane could read the screen%1"_s.arg(why.isEmpty() ? QString() : u": "_s + why)));
    };
    if (!bus_.isConnected())
        return none(u"there is no session bus"_s);
    QString problem;
    // Doubles as the probe for the portal itself: if the version cannot be read, there is nothing
    // to talk to, and the bus error becomes part of the description.
    const QVariant version = propertyOf(bus_, u"version"_s, wait, &problem);
    if (!version.isValid())
        return none(problem);
    const QVariant sources = propertyOf(bus_, u"AvailableSourceTypes"_s, wait);
    // The value is a bit mask: 3 & 1 is 1 and passes, 2 & 1 is 0 and fails. A failed read also
    // ends here, as 0.
    if (!(sources.toUInt() & sourceMonitor))
        return none(u"it shares no whole displays"_s);
    // A failed read is no error here: it leaves 0, and start() then sends no cursor_mode.
    const std::uint32_t cursorModes = propertyOf(bus_, u"AvailableCursorModes"_s, wait).toUInt();
    const std::scoped_lock lock(mutex_);
    offered_ = true;
    version_ = version.toUInt();
    cursorModes_ = cursorModes;
    return {};
}

std::expected<void, ScreenCastError> ScreenCastPortal::access(std::chrono::milliseconds wait)
{
    if (auto offer = offered(wait); !offer)
        return offer;
    // Locked only after offered() has returned, because offered() takes mutex_ itself and a
    // std::mutex cannot be locked twice by one thread.
    const std::scoped_lock lock(mutex_);
    if (refusal_)
        return std::unexpected(*refusal_);
    return {};
}

void ScreenCastPortal::forgetRefusal()
{
    const std::scoped_lock lock(mutex_);
    refusal_.reset();
}

std::expected<std::unique_ptr<ScreenCastSession>, ScreenCastError> ScreenCastPortal::start()
{
    if (auto offer = offered(limits_.answer); !offer)
        return std::unexpected(offer.error());
    // Copied out so that the lock is free while the user decides; otherwise access() on another
    // thread would block for as long as the dialog is open.
    std::uint32_t version = 0;
    std::uint32_t cursorModes = 0;
    {
        const std::scoped_lock lock(mutex_);
        version = version_;
        cursorModes = cursorModes_;
    }
    // Every way a start ends without a session; a refusal is remembered.
    const auto giveUp = [this](ScreenCastError e) {
        // A timeout or other failure leaves refusal_ as it was, so access() does not start failing
        // because of it.
        if (e.kind == ScreenCastError::Kind::refused) {
            const std::scoped_lock lock(mutex_);
            refusal_ = e;
        }
        log().error("Screen sharing: %{public}s", {e.description});
        return std::unexpected(std::move(e));
    };

    Conversation conversation(bus_, limits_);
    if (auto created = conversation.createSession(); !created)
        return giveUp(created.error());

    // The constant is unsigned, so it travels as the D-Bus unsigned type that the portal expects;
    // a plain int would be sent as a signed one.
    QVariantMap selection{{u"types"_s, sourceMonitor}, {u"multiple"_s, true}};
    // The frozen image never shows the pointer; a portal without the choice draws it where it likes.
    if (cursorModes & cursorHidden)
        selection.insert(u"cursor_mode"_s, cursorHidden);
    // With version 3, for example, neither key is sent and the token file is not read.
    if (version >= firstVersionWithTokens) {
        selection.insert(u"persist_mode"_s, persistUntilRevoked);
        if (const auto token = storedToken())
            selection.insert(u"restore_token"_s, *token);
    }
    if (auto selected = conversation.ask(u"SelectSources"_s, {QVariant::fromValue(conversation.session())}, selection,
                                         limits_.answer);
        !selected)
        return giveUp(selected.error());

    // No parent window: Korvane's own windows are off the screen while it reads it.
    auto started =
        conversation.ask(u"Start"_s, {QVariant::fromValue(conversation.session()), QString()}, {}, limits_.choice);
    if (!started)
        return giveUp(started.error());
    // Stored before the streams are looked at, so a failure further down does not lose the new
    // token. An absent or empty one leaves the file alone.
    if (const QString token = started->value(u"restore_token"_s).toString(); !token.isEmpty())
        storeToken(token);
    auto streams = streamsOf(started->value(u"streams"_s));
    if (!streams || streams->empty())
        return giveUp(error(ScreenCastError::Kind::failed, u"The desktop shared no display with Korvane"_s));

    // This method answers in its own reply and not through a Response, so it is called directly
    // and not with ask().
    QDBusMessage open =
        QDBusMessage::createMethodCall(portal::service, portal::path, screenCastInterface, u"OpenPipeWireRemote"_s);
    open << QVariant::fromValue(conversation.session()) << QVariantMap();
    const QDBusMessage reply = bus_.call(open, QDBus::Block, int(limits_.answer.count()));
    // An error reply can carry arguments too, so the check below looks at the message type as well
    // as the descriptor.
    const auto remote = reply.arguments().isEmpty() ? QDBusUnixFileDescriptor()
                                                    : reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    if (reply.type() != QDBusMessage::ReplyMessage || !remote.isValid())
        return giveUp(error(ScreenCastError::Kind::failed,
                            u"The desktop’s screen sharing gave no PipeWire connection: %1"_s.arg(
                                reply.errorMessage().isEmpty() ? u"no descriptor"_s : reply.errorMessage())));
    // The reply's descriptor is closed along with its Qt wrapper, so the session needs a duplicate
    // that outlives it. The minimum of 3 keeps clear of the standard streams, and close-on-exec is
    // set in the same step, leaving no moment in which a child process could inherit it.
    const int fd = ::fcntl(remote.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        return giveUp(error(ScreenCastError::Kind::failed,
                            u"No descriptor left for the PipeWire connection: %1"_s.arg(
                                QString::fromLocal8Bit(std::generic_category().message(errno).c_str()))));
    {
        // The desktop has just said yes, so an earlier refusal no longer stands and access()
        // passes again.
        const std::scoped_lock lock(mutex_);
        refusal_.reset();
    }
    return std::make_unique<ScreenCastSession>(bus_, conversation.release(), fd, std::move(*streams));
}

std::expected<std::vector<QImage>, ScreenCastError> ScreenCastPortal::takeFrames(const ScreenCastSession& session)
{
    // Collected in the order of streams(), so that image 0 belongs to streams()[0], and so on.
    std::vector<std::uint32_t> nodes;
    for (const ScreenCastStream& stream : session.streams())
        nodes.push_back(stream.nodeId);
    auto frames = takePipeWireFrames(session.pipeWireFd(), nodes, limits_.frame);
    if (!frames) {
        log().error("Screen sharing: %{public}s", {frames.error()});
        return std::unexpected(error(ScreenCastError::Kind::failed, frames.error()));
    }
    return std::move(*frames);
}

std::optional<QString> ScreenCastPortal::storedToken() const
{
    // Only a regular file is read, and opening never waits: a pipe or a device in its place would
    // hold the capture until something writes to it.
    const int fd = ::open(QFile::encodeName(tokenFile_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // No file is the ordinary case before the first token is stored, so nothing is logged.
    if (fd < 0)
        return std::nullopt;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat status{};
    // Checks the open descriptor and not the path, so the answer holds for the very file read
    // below. A size of 4096 bytes passes, 4097 does not.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > largestToken) {
        log().error("The screen sharing token %{public}s is not a file Korvane keeps; asking anew", {tokenFile_});
        return std::nullopt;
    }
    QFile file;
    // A QFile opened on an existing descriptor does not close it by default; closeFile does that,
    // after `file` is destroyed.
    if (!file.open(fd, QIODevice::ReadOnly))
        return std::nullopt;
    // Trimming drops the newline that storeToken() appends. A file with nothing but whitespace
    // counts as no token.
    const QString token = QString::fromUtf8(file.read(largestToken)).trimmed();
    return token.isEmpty() ? std::nullopt : std::optional(token);
}

void ScreenCastPortal::storeToken(const QString& token) const
{
    const QFileInfo info(tokenFile_);
    const QString folder = info.absolutePath();
    // Only the last folder is made with mode 0700: for ~/.local/state/app, mkpath() makes
    // ~/.local/state and mkdir() makes app. A folder that already exists is accepted and keeps its
    // mode.
    if (!QDir().mkpath(QFileInfo(folder).absolutePath())
        || (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)) {
        log().error("Cannot make the folder of the screen sharing token %{public}s", {folder});
        return;
    }
    // Written beside the file, user-only from the start, and moved over it whole.
    const QByteArray path = QFile::encodeName(tokenFile_);
    const QByteArray temporary = path + ".new";
    const QByteArray content = token.toUtf8() + '\n';
    // The mode given here applies only to a newly created file, so fchmod() below sets it on a
    // leftover one as well. O_NOFOLLOW makes the open fail if a symbolic link stands at the
    // temporary name.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool written = fd >= 0 && ::fchmod(fd, 0600) == 0
        && ::write(fd, content.constData(), size_t(content.size())) == ssize_t(content.size());
    if (fd >= 0)
        written = ::close(fd) == 0 && written;
    // rename() replaces the token file in one step, so a reader finds the old token or the new
    // one, never a part. On failure the old file stays and only the temporary one is removed.
    if (!written || ::rename(temporary.constData(), path.constData()) != 0) {
        log().error("Cannot keep the screen sharing token in %{public}s: %{public}s",
                    {tokenFile_, QString::fromLocal8Bit(std::generic_category().message(errno).c_str())});
        ::unlink(temporary.constData());
    }
}

} // namespace korvane::platform
