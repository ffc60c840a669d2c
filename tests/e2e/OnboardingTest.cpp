// The installed application's first launch: the guide opens and follows its buttons, its try-it page
// is translated in place by a real run whose eye shows the original, finishing or closing it
// completes it, and the next launch of the same installation opens no guide.

#include "e2e/InstalledApp.h"
#include "support/AsyncTesting.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace korvane::e2e {
namespace {

const QString guideTitle = u"Welcome to Korvane"_s;

// The guide's window, when one is mapped.
std::optional<QString> guideWindow()
{
    const QStringList found = visibleWindows(guideTitle);
    if (found.isEmpty())
        return std::nullopt;
    return found.first().trimmed();
}

bool settingsSay(InstalledApp& app, const QString& line)
{
    return testing::runUntil(
        [&] {
            app.output();
            return app.settings().contains(line);
        },
        30s);
}

// Starts the app fresh and waits for its guide; the guide's window, activated.
std::optional<QString> startFresh(InstalledApp& app)
{
    if (!app.start(InstalledApp::Launch::settingsAsTheyAre))
        return std::nullopt;
    std::optional<QString> window;
    testing::runUntil(
        [&] {
            app.output();
            window = guideWindow();
            return window.has_value();
        },
        60s);
    if (window)
        xdotool({u"windowactivate"_s, u"--sync"_s, *window});
    return window;
}

// The guide's primary button, found by its accent fill in the right half of the footer.
std::optional<QPoint> primaryButton(const QRect& guide)
{
    const QRect footer(guide.center().x(), guide.bottom() - 70, guide.width() / 2, 70);
    const QImage image = grab(footer);
    QRect fill;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            // The accent (61, 123, 255), lighter while the pointer is over it.
            if (near(image.pixelColor(x, y), QColor(61, 123, 255), 20))
                fill |= QRect(x, y, 1, 1);
    if (fill.width() < 40 || fill.height() < 16)
        return std::nullopt;
    return footer.topLeft() + fill.center();
}

bool clickPrimaryButton(const QString& window)
{
    // The page may still grow the window as its content arrives (the language page's chips), which
    // moves the footer: the button must stay put between two looks.
    std::optional<QPoint> button;
    testing::runUntil(
        [&] {
            const std::optional<QPoint> first = primaryButton(windowGeometry(window));
            testing::runUntil([] { return false; }, 300ms);
            button = primaryButton(windowGeometry(window));
            return button && button == first;
        },
        20s);
    return button && xdotool({u"mousemove"_s, QString::number(button->x()), QString::number(button->y())})
        && xdotool({u"click"_s, u"1"_s});
}

// The sample menu's text before and after its translation: words of the Spanish without accents,
// and words of Apertium's English.
const QStringList menuSpanishWords = {u"sopa"_s,     u"ajo"_s,   u"pollo"_s,  u"conejo"_s, u"merluza"_s,
                                      u"verduras"_s, u"queso"_s, u"postre"_s, u"bebida"_s};
const QStringList menuEnglishWords = {u"soup"_s,   u"garlic"_s, u"chicken"_s, u"rabbit"_s,
                                      u"cheese"_s, u"bread"_s,  u"dessert"_s, u"vegetables"_s};

// Moves a fresh guide on to its try-it page (welcome, permission, always allowed on X11, then the
// language page: each primary button moves it on) and finds the sample menu there, read as holding
// three of `words`. The window takes the page's size as the page comes in, which a busy machine
// takes its time over.
std::optional<QRect> tryItMenu(InstalledApp& app, const QString& window, platform::TextRecognizer& recognizer,
                               const QStringList& words)
{
    for (int page = 1; page <= 3; ++page) {
        if (!clickPrimaryButton(window)) {
            ADD_FAILURE() << "no primary button on page " << page - 1;
            return std::nullopt;
        }
        if (!settingsSay(app, u"onboardingPage=%1"_s.arg(page))) {
            ADD_FAILURE() << app.settings().toStdString();
            return std::nullopt;
        }
    }
    QRect menu;
    QString before;
    if (!testing::runUntil(
            [&] {
                const QRect guide = windowGeometry(window);
                menu = QRect(guide.left() + 24, guide.top() + 36, guide.width() - 48, 190);
                before = read(recognizer, grab(menu));
                return countWords(before, words) >= 3;
            },
            120s)) {
        ADD_FAILURE() << "the sample menu does not show: " << before.toStdString();
        return std::nullopt;
    }
    return menu;
}

// The region shortcut and a drag over the menu, as the page's text says; whether it then reads as
// three of `translation` and fewer than two of `original`. `translated` is the last reading.
bool translateMenu(InstalledApp& app, const QRect& menu, platform::TextRecognizer& recognizer,
                   const QStringList& original, const QStringList& translation, QString& translated)
{
    const QPoint probe = menu.topLeft() + QPoint(12, menu.height() / 2);
    if (!app.openSelection(probe, grab(QRect(probe, QSize(1, 1))).pixelColor(0, 0))) {
        ADD_FAILURE() << "the selection overlay never came up\n" << app.output().toStdString();
        return false;
    }
    if (!drag(menu.topLeft() + QPoint(2, 2), menu.bottomRight() - QPoint(2, 2)))
        return false;
    return testing::runUntil(
        [&] {
            translated = read(recognizer, grab(menu));
            return countWords(translated, translation) >= 3 && countWords(translated, original) < 2;
        },
        150s);
}

TEST(Onboarding, AFirstLaunchShowsTheGuideAndClosingItCompletesIt)
{
    InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    const std::optional<QString> window = startFresh(app);
    ASSERT_TRUE(window) << "the guide never opened: " << app.output().toStdString();
    ASSERT_TRUE(xdotool({u"key"_s, u"--window"_s, *window, u"Return"_s}));
    ASSERT_TRUE(settingsSay(app, u"onboardingPage=1"_s)) << app.settings().toStdString();

    // Closed with the window manager's close: the guide counts as completed.
    ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, *window}));
    ASSERT_TRUE(xdotool({u"key"_s, u"alt+F4"_s}));
    EXPECT_TRUE(settingsSay(app, u"hasCompletedOnboarding=true"_s)) << app.settings().toStdString();
    EXPECT_TRUE(testing::runUntil([] { return !guideWindow(); }, 20s));
    EXPECT_TRUE(app.isRunning()) << "the application ended by itself";
}

TEST(Onboarding, TheTryItPageIsTranslatedInPlaceAndAFinishedGuideStaysClosedAtTheNextLaunch)
{
    InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    const std::optional<QString> window = startFresh(app);
    ASSERT_TRUE(window) << "the guide never opened: " << app.output().toStdString();

    const auto recognizer = platform::makeTesseractRecognizer();
    const std::optional<QRect> found = tryItMenu(app, *window, *recognizer, menuSpanishWords);
    ASSERT_TRUE(found);
    const QRect menu = *found;
    QString translated;
    EXPECT_TRUE(translateMenu(app, menu, *recognizer, menuSpanishWords, menuEnglishWords, translated))
        << "last read: " << translated.toStdString() << "\n"
        << app.output().toStdString();
    // The title too, on this first run after the warm-up, where its few words were read with the
    // wrong model ("Ment of the dia").
    EXPECT_TRUE(translated.contains(u"of the day"_s)) << "last read: " << translated.toStdString() << "\n"
                                                      << app.output().toStdString();

    // "Hold the eye at the selection's corner to see the original": the eye sits just above the
    // selection's top-right corner; while it is held the menu reads in Spanish again.
    const QPoint eye(menu.right() - 2 - 15, menu.top() + 2 - 6 - 15);
    ASSERT_TRUE(xdotool({u"mousemove"_s, QString::number(eye.x()), QString::number(eye.y())}));
    ASSERT_TRUE(xdotool({u"mousedown"_s, u"1"_s}));
    QString peeked;
    EXPECT_TRUE(testing::runUntil(
        [&] {
            peeked = read(*recognizer, grab(menu));
            return countWords(peeked, menuSpanishWords) >= 3 && countWords(peeked, menuEnglishWords) < 2;
        },
        60s))
        << "holding the eye did not show the original; last read: " << peeked.toStdString();
    ASSERT_TRUE(xdotool({u"mouseup"_s, u"1"_s}));
    EXPECT_TRUE(testing::runUntil(
        [&] {
            translated = read(*recognizer, grab(menu));
            return countWords(translated, menuEnglishWords) >= 3;
        },
        60s))
        << "letting go did not bring the translation back; last read: " << translated.toStdString();

    // The translation moved the guide on to its last page.
    EXPECT_TRUE(settingsSay(app, u"onboardingPage=4"_s)) << app.settings().toStdString();
    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    QString done;
    EXPECT_TRUE(testing::runUntil(
        [&] {
            done = read(*recognizer, grab(windowGeometry(*window)));
            return done.contains(u"all set"_s);
        },
        120s))
        << "last read: " << done.toStdString();

    // "Start Using Korvane" ends the guide: completed, and the switch's autostart entry made.
    ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, *window}));
    ASSERT_TRUE(clickPrimaryButton(*window));
    EXPECT_TRUE(settingsSay(app, u"hasCompletedOnboarding=true"_s)) << app.settings().toStdString();
    EXPECT_TRUE(testing::runUntil([] { return !guideWindow(); }, 20s));
    EXPECT_TRUE(QFile::exists(QDir(app.configFolder()).filePath(u"autostart/" KORVANE_APP_ID ".desktop"_s)));

    // The next launch of the same installation: once it takes its shortcut it has started up, and
    // no guide is there.
    TextWindow other(QRect(120, 120, 600, 200), textBackground, englishParagraphs);
    ASSERT_TRUE(other.isReady()) << other.error().toStdString();
    ASSERT_TRUE(app.restart(InstalledApp::Launch::settingsAsTheyAre));
    const QPoint otherProbe = other.client().topLeft() + QPoint(4, 4);
    ASSERT_TRUE(app.openSelection(otherProbe, textBackground))
        << "the selection overlay never came up after the restart\n"
        << app.output().toStdString();
    EXPECT_FALSE(guideWindow().has_value());
    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    EXPECT_TRUE(app.isRunning()) << "the application ended by itself";
}

// A newcomer who translates into Spanish tries Korvane on a menu in English, which is translated:
// never "Nothing to translate".
TEST(Onboarding, WithSpanishAsTheTargetTheTryItMenuIsInEnglishAndIsTranslated)
{
    InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    ASSERT_TRUE(app.writeSettings("[General]\ntargetLanguage=es\n"));
    const std::optional<QString> window = startFresh(app);
    ASSERT_TRUE(window) << "the guide never opened: " << app.output().toStdString();
    const QStringList menuWords = {u"garlic"_s, u"soup"_s, u"chicken"_s, u"rabbit"_s, u"hake"_s, u"cheesecake"_s};
    const QStringList menuSpanish = {u"sopa"_s, u"ajo"_s, u"pollo"_s, u"conejo"_s, u"merluza"_s, u"verduras"_s};
    const auto recognizer = platform::makeTesseractRecognizer();
    const std::optional<QRect> menu = tryItMenu(app, *window, *recognizer, menuWords);
    ASSERT_TRUE(menu);
    QString translated;
    EXPECT_TRUE(translateMenu(app, *menu, *recognizer, menuWords, menuSpanish, translated))
        << "last read: " << translated.toStdString() << "\n"
        << app.output().toStdString();
    EXPECT_FALSE(app.output().contains(u"Nothing to translate"_s)) << app.output().toStdString();
    EXPECT_TRUE(settingsSay(app, u"onboardingPage=4"_s)) << app.settings().toStdString();
    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    EXPECT_TRUE(app.isRunning()) << "the application ended by itself";
}

} // namespace
} // namespace korvane::e2e
