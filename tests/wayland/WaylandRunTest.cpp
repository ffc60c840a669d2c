// The whole run in a Wayland session, as a user meets it: the installed application under the
// headless sway of tests/wayland/under-sway.sh, another program's window of English text, the
// selection opened by the command a user binds in the desktop's keyboard settings with the status
// panel on it, a drag by a pointer of the test's own, and Esc. The screen is read back with grim.

#include "e2e/InstalledApp.h"
#include "wayland/SwayTesting.h"
#include "wayland/VirtualPointer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

QProcessEnvironment onWayland()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"wayland"_s);
    return environment;
}

// The files written in `folders` (and in the folders below them when `recursive`) while it lives.
class WrittenFiles
{
public:
    WrittenFiles(const QStringList& folders, bool recursive)
    {
        QStringList arguments{u"-m"_s, u"-e"_s, u"close_write"_s, u"-e"_s, u"moved_to"_s, u"--format"_s, u"%w%f"_s};
        if (recursive)
            arguments << u"-r"_s;
        process_->setProcessChannelMode(QProcess::SeparateChannels);
        process_->start(u"inotifywait"_s, arguments + folders);
        // Its word that the watches are set goes to standard error.
        ready_ = waitForArrival([this] {
                     process_->waitForReadyRead(0);
                     errors_ += process_->readAllStandardError();
                     return errors_.contains("Watches established") || process_->state() == QProcess::NotRunning;
                 })
            && process_->state() == QProcess::Running;
    }
    bool ready() const { return ready_; }
    QSet<QString> paths()
    {
        process_->waitForReadyRead(100);
        for (const QByteArray& line : process_->readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                paths_.insert(QString::fromUtf8(line));
        return paths_;
    }

private:
    e2e::Program process_;
    QByteArray errors_;
    QSet<QString> paths_;
    bool ready_ = false;
};

// Whether the file at `path`, or what its name says it held, is an image.
bool isImage(const QString& path)
{
    static const QStringList suffixes{u"png"_s, u"ppm"_s, u"pnm"_s, u"jpg"_s, u"jpeg"_s, u"bmp"_s, u"qoi"_s};
    if (suffixes.contains(QFileInfo(path).suffix().toLower()))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = file.read(8);
    return start.startsWith("\x89PNG") || start.startsWith("\xff\xd8\xff") || start.startsWith("BM")
        || start.startsWith("P6") || start.startsWith("qoif");
}

} // namespace

TEST(WaylandRun, PaintsTheTranslationInPlaceOnTheFrozenScreenAndEscRestoresIt)
{
    e2e::InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    ASSERT_FALSE(app.program().isEmpty());
    ASSERT_TRUE(app.writeSettings("[General]\ntargetLanguage=es\n"));

    // sway gives the only window the whole output.
    e2e::Program text;
    text->setProcessEnvironment(onWayland());
    text->start(QString::fromUtf8(KORVANE_FIXTURE_TEXT),
                QStringList{u"0"_s, u"0"_s, u"800"_s, u"600"_s, u"f4e8c8"_s} + e2e::englishParagraphs);
    QImage before;
    QRect ink;
    ASSERT_TRUE(waitForArrival([&] {
        before = grim();
        ink = e2e::inkBounds(before);
        return !before.isNull()
            && e2e::near(QColor(before.pixel(before.width() - 5, before.height() - 5)), e2e::textBackground, 4)
            && ink.width() > 300 && ink.height() > 50;
    })) << "the text window never showed";

    VirtualPointer pointer(QString::fromUtf8(KORVANE_FIXTURE_POINTER));
    ASSERT_TRUE(pointer.ready());
    WrittenFiles flat({u"/tmp"_s, u"/dev/shm"_s, u"/var/tmp"_s}, false);
    WrittenFiles home({app.homeFolder()}, true);
    ASSERT_TRUE(flat.ready() && home.ready());

    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilAnswering()) << app.output().toStdString();
    // The command a user binds in the desktop's keyboard settings.
    ASSERT_EQ(app.launchAgain({u"--translate-region"_s}), 0);
    // The selection's surface shows the frozen screen, dimmed.
    ASSERT_TRUE(waitForArrival([&] { return e2e::differingShare(grim(), before) > 0.5; }))
        << app.output().toStdString();
    // The status panel is drawn on it at the top of the display: light text on a dark panel, turned
    // dark on light and enlarged for the recogniser.
    const auto recognizer = platform::makeTesseractRecognizer();
    QString top;
    EXPECT_TRUE(waitForArrival([&] {
        QImage strip = grim().copy(QRect(before.width() / 2 - 320, 0, 640, 80));
        strip.invertPixels();
        top = e2e::read(*recognizer, strip.scaled(strip.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        return top.contains(u"select area"_s);
    })) << "last read: "
        << top.toStdString();

    const QRect region = ink.adjusted(-20, -20, 20, 20);
    ASSERT_TRUE(pointer.drag(region.topLeft(), region.bottomRight(), before.size()));
    ASSERT_TRUE(waitForArrival([&] { return app.output().contains(u"Timing: text fully shown"_s); }))
        << app.output().toStdString();

    // The log says when the app has drawn it; the compositor shows it when it next composes.
    QString shown;
    EXPECT_TRUE(waitForArrival([&] {
        shown = e2e::read(*recognizer, grim().copy(region));
        return e2e::countWords(shown, e2e::spanishWords) >= 5;
    })) << shown.toStdString();
    EXPECT_LE(e2e::countWords(shown, e2e::englishWords), 1) << shown.toStdString();

    // Keys reach the surface that has the keyboard; a key pressed before the surface has it is lost,
    // so Esc is pressed until the run has ended.
    bool ended = false;
    for (int attempt = 0; attempt < 10 && !ended; ++attempt) {
        QProcess::execute(u"wtype"_s, {u"-s"_s, u"300"_s, u"-k"_s, u"Escape"_s});
        ended = waitForArrival([&] { return app.output().contains(u"showingResult → idle"_s); });
    }
    ASSERT_TRUE(ended) << app.output().toStdString();
    EXPECT_TRUE(waitForArrival([&] { return e2e::differingShare(grim(), before) < 0.01; }))
        << "the screen was not given back";

    // Nothing of the screen went to a file, during the run or after it.
    QSet<QString> written = flat.paths() + home.paths();
    for (const QString& path : std::as_const(written))
        EXPECT_FALSE(isImage(path)) << path.toStdString();
}
