// The conversation with KWin's screenshot interface, against a stand-in for it on a private bus:
// the answers a live KWin gives only in some setups, or never on demand (other pixel formats,
// padded rows, pixels that come before the reply, refusals, a pipe that never delivers).

#include "platform/wayland/KWinScreenGrabber.h"

#include "fakes/FakeBusService.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

const QString screenShotPath = u"/org/kde/KWin/ScreenShot2"_s;

// How the stand-in answers the next request.
struct Answer
{
    enum class Pixels {
        afterReply,  // as KWin does
        beforeReply, // all of them written before the reply is sent
        never,       // the pipe stays open and empty
    };

    QVariantMap results;
    QByteArray bytes;
    Pixels pixels = Pixels::afterReply;
    QString errorName; // an error instead of `results`
    bool replies = true;

    static Answer error(QString name)
    {
        Answer answer;
        answer.errorName = std::move(name);
        return answer;
    }
    static Answer none()
    {
        Answer answer;
        answer.replies = false;
        return answer;
    }
};

// Writes all of `bytes` into `fd` and closes it. The reader may have given up and closed its end:
// the write then fails instead of ending the test with SIGPIPE.
void writeAll(int fd, const QByteArray& bytes)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + at, std::size_t(bytes.size() - at));
        if (n <= 0)
            break;
        at += n;
    }
    ::close(fd);
}

// KWin's org.kde.KWin.ScreenShot2 as far as Korvane uses it, on a thread of its own so that the
// client may block on the test's thread.
class FakeKWinScreenShot final : public FakeBusService
{
public:
    explicit FakeKWinScreenShot(const QString& address)
        : FakeBusService(address, u"fake-kwin"_s, screenShotPath, u"org.kde.KWin.ScreenShot2"_s)
    {}
    ~FakeKWinScreenShot() override
    {
        stop();
        for (std::thread& writer : writers_)
            writer.join();
    }

    void answerWith(Answer answer)
    {
        std::scoped_lock lock(mutex_);
        answer_ = std::move(answer);
    }
    // The last request's method and arguments, the pipe left out.
    std::pair<QString, QVariantList> lastRequest() const
    {
        std::scoped_lock lock(mutex_);
        return lastRequest_;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != u"org.kde.KWin.ScreenShot2"_s)
            return false;
        std::scoped_lock lock(mutex_);
        QVariantList arguments = message.arguments();
        const auto pipe = arguments.takeLast().value<QDBusUnixFileDescriptor>();
        arguments.back() = qdbus_cast<QVariantMap>(arguments.back());
        lastRequest_ = {message.member(), arguments};
        if (!answer_.errorName.isEmpty()) {
            connection.send(message.createErrorReply(answer_.errorName, u"The stand-in says no"_s));
            return true;
        }
        if (answer_.pixels == Answer::Pixels::never || !answer_.replies) {
            heldPipes_.push_back(pipe);
        } else {
            std::thread writer(writeAll, ::dup(pipe.fileDescriptor()), answer_.bytes);
            if (answer_.pixels == Answer::Pixels::beforeReply)
                writer.join();
            else
                writers_.push_back(std::move(writer));
        }
        if (answer_.replies)
            connection.send(message.createReply(QVariantList{answer_.results}));
        return true;
    }

private:
    mutable std::mutex mutex_;
    Answer answer_;
    std::pair<QString, QVariantList> lastRequest_;
    std::vector<QDBusUnixFileDescriptor> heldPipes_;
    std::vector<std::thread> writers_;
};

struct KWinFixture
{
    KWinFixture() : kwin(bus.address()) {}
    ~KWinFixture() { QDBusConnection::disconnectFromBus(u"kwin-client"_s); }

    PrivateBus bus;
    FakeKWinScreenShot kwin;
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), u"kwin-client"_s);
};

// A picture whose every pixel differs from its neighbours, so that a row or a byte out of place shows.
QImage picture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 13 + x * 3) % 256, (x * y + 91) % 256));
    return image;
}

// `image`'s rows as KWin writes them, `padding` bytes of filler after each, and the reply that
// describes them.
Answer rawAnswer(const QImage& image, int padding)
{
    const qsizetype row = (qsizetype(image.width()) * image.depth() + 7) / 8;
    QByteArray bytes;
    for (int y = 0; y < image.height(); ++y) {
        bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)), row);
        bytes.append(padding, char(0xab));
    }
    Answer answer;
    answer.results = {{u"type"_s, u"raw"_s},
                      {u"width"_s, uint(image.width())},
                      {u"height"_s, uint(image.height())},
                      {u"stride"_s, uint(row + padding)},
                      {u"format"_s, uint(image.format())},
                      {u"scale"_s, 1.0}};
    answer.bytes = bytes;
    return answer;
}

} // namespace

TEST(KWinScreenShot, AnswersOnlyWhereKWinOffersTheInterface)
{
    PrivateBus bus;
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), u"kwin-client"_s);
    EXPECT_FALSE(platform::kwinScreenShotAnswers(client));
    {
        FakeKWinScreenShot kwin(bus.address());
        EXPECT_TRUE(platform::kwinScreenShotAnswers(client));
    }
    QDBusConnection::disconnectFromBus(u"kwin-client"_s);
}

// Whatever the format, the row padding and the order of reply and pixels, the screen comes back as
// the same opaque RGB32 image; the request asks for the screen by name, in its own pixels, without
// the pointer.
TEST(KWinScreenShot, ReadsEachFormatRowsAndOrderAsKWinDescribesThem)
{
    KWinFixture fixture;
    const struct
    {
        const char* what;
        QImage::Format format;
        QSize size;
        int padding;
        Answer::Pixels pixels;
    } cases[] = {
        {"RGB32 rows end to end", QImage::Format_RGB32, QSize(64, 48), 0, Answer::Pixels::afterReply},
        {"ARGB32 (a screen, as KWin sends it)", QImage::Format_ARGB32, QSize(64, 48), 16, Answer::Pixels::afterReply},
        {"premultiplied ARGB32 (the workspace, as KWin sends it)", QImage::Format_ARGB32_Premultiplied, QSize(64, 48),
         4, Answer::Pixels::afterReply},
        {"RGBX8888, bytes in memory order", QImage::Format_RGBX8888, QSize(64, 48), 8, Answer::Pixels::afterReply},
        {"RGB888 rows of an odd width, padded to no multiple of four", QImage::Format_RGB888, QSize(67, 41), 3,
         Answer::Pixels::afterReply},
        {"RGB16", QImage::Format_RGB16, QSize(33, 20), 2, Answer::Pixels::afterReply},
        // More than a pipe holds: KWin's writer waits for room before the reply comes.
        {"a large screen whose pixels all come before the reply", QImage::Format_ARGB32, QSize(640, 400), 0,
         Answer::Pixels::beforeReply},
        {"a large screen whose pixels come after the reply", QImage::Format_ARGB32_Premultiplied, QSize(640, 400), 0,
         Answer::Pixels::afterReply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage sent = picture(c.size).convertToFormat(c.format);
        Answer answer = rawAnswer(sent, c.padding);
        answer.pixels = c.pixels;
        fixture.kwin.answerWith(answer);

        const auto read = platform::kwinCaptureScreen(fixture.client, u"DP-2"_s);
        ASSERT_TRUE(read.has_value()) << read.error().description.toStdString();
        EXPECT_EQ(read->format(), QImage::Format_RGB32);
        EXPECT_TRUE(*read == sent.convertToFormat(QImage::Format_RGB32));
        const QVariantMap options{{u"native-resolution"_s, true}, {u"include-cursor"_s, false}};
        EXPECT_EQ(fixture.kwin.lastRequest(),
                  std::pair(u"CaptureScreen"_s, QVariantList{u"DP-2"_s, QVariant(options)}));
    }

    // An area of the layout the same way.
    const QImage pixel = picture(QSize(1, 1));
    fixture.kwin.answerWith(rawAnswer(pixel, 0));
    const auto read = platform::kwinCaptureArea(fixture.client, QRect(-1280, 40, 1, 1));
    ASSERT_TRUE(read.has_value()) << read.error().description.toStdString();
    EXPECT_TRUE(*read == pixel);
    EXPECT_EQ(fixture.kwin.lastRequest().first, u"CaptureArea"_s);
    EXPECT_EQ(fixture.kwin.lastRequest().second.mid(0, 4), (QVariantList{-1280, 40, 1u, 1u}));
}

// KWin's refusal of a program its desktop entries do not allow is a denial that says what to do;
// any other error is a failure that names it.
TEST(KWinScreenShot, RefusalIsADenialWithTheReason)
{
    KWinFixture fixture;
    fixture.kwin.answerWith(Answer::error(u"org.kde.KWin.ScreenShot2.Error.NoAuthorized"_s));
    auto read = platform::kwinCaptureScreen(fixture.client, u"DP-2"_s);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, platform::ScreenGrabError::Kind::accessDenied);
    EXPECT_EQ(read.error().description,
              u"KDE Plasma lets only programs whose desktop entry allows it read the screen, and KWin found no such "
              u"entry for "_s
                  + QCoreApplication::applicationFilePath()
                  + u" in ~/.local/share/applications or the applications folders of XDG_DATA_DIRS. Install Korvane "
                    u"with its desktop entry there (its Exec line naming this program, with org.kde.KWin.ScreenShot2 "
                    u"under X-KDE-DBUS-Restricted-Interfaces), then start it again"_s);

    fixture.kwin.answerWith(Answer::error(u"org.kde.KWin.ScreenShot2.Error.InvalidScreen"_s));
    read = platform::kwinCaptureScreen(fixture.client, u"DP-9"_s);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, platform::ScreenGrabError::Kind::failed);
    EXPECT_EQ(read.error().description,
              u"KWin could not take the screen “DP-9”: The stand-in says no "
              u"(org.kde.KWin.ScreenShot2.Error.InvalidScreen)"_s);
}

// A reply that describes no image Korvane can read, and pixels that stop short of the image, fail
// with what KWin sent.
TEST(KWinScreenShot, UnreadableOrShortImagesFail)
{
    KWinFixture fixture;
    const Answer good = rawAnswer(picture(QSize(40, 30)), 0);
    Answer short_ = good;
    short_.bytes.truncate(1000);
    const auto with = [&](const QString& key, const QVariant& value) {
        Answer answer = good;
        if (value.isValid())
            answer.results.insert(key, value);
        else
            answer.results.remove(key);
        return answer;
    };
    const struct
    {
        const char* what;
        Answer answer;
        QString description;
    } cases[] = {
        {"an encoded image", with(u"type"_s, u"png"_s),
         u"KWin sent the screen “DP-2” in a form Korvane cannot read (type “png”, format 4, 40 × 30, 160 bytes a "
         u"row)"_s},
        {"an indexed format", with(u"format"_s, uint(QImage::Format_Indexed8)),
         u"KWin sent the screen “DP-2” in a form Korvane cannot read (type “raw”, format 3, 40 × 30, 160 bytes a "
         u"row)"_s},
        {"a format Qt does not know", with(u"format"_s, 999u),
         u"KWin sent the screen “DP-2” in a form Korvane cannot read (type “raw”, format 999, 40 × 30, 160 bytes a "
         u"row)"_s},
        {"rows shorter than their pixels", with(u"stride"_s, 159u),
         u"KWin sent the screen “DP-2” in a form Korvane cannot read (type “raw”, format 4, 40 × 30, 159 bytes a "
         u"row)"_s},
        {"no width", with(u"width"_s, QVariant()),
         u"KWin sent the screen “DP-2” in a form Korvane cannot read (type “raw”, format 4, 0 × 30, 160 bytes a "
         u"row)"_s},
        {"pixels that end early", short_, u"KWin’s image of the screen “DP-2” ended after 1000 of its 4800 bytes"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture.kwin.answerWith(c.answer);
        const auto read = platform::kwinCaptureScreen(fixture.client, u"DP-2"_s);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), (platform::ScreenGrabError{platform::ScreenGrabError::Kind::failed, c.description}));
    }
}

// A KWin that never sends the pixels, or never answers, ends the read at its time limit with an
// error instead of leaving the run hanging. The outcome does not depend on how long the limit is.
TEST(KWinScreenShot, APipeThatNeverDeliversEndsAtTheTimeLimit)
{
    KWinFixture fixture;
    Answer silentPipe = rawAnswer(picture(QSize(40, 30)), 0);
    silentPipe.pixels = Answer::Pixels::never;
    fixture.kwin.answerWith(silentPipe);
    auto read = platform::kwinCaptureScreen(fixture.client, u"DP-2"_s, std::chrono::milliseconds(300));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(),
              (platform::ScreenGrabError{platform::ScreenGrabError::Kind::failed,
                                         u"KWin did not send the pixels of the screen “DP-2” within 0.3 s"_s}));

    fixture.kwin.answerWith(Answer::none());
    read = platform::kwinCaptureScreen(fixture.client, u"DP-2"_s, std::chrono::milliseconds(300));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(),
              (platform::ScreenGrabError{platform::ScreenGrabError::Kind::failed,
                                         u"KWin did not answer the request for the screen “DP-2” within 0.3 s"_s}));
}

// KWin's yes holds while the program runs, so it is kept and a shortcut press reads nothing over
// D-Bus; its no is asked again each time, since the user may install the desktop entry meanwhile.
TEST(KWinScreenShot, AccessKeepsAYesAndAsksANoAgain)
{
    KWinFixture fixture;
    platform::KWinScreenCaptureAccess access([&fixture]() -> std::expected<void, QString> {
        const auto pixel = platform::kwinCaptureArea(fixture.client, QRect(0, 0, 1, 1));
        if (!pixel)
            return std::unexpected(pixel.error().description);
        return {};
    });
    fixture.kwin.answerWith(Answer::error(u"org.kde.KWin.ScreenShot2.Error.NoAuthorized"_s));
    EXPECT_FALSE(access().has_value());
    fixture.kwin.answerWith(rawAnswer(picture(QSize(1, 1)), 0));
    EXPECT_TRUE(access().has_value());
    fixture.kwin.answerWith(Answer::error(u"org.kde.KWin.ScreenShot2.Error.NoAuthorized"_s));
    EXPECT_TRUE(access().has_value());
}
