// The whole run in a GNOME session, as a GNOME user meets it: the installed application in the
// headless gnome-shell of tests/gnome/under-gnome.sh, its run bound to Ctrl+Alt+A as a custom
// shortcut in GNOME's keyboard settings, GNOME's "Screen Share" dialog answered with the pointer,
// another program's English text, and Esc. Keys, pointer and the screen read back go through
// Mutter's remote-desktop and screen-cast interfaces (tests/gnome/remote-seat.py); the dialog's
// buttons are found by reading the screen.

#include "e2e/InstalledApp.h"
#include "support/AsyncTesting.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace e2e = korvane::e2e;
namespace platform = korvane::platform;
using korvane::testing::runUntil;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Generous bounds for a busy machine: each only ends a test that is broken, nothing waits them out.
constexpr auto aMinute = 60s;
constexpr auto twoMinutes = 120s;

QString skipReason()
{
    if (qEnvironmentVariableIsSet("KORVANE_GNOME_UNAVAILABLE"))
        return qEnvironmentVariable("KORVANE_GNOME_UNAVAILABLE");
    return {};
}

// The seat of tests/gnome/remote-seat.py: keys, the pointer, and frames of the monitor.
class RemoteSeat
{
public:
    RemoteSeat()
    {
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_->start(u"/usr/bin/python3"_s, {QStringLiteral(KORVANE_GNOME_REMOTE_SEAT)});
        const QString line = answer();
        const QStringList fields = line.split(u' ');
        if (fields.size() == 3 && fields[0] == u"ready"_s)
            size_ = QSize(fields[1].toInt(), fields[2].toInt());
    }
    bool ready() const { return size_.isValid(); }

    bool command(const QString& line)
    {
        process_->write((line + u'\n').toUtf8());
        const QString reply = answer();
        if (reply != u"ok"_s)
            ADD_FAILURE() << line.toStdString() << ": " << reply.toStdString();
        return reply == u"ok"_s;
    }
    // Pressed in order, released in reverse.
    bool keys(const QString& keysyms) { return command(u"keys "_s + keysyms); }
    bool move(QPoint p) { return command(u"move %1 %2"_s.arg(p.x()).arg(p.y())); }
    // Comes from just above, so that the window under `p` has the pointer before the press.
    bool click(QPoint p) { return move(p - QPoint(0, 4)) && move(p) && command(u"press"_s) && command(u"release"_s); }
    bool drag(QPoint from, QPoint to)
    {
        bool done = move(from) && command(u"press"_s);
        for (int step = 1; done && step <= 8; ++step)
            done = move(from + (to - from) * step / 8);
        return done && command(u"release"_s);
    }
    // The whole monitor; null when no frame came.
    QImage shot()
    {
        const QString path = folder_.filePath(u"shot.png"_s);
        QFile::remove(path);
        if (!command(u"shot "_s + path))
            return {};
        return QImage(path).convertToFormat(QImage::Format_RGB32);
    }

private:
    QString answer()
    {
        QString line;
        runUntil(
            [&] {
                process_->waitForReadyRead(0);
                if (process_->canReadLine()) {
                    line = QString::fromUtf8(process_->readLine().trimmed());
                    return true;
                }
                return process_->state() == QProcess::NotRunning;
            },
            twoMinutes);
        return line;
    }

    e2e::Program process_;
    QTemporaryDir folder_;
    QSize size_;
};

bool gsettings(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(u"gsettings"_s, arguments);
    return process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Binds `command` to Ctrl+Alt+A as GNOME's Settings → Keyboard → Custom Shortcuts does.
bool bindCustomShortcut(const QString& command)
{
    const QString schema = u"org.gnome.settings-daemon.plugins.media-keys"_s;
    const QString path = u"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/"_s;
    const QString binding = schema + u".custom-keybinding:"_s + path;
    return gsettings({u"set"_s, binding, u"name"_s, u"Translate with Korvane"_s})
        && gsettings({u"set"_s, binding, u"command"_s, command})
        && gsettings({u"set"_s, binding, u"binding"_s, u"<Control><Alt>a"_s})
        && gsettings({u"set"_s, schema, u"custom-keybindings"_s, u"['"_s + path + u"']"_s});
}

struct Word
{
    QString text;
    QRect box;
};

// The words the recogniser finds in `image`, each where it is, read scaled up (a dialog's text is
// small) and sparse (buttons and rows are apart).
std::vector<Word> wordsIn(const QImage& image)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"screen.png"_s);
    if (image.isNull() || !image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(path))
        return {};
    QProcess tesseract;
    tesseract.start(u"tesseract"_s, {path, u"stdout"_s, u"--psm"_s, u"11"_s, u"-l"_s, u"eng"_s, u"tsv"_s});
    if (!tesseract.waitForFinished(twoMinutes.count() * 1000) || tesseract.exitCode() != 0)
        return {};
    std::vector<Word> words;
    // level page block paragraph line word left top width height confidence text
    for (const QByteArray& row : tesseract.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = row.split('\t');
        if (fields.size() < 12 || fields[0] != "5" || fields[11].trimmed().isEmpty())
            continue;
        words.push_back(
            {QString::fromUtf8(fields[11].trimmed()),
             QRect(fields[6].toInt() / 2, fields[7].toInt() / 2, fields[8].toInt() / 2, fields[9].toInt() / 2)});
    }
    return words;
}

// GNOME's "Screen Share" dialog as read on screen: its Cancel button, the monitor's row
// ("MetaVendor" on the virtual monitor) and its Share button once it can be pressed: the blue
// button on Cancel's row (the recogniser does not read its white label; it is pale while no
// monitor is chosen).
struct ShareDialog
{
    QPoint cancel;
    std::optional<QPoint> monitor;
    std::optional<QPoint> share;
};

std::optional<ShareDialog> findShareDialog(const QImage& screen)
{
    const std::vector<Word> words = wordsIn(screen);
    for (const Word& cancel : words) {
        if (cancel.text.compare(u"Cancel"_s, Qt::CaseInsensitive) != 0)
            continue;
        ShareDialog dialog{cancel.box.center(), std::nullopt, std::nullopt};
        for (const Word& word : words)
            if (word.text.contains(u"vendor"_s, Qt::CaseInsensitive) && word.box.y() > cancel.box.bottom())
                dialog.monitor = word.box.center();
        const QRect row(cancel.box.right(), cancel.box.center().y() - 20, 800, 40);
        const QRect button = e2e::boundsNear(screen.copy(row), QColor(0x35, 0x84, 0xe4), 24).translated(row.topLeft());
        if (button.width() > 30 && button.height() > 16)
            dialog.share = button.center();
        return dialog;
    }
    return std::nullopt;
}

// The share of the pixels of `a` and `b` in `area` that differ by more than a little.
double differing(const QImage& a, const QImage& b, QRect area)
{
    if (a.size() != b.size() || a.isNull())
        return 1;
    qsizetype count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += e2e::near(QColor(a.pixel(x, y)), QColor(b.pixel(x, y)), 8) ? 0 : 1;
    return double(count) / (double(area.width()) * area.height());
}

// Where `image` has dark ink inside `area`: the text of the fixture.
QRect inkBounds(const QImage& image, QRect area)
{
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 100)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// What every case starts from: GNOME's seat, another program's English text on screen, and the
// app installed, running as the session's user with Spanish as its target, its run bound to
// Ctrl+Alt+A in GNOME's keyboard settings.
class GnomeRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString reason = skipReason(); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        if (!app.skipReason().isEmpty())
            GTEST_SKIP() << app.skipReason().toStdString();
        ASSERT_FALSE(app.program().isEmpty());
        ASSERT_TRUE(seat.ready()) << "no remote-desktop session";

        text->start(QString::fromUtf8(KORVANE_FIXTURE_TEXT),
                    QStringList{u"0"_s, u"0"_s, u"800"_s, u"500"_s, u"f4e8c8"_s} + e2e::englishParagraphs);
        ASSERT_TRUE(runUntil(
            [&] {
                before = seat.shot();
                window = e2e::boundsNear(before, e2e::textBackground, 4);
                ink = window.width() > 600 && window.height() > 300 ? inkBounds(before, window) : QRect();
                return ink.width() > 300 && ink.height() > 50;
            },
            twoMinutes))
            << "the text window never showed";

        app.runAs(qEnvironmentVariable("KORVANE_GNOME_USER"));
        ASSERT_TRUE(app.writeSettings("[General]\ntargetLanguage=es\n"));
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitUntilAnswering()) << app.output().toStdString();
        const QString launcher = app.writeLauncher(u"korvane"_s);
        ASSERT_FALSE(launcher.isEmpty());
        ASSERT_TRUE(bindCustomShortcut(launcher + u" --translate-region"_s));
    }

    // Chooses the monitor in GNOME's dialog until Share can be pressed, then presses it until the
    // dialog has gone (a click may reach a window that is not yet ready for it).
    bool share(ShareDialog dialog)
    {
        bool pressable = false;
        for (int attempt = 0; attempt < 10 && !pressable; ++attempt) {
            if (!dialog.monitor || !seat.click(*dialog.monitor))
                return false;
            const std::optional<ShareDialog> now = findShareDialog(seat.shot());
            if (!now)
                return false;
            dialog = *now;
            pressable = dialog.share.has_value();
        }
        return pressable && answer(*dialog.share);
    }

    // Clicks `button` of GNOME's dialog until the dialog has gone.
    bool answer(QPoint button)
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (!seat.click(button))
                return false;
            if (!findShareDialog(seat.shot()))
                return true;
        }
        return false;
    }

    // Types Ctrl+Alt+A until the app has taken it (GNOME takes the binding a moment after it is
    // set): a run begun, or access asked for before one, or GNOME's dialog on screen. Then waits
    // for the dialog.
    std::optional<ShareDialog> pressShortcutForDialog()
    {
        const auto taken = [this] {
            return app.output().count(u"Capture state: idle → selecting"_s)
                + app.output().count(u"access not granted; requesting it"_s);
        };
        const qsizetype takenBefore = taken();
        std::optional<ShareDialog> dialog;
        bool pressed = false;
        for (int attempt = 0; attempt < 10 && !pressed; ++attempt) {
            if (!seat.keys(u"Control_L Alt_L a"_s))
                return std::nullopt;
            pressed = runUntil(
                [&] { return taken() > takenBefore || (dialog = findShareDialog(seat.shot())).has_value(); }, 20s);
        }
        if (!pressed) {
            ADD_FAILURE() << "the shortcut was never taken: " << app.output().toStdString();
            return std::nullopt;
        }
        if (!dialog)
            runUntil([&] { return (dialog = findShareDialog(seat.shot())).has_value(); }, twoMinutes);
        return dialog;
    }

    // Whether `screen` shows the run's surface: the frozen screen, dimmed, so the text window is
    // darker than it was.
    bool dimmed(const QImage& screen) const
    {
        return !screen.isNull() && differing(screen, before, window) > 0.5
            && qGray(screen.pixel(window.bottomRight() - QPoint(5, 5))) < qGray(e2e::textBackground.rgb()) - 20;
    }

    // Whether the last capture state the app logged is `state`.
    bool lastStateIs(const QString& state)
    {
        static const QRegularExpression change(u"Capture state: \\S+ → (\\S+)"_s);
        QString last;
        for (auto it = change.globalMatch(app.output()); it.hasNext();)
            last = it.next().captured(1);
        return last == state;
    }

    e2e::InstalledApp app;
    RemoteSeat seat;
    e2e::Program text;
    QImage before;
    QRect window;
    QRect ink;
};

} // namespace

TEST_F(GnomeRun, SharedScreenIsTranslatedInPlaceAndEscGivesItBack)
{
    const std::optional<ShareDialog> dialog = pressShortcutForDialog();
    ASSERT_TRUE(dialog.has_value()) << "GNOME's Screen Share dialog never showed";
    ASSERT_TRUE(dialog->monitor.has_value()) << "the dialog lists no monitor";
    // "Remember this selection" stays ticked.
    ASSERT_TRUE(share(*dialog)) << "the monitor could not be shared";

    // The run's surface shows the frozen screen, dimmed.
    ASSERT_TRUE(runUntil([&] { return dimmed(seat.shot()); }, twoMinutes)) << app.output().toStdString();
    EXPECT_TRUE(lastStateIs(u"selecting"_s)) << app.output().toStdString();

    const QRect region = ink.adjusted(-20, -20, 20, 20);
    ASSERT_TRUE(seat.drag(region.topLeft(), region.bottomRight()));
    ASSERT_TRUE(runUntil([&] { return app.output().contains(u"Timing: text fully shown"_s); }, twoMinutes))
        << app.output().toStdString();
    const auto recognizer = platform::makeTesseractRecognizer();
    QString shown;
    EXPECT_TRUE(runUntil(
        [&] {
            shown = e2e::read(*recognizer, seat.shot().copy(region));
            return e2e::countWords(shown, e2e::spanishWords) >= 5;
        },
        twoMinutes))
        << shown.toStdString();
    EXPECT_LE(e2e::countWords(shown, e2e::englishWords), 1) << shown.toStdString();

    // Esc from the keyboard ends the run; pressed again only while the run is still on.
    bool ended = false;
    for (int attempt = 0; attempt < 10 && !ended; ++attempt) {
        ASSERT_TRUE(seat.keys(u"Escape"_s));
        ended = runUntil([&] { return app.output().contains(u"showingResult → idle"_s); }, 15s);
    }
    ASSERT_TRUE(ended) << app.output().toStdString();
    EXPECT_TRUE(runUntil([&] { return differing(seat.shot(), before, window) < 0.01; }, aMinute))
        << "the screen was not given back";

    // "Remember this selection" was ticked: the next press reads the screen without asking.
    const qsizetype runs = app.output().count(u"Capture state: idle → selecting"_s);
    bool begun = false;
    for (int attempt = 0; attempt < 10 && !begun; ++attempt) {
        ASSERT_TRUE(seat.keys(u"Control_L Alt_L a"_s));
        begun = runUntil([&] { return app.output().count(u"Capture state: idle → selecting"_s) > runs; }, 20s);
    }
    ASSERT_TRUE(begun) << app.output().toStdString();
    std::optional<ShareDialog> asked;
    EXPECT_TRUE(runUntil(
        [&] {
            const QImage screen = seat.shot();
            asked = findShareDialog(screen);
            return dimmed(screen) || asked;
        },
        twoMinutes));
    EXPECT_FALSE(asked.has_value()) << "GNOME asked again";
    ended = false;
    for (int attempt = 0; attempt < 10 && !ended; ++attempt) {
        ASSERT_TRUE(seat.keys(u"Escape"_s));
        ended = runUntil([&] { return lastStateIs(u"idle"_s); }, 15s);
    }
    EXPECT_TRUE(ended) << app.output().toStdString();
}

TEST_F(GnomeRun, CancelInTheDialogEndsTheRunWithAskingWordsAndTheNextPressAsksAgain)
{
    const std::optional<ShareDialog> dialog = pressShortcutForDialog();
    ASSERT_TRUE(dialog.has_value()) << "GNOME's Screen Share dialog never showed";
    ASSERT_TRUE(answer(dialog->cancel));

    // The run ends at once: no selection over an image that was never taken.
    ASSERT_TRUE(runUntil([&] { return lastStateIs(u"idle"_s); }, twoMinutes)) << app.output().toStdString();
    const auto recognizer = platform::makeTesseractRecognizer();
    QImage screen;
    QString shown;
    EXPECT_TRUE(runUntil(
        [&] {
            screen = seat.shot();
            shown = e2e::read(*recognizer, screen);
            return shown.contains(u"screen recording"_s) && shown.contains(u"allow"_s);
        },
        twoMinutes))
        << "no permission window asking: " << shown.toStdString();
    EXPECT_FALSE(shown.contains(u"gives no program"_s)) << shown.toStdString();
    EXPECT_LT(e2e::shareNear(screen, Qt::black, 8), 0.5) << "the screen went black";

    // The next press asks GNOME again.
    const std::optional<ShareDialog> again = pressShortcutForDialog();
    ASSERT_TRUE(again.has_value()) << "GNOME's dialog did not come again: " << app.output().toStdString();
    EXPECT_TRUE(answer(again->cancel));
}
