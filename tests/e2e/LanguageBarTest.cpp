// The installed application on the Xvfb display scripts/test starts: after English text has been
// translated into Spanish, the language bar above the selection offers the other installed targets;
// picking the first of them from the bar's menu repaints the region in it. Everything is read off the
// screen, as a user would see it.

#include "e2e/InstalledApp.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace korvane::e2e {
namespace {

// Words of the Esperanto translation ("La domo estas tre granda kaj la ĝardeno estas verda. Mia
// amiko legas libron ĉiu mateno.") that carry no accent and that the Spanish lacks.
const QStringList esperantoWords = {u"domo"_s, u"estas"_s, u"tre"_s, u"granda"_s, u"verda"_s, u"amiko"_s, u"legas"_s};
// The same for Bosnian ("The dom i vrlo velik a the vrt i green. Moj drug čitati a knjiga svaki
// jutro."), which comes first in the menu where the Serbo-Croatian pairs are installed.
const QStringList bosnianWords = {u"dom"_s,  u"vrlo"_s,   u"velik"_s, u"vrt"_s,
                                  u"drug"_s, u"knjiga"_s, u"svaki"_s, u"jutro"_s};
// The bar's capsule where no compositor lets it be translucent: its dark fill over the frozen screen,
// which varies a little with what lies under it; far from black and from the window's title bar.
const QColor capsule(25, 27, 33);

// The capsule's bounds in `image`: the pixels of its colour, if enough of them are there.
std::optional<QRect> findCapsule(const QImage& image)
{
    if (countNear(image, capsule, 8) < 500)
        return std::nullopt;
    return boundsNear(image, capsule, 8);
}

TEST(LanguageBarEndToEnd, PickingAnotherInstalledTargetRepaintsTheRegionInIt)
{
    InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    ASSERT_FALSE(app.program().isEmpty());
    ASSERT_TRUE(app.writeSettings("[General]\ntargetLanguage=es\n"));

    TextWindow window(QRect(120, 160, 1000, 260), textBackground, englishParagraphs);
    ASSERT_TRUE(window.isReady()) << window.error().toStdString();
    const QRect client = window.client();
    const QRect text = client.adjusted(10, 10, -10, -60);
    const auto recognizer = platform::makeTesseractRecognizer();

    ASSERT_TRUE(app.start());
    const QPoint probe = client.topLeft() + QPoint(4, 4);
    ASSERT_TRUE(app.openSelection(probe, textBackground)) << "the selection overlay never came up";
    ASSERT_TRUE(drag(text.topLeft(), text.bottomRight()));
    // The first result waits for the recogniser to start and read the region, which on a busy
    // machine takes a while.
    QString spanish;
    ASSERT_TRUE(testing::runUntil(
        [&] {
            spanish = read(*recognizer, grab(text));
            return countWords(spanish, spanishWords) >= 2;
        },
        150s))
        << "last read: " << spanish.toStdString() << "\n"
        << app.output().toStdString();

    // The selection is far wider than the bar and has room above: the bar sits there, 6 points
    // clear of it, flush with its left edge.
    const QRect above(text.left() - 2, text.top() - 60, 500, 58);
    std::optional<QRect> bar;
    ASSERT_TRUE(testing::runUntil([&] { return (bar = findCapsule(grab(above))).has_value(); }, 20s))
        << "no language bar above the selection";
    const QRect onScreen = bar->translated(above.topLeft());
    EXPECT_NEAR(onScreen.left(), text.left(), 2);
    EXPECT_NEAR(onScreen.bottom() + 1, text.top() - 6, 2);

    // Its last piece is the target's menu: "Spanish" and a chevron, 12 points in from the end.
    const QPoint label(onScreen.right() - 20, onScreen.center().y());
    ASSERT_TRUE(xdotool({u"mousemove"_s, QString::number(label.x()), QString::number(label.y())}));
    // The menu opens under the bar; its first item is the first installed target by name. What
    // lies there is taken before the click: a menu quicker than the grab would otherwise never
    // count as opened.
    const QRect menuArea(onScreen.left(), onScreen.bottom() + 1, 500, 200);
    const QImage before = grab(menuArea);
    ASSERT_TRUE(xdotool({u"click"_s, u"1"_s}));
    ASSERT_TRUE(testing::runUntil([&] { return grab(menuArea) != before; }, 10s)) << "the menu never opened\n"
                                                                                  << app.output().toStdString();
    ASSERT_TRUE(xdotool({u"key"_s, u"Down"_s}));
    ASSERT_TRUE(xdotool({u"key"_s, u"Return"_s}));

    QString translated;
    const QStringList firstTargetWords = esperantoWords + bosnianWords;
    const bool repainted = testing::runUntil(
        [&] {
            translated = read(*recognizer, grab(text));
            return countWords(translated, firstTargetWords) >= 3 && countWords(translated, spanishWords) < 2;
        },
        60s);
    EXPECT_TRUE(repainted) << "last read: " << translated.toStdString() << "\n" << app.output().toStdString();
    // Painted in place again, on the paragraphs' own background.
    EXPECT_GT(shareNear(grab(text), textBackground, 12), 0.5);
    EXPECT_TRUE(app.isRunning()) << "the application ended by itself";
}

} // namespace
} // namespace korvane::e2e
