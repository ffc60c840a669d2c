// The installed application's side panel on the Xvfb display: a run whose translation fails shows
// the panel beside the selection with the failure's text, read back off the screen, and a click on
// the panel's close button ends the run.

#include "e2e/InstalledApp.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace korvane::e2e {
namespace {

const QColor& background = textBackground;
// Without a compositing manager the panel is opaque: its material and fill over each other.
const QColor panelColor(20, 22, 28);
// The language bar's capsule there, over the dimmed screen.
const QColor barColor(25, 27, 33);

// Light text on the dark panel, at 13 pt: the recogniser reads it best dark on light and larger.
QString readPanel(platform::TextRecognizer& recognizer, const QImage& image)
{
    QImage picture = image.scaled(image.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    picture.invertPixels();
    return read(recognizer, picture);
}

TEST(SidePanel, FailedTranslationShowsItsMessageBesideTheSelectionAndCloseEndsTheRun)
{
    InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    ASSERT_FALSE(app.program().isEmpty());
    // Debian packages no English → German pair: the translation fails, whatever is installed.
    ASSERT_TRUE(app.writeSettings("[General]\ntargetLanguage=de\n"));

    TextWindow window(QRect(120, 120, 900, 240), background, englishParagraphs);
    ASSERT_TRUE(window.isReady()) << window.error().toStdString();
    const QRect client = window.client();
    const QRect text = client.adjusted(10, 10, -10, -60);

    ASSERT_TRUE(app.start());
    const QPoint probe = client.topLeft() + QPoint(4, 4);
    ASSERT_TRUE(app.openSelection(probe, background)) << "the selection overlay never came up";
    ASSERT_TRUE(drag(text.topLeft(), text.bottomRight()));

    // The panel opens to the right of the selection, its top level with the selection's.
    const QRect beside(text.right() + 1, text.top() - 20, 420, 260);
    QRect panel;
    ASSERT_TRUE(testing::runUntil(
        [&] {
            panel = boundsNear(grab(beside), panelColor, 4).translated(beside.topLeft());
            return panel.width() > 300 && panel.height() > 60;
        },
        150s))
        << app.output().toStdString();
    // Its arrow's tip 4 pt right of the selection (12 pt less the arrow's 8), 388 pt wide with it.
    EXPECT_NEAR(panel.left(), text.right() + 4, 3);
    EXPECT_NEAR(panel.width(), 388, 3);
    EXPECT_NEAR(panel.top(), text.top(), 3);

    const auto recognizer = platform::makeTesseractRecognizer();
    QString shown;
    const bool read = testing::runUntil(
        [&] {
            shown = readPanel(*recognizer, grab(panel));
            // The title, "Can’t translate English to German"; the dimmer detail below it reads less surely.
            return countWords(shown, {u"translate"_s, u"english"_s, u"german"_s}) == 3;
        },
        60s);
    EXPECT_TRUE(read) << "last read: " << shown.toStdString();

    // The close button: a 22-pt circle 10 pt in from the panel's right edge, centred in the header.
    const QPoint close(panel.right() - 10 - 11, panel.top() + 19);
    ASSERT_TRUE(xdotool({u"mousemove"_s, QString::number(close.x()), QString::number(close.y())}));
    ASSERT_TRUE(xdotool({u"click"_s, u"1"_s}));
    const bool ended = testing::runUntil(
        [&] {
            return near(grab(QRect(probe, QSize(1, 1))).pixelColor(0, 0), background, 2)
                && boundsNear(grab(panel), panelColor, 4).width() < 50 && app.output().contains(u"→ idle"_s);
        },
        60s);
    EXPECT_TRUE(ended) << "the run did not end";
    EXPECT_TRUE(app.isRunning()) << "the application ended by itself";
}

// A dialog's short lines in French, then in German, into English, which Debian cannot translate
// either from: each run ends in the honest failure naming the dialog's language, never in a Spanish
// translation painted over it or "Nothing to translate".
TEST(SidePanel, ADialogInALanguageWithNoPairSaysSoWhateverTheLengthOfItsLines)
{
    InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    ASSERT_TRUE(app.writeSettings("[General]\ntargetLanguage=en\n"));
    ASSERT_TRUE(app.start());
    const struct
    {
        QString language;
        QStringList lines;
    } dialogs[] = {
        {u"French"_s,
         {u"Le fichier a \u00E9t\u00E9 enregistr\u00E9."_s, u"Voulez-vous enregistrer les modifications ?"_s,
          u"Annuler"_s}},
        {u"German"_s,
         {u"Die Datei wurde gespeichert."_s, u"M\u00F6chten Sie die \u00C4nderungen speichern?"_s, u"Abbrechen"_s}},
    };
    for (const auto& dialog : dialogs) {
        SCOPED_TRACE(dialog.language.toStdString());
        TextWindow window(QRect(120, 120, 900, 260), background, dialog.lines);
        ASSERT_TRUE(window.isReady()) << window.error().toStdString();
        const QRect client = window.client();
        const QPoint probe = client.topLeft() + QPoint(4, 4);
        const qsizetype logged = app.output().size();
        ASSERT_TRUE(app.openSelection(probe, background)) << "the selection overlay never came up";
        ASSERT_TRUE(drag(client.topLeft() + QPoint(8, 8), client.bottomRight() - QPoint(8, 8)));
        const QString failure = u"Run failed: Can\u2019t translate "_s + dialog.language + u" to English"_s;
        EXPECT_TRUE(testing::runUntil([&] { return app.output().mid(logged).contains(failure); }, 150s))
            << app.output().mid(logged).toStdString();
        EXPECT_FALSE(app.output().mid(logged).contains(u"Nothing to translate"_s));
        EXPECT_FALSE(app.output().mid(logged).contains(u"from es"_s)) << "sent through Spanish";
        ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
        ASSERT_TRUE(testing::runUntil([&] { return app.output().mid(logged).contains(u"→ idle"_s); }, 60s));
    }
    EXPECT_TRUE(app.isRunning()) << "the application ended by itself";
}

// A wide selection touching the display's top: neither the side panel nor the language bar fits
// beside it or above it, so both go below it; the bar makes way and the panel's title shows whole.
TEST(SidePanel, ALanguageBarBelowTheSameWideSelectionLeavesThePanelsTitleUncovered)
{
    InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    ASSERT_FALSE(app.program().isEmpty());
    ASSERT_TRUE(app.writeSettings("[General]\ntargetLanguage=es\nshowsTranslationPanel=true\n"));

    TextWindow window(QRect(20, 0, 1560, 220), background, englishParagraphs);
    ASSERT_TRUE(window.isReady()) << window.error().toStdString();
    const QRect client = window.client();
    // From the display's top edge, over the window's title bar, to the end of the text.
    const QRect selection(QPoint(client.left() + 10, 0), client.bottomRight() - QPoint(10, 60));
    ASSERT_LT(selection.top(), 30) << "the bar must not fit above the selection";

    ASSERT_TRUE(app.start());
    const QPoint probe = client.topLeft() + QPoint(4, 4);
    ASSERT_TRUE(app.openSelection(probe, background)) << "the selection overlay never came up";
    ASSERT_TRUE(drag(selection.topLeft(), selection.bottomRight()));

    // The panel below the selection, flush with its left edge, its arrow's tip 4 pt under it.
    const QRect below(selection.left() - 2, selection.bottom() + 1, 420, 300);
    QRect panel;
    ASSERT_TRUE(testing::runUntil(
        [&] {
            panel = boundsNear(grab(below), panelColor, 4).translated(below.topLeft());
            return panel.width() > 300 && panel.height() > 60;
        },
        150s))
        << app.output().toStdString();
    EXPECT_NEAR(panel.left(), selection.left(), 3);

    const auto recognizer = platform::makeTesseractRecognizer();
    // Its header: "Translation" at its left, the close button at its right; once the run has ended,
    // the bar shows too.
    const QRect header(panel.left(), panel.top() + 8, panel.width(), 36);
    QString shown;
    const bool titled = testing::runUntil(
        [&] {
            shown = readPanel(*recognizer, grab(header));
            return countWords(shown, {u"translation"_s}) == 1 && app.output().contains(u"→ showingResult"_s);
        },
        150s);
    EXPECT_TRUE(titled) << "last read: " << shown.toStdString() << "\n" << app.output().toStdString();
    // And it stays so once the bar is there: the bar's capsule lies in the row under the selection,
    // clear of the panel.
    const QRect row(selection.left(), selection.bottom() + 1, selection.width(), 40);
    ASSERT_TRUE(testing::runUntil(
        [&] {
            const QImage strip = grab(QRect(panel.right() + 1, row.top(), row.right() - panel.right(), row.height()));
            return countNear(strip, barColor, 8) > 500;
        },
        30s))
        << "no language bar beside the panel\n"
        << app.output().toStdString();
    shown = readPanel(*recognizer, grab(header));
    EXPECT_EQ(countWords(shown, {u"translation"_s}), 1) << "last read: " << shown.toStdString();
    EXPECT_TRUE(app.isRunning()) << "the application ended by itself";
}

} // namespace
} // namespace korvane::e2e
