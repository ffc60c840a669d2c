// The settings window of the installed application: opened from the tray menu, its target picker
// changed from the keyboard, and the next run translating into the new target.

#include "e2e/InstalledApp.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace korvane::e2e {
namespace {

// The first window titled `title` and where it is, in root pixels; none when there is none.
std::optional<std::pair<QString, QRect>> findWindow(const QString& title)
{
    const QStringList found = visibleWindows(u"^"_s + title + u"$"_s);
    if (found.isEmpty())
        return std::nullopt;
    const QString id = found.first().trimmed();
    return std::pair{id, windowGeometry(id)};
}

TEST(EndToEndSettings, TheTrayOpensSettingsAndTheNewTargetTranslatesTheNextRun)
{
    InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    TrayHost tray;
    ASSERT_TRUE(tray.isReady());
    ASSERT_TRUE(app.start());
    const auto recognizer = platform::makeTesseractRecognizer();

    bool chosen = false;
    for (int attempt = 0; attempt < 10 && !chosen && app.isRunning(); ++attempt)
        chosen = chooseTrayMenuEntry(tray, *recognizer, u"Settings"_s);
    ASSERT_TRUE(chosen) << app.output().toStdString();
    std::optional<std::pair<QString, QRect>> window;
    ASSERT_TRUE(testing::runUntil([&] { return (window = findWindow(u"Korvane Settings"_s)).has_value(); }, 20s))
        << "the settings window never showed";
    EXPECT_EQ(window->second.width(), 520);

    // From the form, which holds the focus when the window opens, Tab passes the two set shortcuts'
    // fields and clear buttons and the unassigned one's field to the target picker, which takes a
    // typed name.
    ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, window->first}));
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(xdotool({u"key"_s, u"--delay"_s, u"150"_s, u"Tab"_s}));
    // The picker finds a typed name only while the keys come close together: a busy app that reads
    // them apart starts its search over at each late one. Typed in one burst, and again, as a person
    // would, until the name is taken; typing it once more changes nothing.
    bool spanish = false;
    for (int attempt = 0; attempt < 10 && !spanish; ++attempt) {
        ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"0"_s, u"Spanish"_s}));
        spanish = testing::runUntil([&] { return app.settings().contains(u"targetLanguage=es"_s); }, 10s);
    }
    ASSERT_TRUE(spanish) << app.settings().toStdString();
    // Out of the way of the text to translate.
    ASSERT_TRUE(xdotool({u"windowminimize"_s, window->first}));

    TextWindow text(QRect(120, 120, 1000, 200), textBackground, {u"The house is very big and the garden is green."_s});
    ASSERT_TRUE(text.isReady()) << text.error().toStdString();
    const QRect area = text.client().adjusted(10, 10, -10, -40);
    const QPoint probe = text.client().topLeft() + QPoint(4, 4);
    ASSERT_TRUE(app.openSelection(probe, textBackground)) << "the selection overlay never came up";
    ASSERT_TRUE(drag(area.topLeft(), area.bottomRight()));
    QString translated;
    EXPECT_TRUE(testing::runUntil(
        [&] {
            translated = read(*recognizer, grab(area));
            return countWords(translated, {u"casa"_s, u"muy"_s, u"grande"_s, u"verde"_s}) >= 2;
        },
        120s))
        << "last read: " << translated.toStdString() << "\n"
        << app.output().toStdString();
    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    EXPECT_TRUE(app.isRunning()) << "the application ended by itself";
}

} // namespace
} // namespace korvane::e2e
