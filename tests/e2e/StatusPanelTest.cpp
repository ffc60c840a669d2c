// The status panel at the top of the screen, with the installed application: a run shows "Select
// area" at the top of the display and then, for a moment, "Translated", which clears by itself; the
// tray menu's "Recent Translations" then shows that run's record.

#include "e2e/InstalledApp.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace korvane::e2e {
namespace {

// The panel's text: light text on a dark panel, turned dark on light and enlarged for the recogniser.
QString readPanel(platform::TextRecognizer& recognizer, QImage strip)
{
    strip.invertPixels();
    return read(recognizer, strip.scaled(strip.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// The strip at the top centre of the screen where the panel shows.
QRect topOfScreen(int screenWidth, int height)
{
    const int width = 640;
    return QRect(screenWidth / 2 - width / 2, 0, width, height);
}

// "Translated" shows with a green check mark.
const QColor doneGreen(61, 220, 151);

TEST(StatusPanel, ShowsTheRunAtTheTopAndItsRecordUnderRecentTranslations)
{
    InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    ASSERT_TRUE(app.writeSettings("[General]\ntargetLanguage=es\n"));
    TrayHost tray;
    ASSERT_TRUE(tray.isReady());

    TextWindow window(QRect(120, 160, 1000, 260), textBackground, englishParagraphs);
    ASSERT_TRUE(window.isReady()) << window.error().toStdString();
    const QRect text = window.client().adjusted(10, 10, -10, -60);
    const auto recognizer = platform::makeTesseractRecognizer();

    ASSERT_TRUE(app.start());
    const QPoint probe = window.client().topLeft() + QPoint(4, 4);
    ASSERT_TRUE(app.openSelection(probe, textBackground)) << "the selection overlay never came up";

    const int screenWidth = tray.panel().right() + 1;
    // Reads the top of the screen until `shows` holds for what it read: for states that stay until
    // something ends them, however long a reading takes.
    QString top;
    const auto topShows = [&](int height, const std::function<bool(const QString&)>& shows,
                              std::chrono::seconds bound) {
        return testing::runUntil(
            [&] {
                top = readPanel(*recognizer, grab(topOfScreen(screenWidth, height)));
                return shows(top);
            },
            bound);
    };
    EXPECT_TRUE(topShows(
        80, [](const QString& t) { return t.contains(u"select area"_s); }, 60s))
        << "last read: " << top.toStdString();

    // "Translated" lasts a moment, far less than a reading of the recogniser on a busy machine: the
    // top of the screen is filmed from the drag on, and the frames with the green check are read
    // afterwards.
    ScreenRecorder recorder(topOfScreen(screenWidth, 80),
                            [](const QImage& frame) { return countNear(frame, doneGreen, 24) >= 12; });
    ASSERT_TRUE(drag(text.topLeft(), text.bottomRight()));
    // The first run waits for the recogniser to start and read the region.
    QString translated;
    EXPECT_TRUE(testing::runUntil(
        [&] {
            translated = read(*recognizer, grab(text));
            return countWords(translated, spanishWords) >= 2;
        },
        150s))
        << "last read: " << translated.toStdString() << "\n"
        << app.output().toStdString();
    // It goes by itself while the translation stays.
    EXPECT_TRUE(topShows(
        80, [](const QString& t) { return !t.contains(u"translated"_s) && !t.contains(u"select"_s); }, 60s))
        << "last read: " << top.toStdString();
    recorder.stop();
    EXPECT_GT(recorder.grabs(), 0) << "the recorder grabbed nothing";
    const std::vector<QImage> checked = recorder.frames();
    EXPECT_FALSE(checked.empty()) << "no frame showed the green check";
    bool sawTranslated = false;
    for (const QImage& frame : checked) {
        top = readPanel(*recognizer, frame);
        sawTranslated = top.contains(u"translated"_s);
        if (sawTranslated)
            break;
    }
    EXPECT_TRUE(sawTranslated) << checked.size() << " frames with the check; last read: " << top.toStdString();
    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));

    ASSERT_TRUE(chooseTrayMenuEntry(tray, *recognizer, u"Recent Translations"_s));
    EXPECT_TRUE(topShows(
        360, [](const QString& t) { return t.contains(u"recent translations"_s) && countWords(t, spanishWords) >= 2; },
        60s))
        << "last read: " << top.toStdString();
    EXPECT_TRUE(app.isRunning()) << "the application ended by itself";
}

} // namespace
} // namespace korvane::e2e
