// The whole run on KDE Plasma, as its users meet it: the installed application under the headless
// KWin of tests/kwin/under-kwin.sh, asked for a run by the command a user binds in the desktop's
// shortcut settings, driven by KWin's fake input (korvane_fixture_kwin_input). Once with the
// installed desktop entry where KWin looks for it, once for a copy KWin finds no entry for. The
// screen is read back through KWin's screenshot interface, which serves this program by its own
// entry.

#include "e2e/InstalledApp.h"
#include "platform/DisplayBackend.h"
#include "support/AsyncTesting.h"
#include "support/PatternFixture.h"
#include "wayland/VirtualPointer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <functional>
#include <memory>
#include <vector>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

// Both displays side by side as KWin shows them, through the same interface Korvane reads them by.
class KWinScreen
{
public:
    KWinScreen()
        : backend_(platform::loadDisplayBackend()),
          grabber_(backend_->makeScreenGrabber(platform::systemClock()))
    {
        for (const platform::Display& display : backend_->makeScreens()->displays()) {
            displays_.push_back(display.nativeGeometry);
            layout_ |= display.nativeGeometry;
        }
    }
    QRect layout() const { return layout_; }
    const std::vector<QRect>& displays() const { return displays_; }
    // Null when KWin does not answer.
    QImage read() const
    {
        const auto read = grabber_->grab(layout_);
        return read ? *read : QImage();
    }
    // What KWin shows once two reads in a row agree and `ready` holds for it; null when that never came.
    QImage settled(const std::function<bool(const QImage&)>& ready) const
    {
        QImage last;
        QImage shown;
        waitForArrival([&] {
            shown = read();
            const bool same = !shown.isNull() && shown == last && ready(shown);
            last = shown;
            return same;
        });
        return shown == last ? shown : QImage();
    }

private:
    std::unique_ptr<platform::DisplayBackend> backend_;
    std::shared_ptr<platform::ScreenGrabber> grabber_;
    std::vector<QRect> displays_;
    QRect layout_;
};

// Presses Esc until `done` holds: a key pressed before the window it is meant for has the keyboard
// goes elsewhere (where a spare one does nothing). False when it never came.
bool pressEscUntil(VirtualPointer& input, const std::function<bool()>& done)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!input.command(u"key %1"_s.arg(KEY_ESC)))
            return false;
        if (runUntil(done, std::chrono::seconds(20)))
            return true;
    }
    return false;
}

} // namespace

TEST(KWinRun, WithTheDesktopEntryTranslatesInPlaceAndEscGivesTheScreenBack)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) << "run under tests/kwin/under-kwin.sh";
    e2e::InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    ASSERT_FALSE(app.program().isEmpty());
    ASSERT_TRUE(app.writeSettings("[General]\ntargetLanguage=es\n"));
    // The entry as installed, in KWin's ~/.local/share/applications.
    const QString entry = u"share/applications/" KORVANE_APP_ID ".desktop"_s;
    const QDir applications(qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s);
    ASSERT_TRUE(
        QFile::copy(QDir(app.installFolder()).filePath(entry), applications.filePath(QFileInfo(entry).fileName())));

    e2e::Program text;
    text->start(QString::fromUtf8(KORVANE_FIXTURE_TEXT),
                QStringList{u"0"_s, u"0"_s, u"800"_s, u"600"_s, u"f4e8c8"_s} + e2e::englishParagraphs);
    const KWinScreen screen;
    // The text window's client area, and its words in it, wherever KWin put it.
    QRect window;
    QRect ink;
    const QImage before = screen.settled([&](const QImage& shown) {
        window = e2e::boundsNear(shown, e2e::textBackground, 4);
        ink = window.isEmpty() ? QRect() : e2e::inkBounds(shown.copy(window)).translated(window.topLeft());
        return ink.width() > 300 && ink.height() > 50;
    });
    ASSERT_FALSE(before.isNull()) << "the text window never showed";

    VirtualPointer input(QString::fromUtf8(KORVANE_FIXTURE_KWIN_INPUT));
    ASSERT_TRUE(input.ready());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilAnswering()) << app.output().toStdString();
    ASSERT_EQ(app.launchAgain({u"--translate-region"_s}), 0);
    // The selection's surface shows the frozen screen, dimmed (KWin's bare desktop is black, so the
    // text window is where it shows).
    ASSERT_TRUE(waitForArrival([&] {
        return e2e::differingShare(screen.read().copy(window), before.copy(window)) > 0.5;
    })) << app.output().toStdString();

    const QRect region = ink.adjusted(-20, -20, 20, 20);
    ASSERT_TRUE(input.drag(region.topLeft(), region.bottomRight(), screen.layout().size()));
    ASSERT_TRUE(waitForArrival([&] { return app.output().contains(u"Timing: text fully shown"_s); }))
        << app.output().toStdString();
    const auto recognizer = platform::makeTesseractRecognizer();
    QString shown;
    // Each look runs the recogniser: a bound in time rather than in looks.
    EXPECT_TRUE(runUntil(
        [&] {
            shown = e2e::read(*recognizer, screen.read().copy(region));
            return e2e::countWords(shown, e2e::spanishWords) >= 5;
        },
        std::chrono::minutes(2)))
        << shown.toStdString();
    EXPECT_LE(e2e::countWords(shown, e2e::englishWords), 1) << shown.toStdString();

    ASSERT_TRUE(pressEscUntil(input, [&] { return app.output().contains(u"showingResult → idle"_s); }))
        << app.output().toStdString();
    EXPECT_TRUE(waitForArrival([&] { return e2e::differingShare(screen.read(), before) < 0.01; }))
        << "the screen was not given back";
}

// The README's own install under /opt, or a build run directly: KWin finds no entry for the program.
// Each press shows the permission window with KWin's reason, and no run's surface stays on the
// screen: the pattern's display shows the pattern but where the window is.
TEST(KWinUnlisted, EachPressShowsKWinsReasonAndLeavesNothingOnTheScreen)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) << "run under tests/kwin/under-kwin.sh";
    e2e::InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    ASSERT_FALSE(app.program().isEmpty());
    PatternProcess pattern(QString::fromUtf8(KORVANE_FIXTURE_PATTERN));
    ASSERT_TRUE(pattern.ready());
    const KWinScreen screen;
    QRect patterned;
    const QImage before = screen.settled([&](const QImage& shown) {
        for (const QRect display : screen.displays())
            if (showsPattern(shown.copy(display)))
                patterned = display;
        return !patterned.isEmpty();
    });
    ASSERT_FALSE(before.isNull()) << "the pattern never showed";

    VirtualPointer input(QString::fromUtf8(KORVANE_FIXTURE_KWIN_INPUT));
    ASSERT_TRUE(input.ready());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilAnswering()) << app.output().toStdString();
    const auto recognizer = platform::makeTesseractRecognizer();
    const QString refused = u"Screen Recording access not granted"_s;
    for (const char* press : {"the first press", "a later press"}) {
        SCOPED_TRACE(press);
        const qsizetype refusals = app.output().count(refused);
        ASSERT_EQ(app.launchAgain({u"--translate-region"_s}), 0);
        ASSERT_TRUE(waitForArrival([&] { return app.output().count(refused) > refusals; }))
            << app.output().toStdString();

        // The window's words, read where the screen changed.
        QImage shown;
        QRect changed;
        QString words;
        EXPECT_TRUE(runUntil(
            [&] {
                shown = screen.read();
                changed = e2e::differenceBounds(shown, before);
                words = changed.isEmpty() ? QString() : e2e::read(*recognizer, shown.copy(changed));
                // KWin's reason, and where the entry goes and what it must list (a line may break at a
                // hyphen of the key).
                return words.contains(u"kwin found no such entry"_s) && words.contains(u"local/share/applications"_s)
                    && words.contains(u"x-kde-dbus-restricted"_s);
            },
            std::chrono::minutes(2)))
            << words.toStdString() << "\n"
            << app.output().toStdString();
        EXPECT_TRUE(changed.width() < patterned.width() && changed.height() < patterned.height())
            << "changed: " << changed.width() << " × " << changed.height();
        EXPECT_LT(e2e::differingShare(shown.copy(patterned), before.copy(patterned)), 0.5);

        // Esc closes the window, and the screen is as it was.
        EXPECT_TRUE(pressEscUntil(input, [&] { return e2e::differingShare(screen.read(), before) < 0.01; }))
            << app.output().toStdString();
    }
}
