// The installed application on the Xvfb display scripts/test starts: Ctrl+Alt+A, a drag over English
// text in another program's window, the Spanish translation painted in place, and Escape bringing the
// English back. Everything is read off the screen, as a user would see it.

#include "platform/text_recognizer.h"
#include "platform/xcb_support.h"
#include "reading/VisionOCRService.h"
#include "support/AsyncTesting.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace korvane {
namespace {

const QColor background(0xf4, 0xe8, 0xc8);
const QStringList paragraphs = {
    QStringLiteral("The house is very big and the garden is green."),
    QStringLiteral("My friend reads a book every morning."),
};
// Words of the Spanish translation ("La casa es muy grande y el jardín es verde. Mi amigo lee un
// libro cada mañana.") that carry no accent, and words of the English only.
const QStringList spanishWords = {u"casa"_s, u"muy"_s, u"grande"_s, u"verde"_s, u"amigo"_s, u"libro"_s, u"cada"_s};
const QStringList englishWords = {u"house"_s, u"garden"_s, u"green"_s, u"friend"_s, u"book"_s, u"morning"_s};

// A program that is killed when this object goes, whatever the test did.
class Program
{
public:
    Program() { process_.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
    ~Program()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    QProcess& operator*() { return process_; }
    QProcess* operator->() { return &process_; }

private:
    QProcess process_;
};

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The root window's pixels in `rect`.
QImage grab(const QRect& rect)
{
    platform::xcb::Connection x;
    if (!x.isOpen())
        return {};
    platform::xcb::Owned<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        x.get(),
        xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), qint16(rect.x()), qint16(rect.y()),
                      quint16(rect.width()), quint16(rect.height()), ~0u),
        nullptr));
    if (!reply || reply->depth != 24)
        return {};
    const uchar* data = xcb_get_image_data(reply.get());
    const int length = xcb_get_image_data_length(reply.get());
    if (length < rect.width() * rect.height() * 4)
        return {};
    return QImage(data, rect.width(), rect.height(), rect.width() * 4, QImage::Format_RGB32).copy();
}

// The recogniser's words of `image`, lower case.
QString read(platform::TextRecognizer& recognizer, const QImage& image)
{
    const auto lines = VisionOCRService::recognize(recognizer, image, {});
    if (!lines)
        return {};
    QStringList texts;
    for (const TextLine& line : *lines)
        texts << line.text;
    return texts.join(u' ').toLower();
}

int countWords(const QString& text, const QStringList& words)
{
    int found = 0;
    for (const QString& word : words)
        found += text.contains(word) ? 1 : 0;
    return found;
}

bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Share of the pixels of `image` within `tolerance` of `color`.
double shareNear(const QImage& image, QColor color, int tolerance)
{
    qsizetype count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += near(image.pixelColor(x, y), color, tolerance) ? 1 : 0;
    return image.isNull() ? 0 : double(count) / (double(image.width()) * image.height());
}

TEST(EndToEnd, TranslatesDraggedTextInPlaceAndEscapeBringsItBack)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display";

    // The application runs only from an install location; a throwaway folder under /opt is one that
    // leaves the user's home alone.
    QTemporaryDir prefix(u"/opt/korvane-e2e-XXXXXX"_s);
    if (!prefix.isValid())
        GTEST_SKIP() << "cannot make an install folder under /opt";
    {
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(u"cmake"_s, {u"--install"_s, QStringLiteral(KORVANE_BUILD_DIR), u"--prefix"_s, prefix.path()});
        ASSERT_TRUE(install.waitForFinished(120000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    }
    const QString program = prefix.filePath(u"lib/korvane/bin/korvane"_s);
    ASSERT_TRUE(QFile::exists(program));

    // Its settings, runtime and data folders are throwaway ones; it translates into Spanish.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir folders(home.path());
    for (const QString& name : {u"config/com.korvane.Korvane"_s, u"run"_s, u"data"_s, u"cache"_s})
        ASSERT_TRUE(folders.mkpath(name));
    QFile::setPermissions(folders.filePath(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        QFile settings(folders.filePath(u"config/com.korvane.Korvane/settings.ini"_s));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\ntargetLanguage=es\n");
    }

    const QRect asked(120, 120, 1000, 260);
    Program fixture;
    fixture->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fixture->start(QStringLiteral(KORVANE_FIXTURE_TEXT),
                   QStringList{QString::number(asked.x()), QString::number(asked.y()), QString::number(asked.width()),
                               QString::number(asked.height()), background.name().mid(1)}
                       + paragraphs);
    QByteArray output;
    ASSERT_TRUE(testing::runUntil(
        [&] {
            output += fixture->readAllStandardOutput();
            return output.contains("ready\n") || fixture->state() == QProcess::NotRunning;
        },
        30s));
    ASSERT_TRUE(output.contains("ready\n")) << output.toStdString();
    const QList<QByteArray> f = output.split('\n').first().split(' ');
    ASSERT_EQ(f.size(), 5);
    const QRect client(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
    // The paragraphs and some margin around them.
    const QRect text = client.adjusted(10, 10, -10, -60);

    const auto recognizer = platform::makeTesseractRecognizer();
    const QString before = read(*recognizer, grab(text));
    ASSERT_GE(countWords(before, englishWords), 3) << before.toStdString();
    ASSERT_LT(countWords(before, spanishWords), 2) << before.toStdString();

    Program korvane;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.remove(u"QT_SCALE_FACTOR"_s);
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, folders.filePath(u"config"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, folders.filePath(u"run"_s));
    environment.insert(u"XDG_DATA_HOME"_s, folders.filePath(u"data"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, folders.filePath(u"cache"_s));
    environment.insert(u"QT_LOGGING_RULES"_s, u"com.korvane.*=true"_s);
    // Killed at the end, so its leaks at exit are not its own.
    environment.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0:abort_on_error=0"_s);
    korvane->setProcessEnvironment(environment);
    korvane->start(program, {});
    ASSERT_TRUE(korvane->waitForStarted(20000));

    // Its keys are taken once it runs; until then Ctrl+Alt+A does nothing, so it is pressed again
    // until the selection overlay covers the screen.
    const QColor untouched = grab(QRect(client.topLeft() + QPoint(4, 4), QSize(1, 1))).pixelColor(0, 0);
    ASSERT_TRUE(near(untouched, background, 2));
    bool selecting = false;
    const QDeadlineTimer keysTaken(60s);
    while (!selecting && !keysTaken.hasExpired() && korvane->state() == QProcess::Running) {
        ASSERT_TRUE(xdotool({u"key"_s, u"ctrl+alt+a"_s}));
        selecting = testing::runUntil(
            [&] {
                const QImage pixel = grab(QRect(client.topLeft() + QPoint(4, 4), QSize(1, 1)));
                return !pixel.isNull() && !near(pixel.pixelColor(0, 0), background, 2);
            },
            2s);
    }
    ASSERT_TRUE(selecting) << "the selection overlay never came up";

    const QPoint from = text.topLeft();
    const QPoint to = text.bottomRight();
    ASSERT_TRUE(xdotool({u"mousemove"_s, QString::number(from.x()), QString::number(from.y())}));
    ASSERT_TRUE(xdotool({u"mousedown"_s, u"1"_s}));
    ASSERT_TRUE(xdotool({u"mousemove"_s, QString::number((from.x() + to.x()) / 2), QString::number((from.y() + to.y()) / 2)}));
    ASSERT_TRUE(xdotool({u"mousemove"_s, QString::number(to.x()), QString::number(to.y())}));
    ASSERT_TRUE(xdotool({u"mouseup"_s, u"1"_s}));

    QString translated;
    const bool spanish = testing::runUntil(
        [&] {
            translated = read(*recognizer, grab(text));
            return countWords(translated, spanishWords) >= 2;
        },
        60s);
    EXPECT_TRUE(spanish) << "last read: " << translated.toStdString();
    // Painted in place: the translation sits on the paragraphs' own background.
    const QImage after = grab(text);
    EXPECT_GT(shareNear(after, background, 12), 0.5);

    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    QString restored;
    const bool english = testing::runUntil(
        [&] {
            restored = read(*recognizer, grab(text));
            return countWords(restored, englishWords) >= 3 && countWords(restored, spanishWords) < 2;
        },
        60s);
    EXPECT_TRUE(english) << "last read: " << restored.toStdString();
    EXPECT_TRUE(near(grab(QRect(client.topLeft() + QPoint(4, 4), QSize(1, 1))).pixelColor(0, 0), background, 2));
    EXPECT_EQ(korvane->state(), QProcess::Running) << "the application ended by itself";
}

} // namespace
} // namespace korvane
