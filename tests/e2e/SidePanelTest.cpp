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

} // namespace
} // namespace korvane::e2e
