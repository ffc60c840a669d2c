#include "platform/wayland/KWinScreenGrabber.h"

#include "platform/desktop/MessageBus.h"
#include "platform/core/FileDescriptor.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandScreenGrabber.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QPixelFormat>
#include <QVariantMap>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <limits>
#include <optional>
#include <vector>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

const QString serviceName = u"org.kde.KWin.ScreenShot2"_s;
const QString objectPath = u"/org/kde/KWin/ScreenShot2"_s;
const QString interfaceName = u"org.kde.KWin.ScreenShot2"_s;

ScreenGrabError failed(QString description)
{
    return {ScreenGrabError::Kind::failed, std::move(description)};
}

QString systemError()
{
    return QString::fromLocal8Bit(std::generic_category().message(errno).c_str());
}

// What KWin's reply says of the pixels it writes into the pipe.
struct RawImage
{
    int width = 0;
    int height = 0;
    qsizetype stride = 0;
    QImage::Format format = QImage::Format_Invalid;

    qsizetype bytes() const { return stride * height; }
};

// The largest image Korvane takes in, as QImage can hold it.
constexpr qsizetype mostBytes = std::numeric_limits<int>::max();

// Any of QImage's formats but those that need a colour table or hold no colour.
bool readable(uint format)
{
    return format > QImage::Format_Indexed8 && format < QImage::NImageFormats && format != QImage::Format_Alpha8;
}

std::expected<RawImage, ScreenGrabError> rawImage(const QVariantMap& results, const QString& what)
{
    const QString type = results.value(u"type"_s, u"raw"_s).toString();
    bool hasWidth = false;
    bool hasHeight = false;
    bool hasStride = false;
    bool hasFormat = false;
    const uint width = results.value(u"width"_s).toUInt(&hasWidth);
    const uint height = results.value(u"height"_s).toUInt(&hasHeight);
    const uint stride = results.value(u"stride"_s).toUInt(&hasStride);
    const uint format = results.value(u"format"_s).toUInt(&hasFormat);
    const auto unreadable = [&] {
        return failed(u"KWin sent %1 in a form Korvane cannot read (type “%2”, format %3, %4 × %5, %6 bytes a row)"_s
                          .arg(what, type)
                          .arg(format)
                          .arg(width)
                          .arg(height)
                          .arg(stride));
    };
    if (type != u"raw"_s || !hasWidth || !hasHeight || !hasStride || !hasFormat || !readable(format) || width == 0
        || height == 0 || width > uint(mostBytes) || height > uint(mostBytes))
        return std::unexpected(unreadable());
    const auto imageFormat = QImage::Format(format);
    const qint64 rowBytes = (qint64(width) * QImage::toPixelFormat(imageFormat).bitsPerPixel() + 7) / 8;
    if (stride < rowBytes || qint64(stride) * height > mostBytes)
        return std::unexpected(unreadable());
    return RawImage{int(width), int(height), qsizetype(stride), imageFormat};
}

QString notAuthorizedReason()
{
    // KWin looks through the desktop entries of the application folders it knows for one whose Exec
    // line names the program that asks.
    return u"KDE Plasma lets only programs whose desktop entry allows it read the screen, and KWin found no such "
           u"entry for %1 in ~/.local/share/applications or the applications folders of XDG_DATA_DIRS. Install "
           u"Korvane with its desktop entry there (its Exec line naming this program, with "
           u"org.kde.KWin.ScreenShot2 under X-KDE-DBUS-Restricted-Interfaces), then start it again"_s.arg(
               QCoreApplication::applicationFilePath());
}

QString seconds(Duration duration)
{
    return QString::number(std::chrono::duration_cast<std::chrono::duration<double>>(duration).count());
}

QString noAnswer(const QString& what, Duration timeLimit)
{
    return u"KWin did not answer the request for %1 within %2 s"_s.arg(what, seconds(timeLimit));
}

ScreenGrabError refusal(const QDBusMessage& reply, const QString& what, Duration timeLimit)
{
    const QString name = reply.errorName();
    if (name == u"org.kde.KWin.ScreenShot2.Error.NoAuthorized"_s
        || name == u"org.freedesktop.DBus.Error.AccessDenied"_s)
        return {ScreenGrabError::Kind::accessDenied, notAuthorizedReason()};
    // The call's own time limit is the read's: whichever notices first, the same words.
    if (name == u"org.freedesktop.DBus.Error.NoReply"_s)
        return failed(noAnswer(what, timeLimit));
    return failed(u"KWin could not take %1: %2 (%3)"_s.arg(what, reply.errorMessage(), name));
}

// Sends `method` with `arguments`, the options and a pipe's write end, and reads the image from the
// pipe. The pixels may come before the reply that describes them (a pipe holds only so much, and a
// writer waits for room), so the pipe is read all along; the time limit covers both.
std::expected<QImage, ScreenGrabError> capture(const QDBusConnection& bus, const QString& method,
                                               QVariantList arguments, const QString& what, Duration timeLimit)
{
    using namespace std::chrono;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::unexpected(failed(u"Korvane could not open a pipe for the screen image: %1"_s.arg(systemError())));
    const FileDescriptor readEnd(ends[0]);
    // Only our end waits for nothing: the write end's flags are KWin's too once passed.
    if (::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) != 0) {
        ::close(ends[1]);
        return std::unexpected(failed(u"Korvane could not open a pipe for the screen image: %1"_s.arg(systemError())));
    }

    const auto deadline = steady_clock::now() + timeLimit;
    std::optional<QDBusPendingCall> pending;
    {
        // The copies of the write end made here end with this block; the pending call keeps one
        // more with its request until the reply is in (below).
        const FileDescriptor writeEnd(ends[1]);
        QVariantList sent = std::move(arguments);
        sent << QVariantMap{{u"native-resolution"_s, true}, {u"include-cursor"_s, false}}
             << QVariant::fromValue(QDBusUnixFileDescriptor(writeEnd.get()));
        QDBusMessage request = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, method);
        request.setArguments(sent);
        const auto limit = duration_cast<milliseconds>(timeLimit).count();
        pending.emplace(bus.asyncCall(request, int(std::clamp<decltype(limit)>(limit, 1, 24L * 3600 * 1000))));
    }

    QByteArray pixels;
    std::optional<RawImage> image;
    bool ended = false;
    std::vector<char> chunk(std::size_t(1) << 16);
    for (;;) {
        if (pending && pending->isFinished()) {
            const QDBusMessage reply = pending->reply();
            // The call keeps the request, and with it a copy of the write end: without it, the
            // pipe ends when KWin closes its own.
            pending.reset();
            if (reply.type() != QDBusMessage::ReplyMessage)
                return std::unexpected(refusal(reply, what, timeLimit));
            auto described = rawImage(qdbus_cast<QVariantMap>(reply.arguments().value(0)), what);
            if (!described)
                return std::unexpected(described.error());
            image = *described;
            pixels.reserve(image->bytes());
        }
        if (image && pixels.size() >= image->bytes())
            break;
        if (image && ended)
            return std::unexpected(failed(u"KWin’s image of %1 ended after %2 of its %3 bytes"_s.arg(what)
                                              .arg(pixels.size())
                                              .arg(image->bytes())));
        const auto left = deadline - steady_clock::now();
        if (left <= nanoseconds(0))
            return std::unexpected(
                failed(pending ? noAnswer(what, timeLimit)
                               : u"KWin did not send the pixels of %1 within %2 s"_s.arg(what, seconds(timeLimit))));
        // While the reply is out, the wait is cut short now and then to look for it.
        auto wait = ceil<milliseconds>(left);
        if (pending)
            wait = std::min(wait, milliseconds(10));
        pollfd ready{readEnd.get(), POLLIN, 0};
        // An ended pipe has nothing more to say: then only the reply is waited for.
        const int polled = ::poll(ended ? nullptr : &ready, ended ? 0 : 1, int(wait.count()));
        if (polled < 0 && errno != EINTR)
            return std::unexpected(failed(u"Korvane could not read KWin’s image of %1: %2"_s.arg(what, systemError())));
        if (polled <= 0)
            continue;
        for (;;) {
            const qsizetype room = (image ? image->bytes() : mostBytes) - pixels.size();
            if (room <= 0) {
                if (!image)
                    return std::unexpected(failed(u"KWin sent more for %1 than any screen image holds"_s.arg(what)));
                break;
            }
            const ssize_t n = ::read(readEnd.get(), chunk.data(), std::min(std::size_t(room), chunk.size()));
            if (n > 0) {
                pixels.append(chunk.data(), n);
                continue;
            }
            if (n == 0)
                ended = true;
            else if (errno == EINTR)
                continue;
            else if (errno != EAGAIN && errno != EWOULDBLOCK)
                return std::unexpected(
                    failed(u"Korvane could not read KWin’s image of %1: %2"_s.arg(what, systemError())));
            break;
        }
    }

    const QImage raw(reinterpret_cast<const uchar*>(pixels.constData()), image->width, image->height, image->stride,
                     image->format);
    // A copy either way: `raw` only borrows the pipe's bytes.
    QImage result = image->format == QImage::Format_RGB32 ? raw.copy() : raw.convertToFormat(QImage::Format_RGB32);
    if (result.isNull())
        return std::unexpected(failed(u"No memory for a %1 × %2 screen image"_s.arg(image->width).arg(image->height)));
    return result;
}

} // namespace

bool kwinScreenShotAnswers(const QDBusConnection& bus)
{
    return hasOwner(bus, serviceName);
}

std::expected<QImage, ScreenGrabError> kwinCaptureScreen(const QDBusConnection& bus, const QString& screenName,
                                                         Duration timeLimit)
{
    return capture(bus, u"CaptureScreen"_s, {screenName}, u"the screen “%1”"_s.arg(screenName), timeLimit);
}

std::expected<QImage, ScreenGrabError> kwinCaptureArea(const QDBusConnection& bus, QRect area, Duration timeLimit)
{
    return capture(bus, u"CaptureArea"_s, {area.x(), area.y(), uint(area.width()), uint(area.height())},
                   u"the area %1 × %2 at (%3, %4)"_s.arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()),
                   timeLimit);
}

std::shared_ptr<ScreenGrabber> makeKWinScreenGrabber(std::shared_ptr<WaylandOutputScales> scales,
                                                     std::shared_ptr<Clock> clock, QDBusConnection bus,
                                                     Duration timeLimit, Duration settleTime)
{
    // The layout and the screens' names come from the compositor's Wayland connection.
    return makeWaylandOutputGrabber(std::move(scales), std::move(clock), settleTime,
                                    [bus = std::move(bus), timeLimit](wayland::Connection&) {
                                        return OutputCopy([&bus, timeLimit](const wayland::Output& output) {
                                            return kwinCaptureScreen(bus, output.name, timeLimit);
                                        });
                                    });
}

std::expected<void, QString> kwinScreenCaptureAccess(const QDBusConnection& bus)
{
    const wayland::Connection c;
    if (!c.isOpen())
        return std::unexpected(c.error());
    if (c.outputs().empty())
        return std::unexpected(u"KWin shows no display that Korvane could read"_s);
    const auto pixel = kwinCaptureArea(bus, QRect(c.outputs().front()->logicalPosition, QSize(1, 1)));
    if (!pixel)
        return std::unexpected(pixel.error().description);
    return {};
}

KWinScreenCaptureAccess::KWinScreenCaptureAccess(Check check) : check_(std::move(check))
{}

std::expected<void, QString> KWinScreenCaptureAccess::operator()()
{
    if (granted_)
        return {};
    auto access = check_();
    if (access)
        granted_ = true;
    return access;
}

} // namespace korvane::platform
