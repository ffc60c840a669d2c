// The installed application on the Xvfb display scripts/test starts: after English text has been
// translated into Spanish, the language bar above the selection offers the other installed targets;
// picking Esperanto (apertium-eo-en, which scripts/test installs) from the bar's menu by its name
// repaints the region in it, whatever other packs this machine has. Everything is read off the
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

// The Esperanto translation of the English paragraphs, as Apertium gives it.
const QString esperanto = u"La domo estas tre granda kaj la ĝardeno estas verda. Mia amiko legas libron ĉiu mateno."_s;

// The words of `text` as compared with what the recogniser reads: lower case, without accents (the
// recogniser's models lack Esperanto's letters) and punctuation.
QStringList plainWords(const QString& text)
{
    QString plain;
    for (const QChar c : text.normalized(QString::NormalizationForm_D).toLower()) {
        if (c.isLetter())
            plain += c;
        else if (c.isSpace())
            plain += u' ';
    }
    return plain.split(u' ', Qt::SkipEmptyParts);
}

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
    // The menu opens under the bar, listing the installed targets by name; Esperanto is picked by what
    // its entry reads, wherever it comes in the list.
    ASSERT_TRUE(xdotool({u"click"_s, u"1"_s}));
    std::optional<QRect> menu;
    ASSERT_TRUE(testing::runUntil([&] { return (menu = topPopup()) && menu->top() > onScreen.bottom(); }, 10s))
        << "the menu never opened\n"
        << app.output().toStdString();
    // Read again until it does: a menu just mapped may not have painted yet.
    ASSERT_TRUE(testing::runUntil([&] { return clickMenuEntry(*menu, *recognizer, u"Esperanto"_s); }, 20s))
        << "no entry reads \"Esperanto\": " << read(*recognizer, grab(*menu)).toStdString();

    QString translated;
    const bool repainted = testing::runUntil(
        [&] {
            translated = read(*recognizer, grab(text));
            return plainWords(translated) == plainWords(esperanto);
        },
        60s);
    EXPECT_TRUE(repainted) << "last read: " << translated.toStdString() << "\n" << app.output().toStdString();
    // Painted in place again, on the paragraphs' own background.
    EXPECT_GT(shareNear(grab(text), textBackground, 12), 0.5);
    EXPECT_TRUE(app.isRunning()) << "the application ended by itself";
}

} // namespace
} // namespace korvane::e2e
