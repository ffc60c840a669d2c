// The installed application on the Xvfb display scripts/test starts: Ctrl+Alt+A, a drag over English
// text in another program's window, the Spanish translation painted in place, and Escape bringing the
// English back. Everything is read off the screen, as a user would see it.

#include "e2e/InstalledApp.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace korvane::e2e {
namespace {

const QColor& background = textBackground;
const QStringList& paragraphs = englishParagraphs;

TEST(EndToEnd, TranslatesDraggedTextInPlaceAndEscapeBringsItBack)
{
    InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    ASSERT_FALSE(app.program().isEmpty());
    ASSERT_TRUE(app.writeSettings("[General]\ntargetLanguage=es\n"));

    TextWindow window(QRect(120, 120, 1000, 260), background, paragraphs);
    ASSERT_TRUE(window.isReady()) << window.error().toStdString();
    const QRect client = window.client();
    // The paragraphs and some margin around them.
    const QRect text = client.adjusted(10, 10, -10, -60);

    const auto recognizer = platform::makeTesseractRecognizer();
    const QString before = read(*recognizer, grab(text));
    ASSERT_GE(countWords(before, englishWords), 3) << before.toStdString();
    ASSERT_LT(countWords(before, spanishWords), 2) << before.toStdString();

    ASSERT_TRUE(app.start());
    const QPoint probe = client.topLeft() + QPoint(4, 4);
    ASSERT_TRUE(near(grab(QRect(probe, QSize(1, 1))).pixelColor(0, 0), background, 2));
    ASSERT_TRUE(app.openSelection(probe, background)) << "the selection overlay never came up";

    ASSERT_TRUE(drag(text.topLeft(), text.bottomRight()));

    // The first result waits for the recogniser to start and read the region, which on a busy
    // machine takes a while.
    QString translated;
    const bool spanish = testing::runUntil(
        [&] {
            translated = read(*recognizer, grab(text));
            return countWords(translated, spanishWords) >= 2;
        },
        150s);
    EXPECT_TRUE(spanish) << "last read: " << translated.toStdString();
    // Painted in place: the translation sits on the paragraphs' own background.
    EXPECT_GT(shareNear(grab(text), background, 12), 0.5);

    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    QString restored;
    const bool english = testing::runUntil(
        [&] {
            restored = read(*recognizer, grab(text));
            return countWords(restored, englishWords) >= 3 && countWords(restored, spanishWords) < 2;
        },
        120s);
    EXPECT_TRUE(english) << "last read: " << restored.toStdString();
    EXPECT_TRUE(near(grab(QRect(probe, QSize(1, 1))).pixelColor(0, 0), background, 2));
    EXPECT_TRUE(app.isRunning()) << "the application ended by itself";
}

// The tray menu's "Translate Region" starts a run just as the shortcut does.
TEST(EndToEnd, TheTrayMenuStartsARun)
{
    InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    TrayHost tray;
    ASSERT_TRUE(tray.isReady());
    TextWindow window(QRect(120, 120, 1000, 260), background, paragraphs);
    ASSERT_TRUE(window.isReady()) << window.error().toStdString();
    const QPoint probe = window.client().topLeft() + QPoint(4, 4);
    ASSERT_TRUE(app.start());
    // The icon docks once the app runs.
    const auto recognizer = platform::makeTesseractRecognizer();
    bool chosen = false;
    for (int attempt = 0; attempt < 10 && !chosen && app.isRunning(); ++attempt)
        chosen = chooseTrayMenuEntry(tray, *recognizer, u"Translate Region"_s);
    ASSERT_TRUE(chosen) << app.output().toStdString();
    EXPECT_TRUE(
        testing::runUntil([&] { return !near(grab(QRect(probe, QSize(1, 1))).pixelColor(0, 0), background, 2); }, 20s))
        << "the selection overlay never came up";
    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
}

} // namespace
} // namespace korvane::e2e
