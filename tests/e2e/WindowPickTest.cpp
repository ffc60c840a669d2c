// The installed application on the Xvfb display scripts/test starts: a window picked with Space
// while another program's window covers part of it is read as it shows. Both windows hold text in
// two columns; only the picked one's columns are translated, each in place, and the window in front
// is left exactly as it was. Lines the window in front cuts are left as they are.

#include "e2e/InstalledApp.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace korvane::e2e {
namespace {

const QColor frontBackground(0xd8, 0xe6, 0xf6);
const QStringList frontParagraphs = {u"The dog runs in the park."_s, u"|"_s, u"Birds sing in the tall trees."_s};

// What `front` shows over `picked`'s client area, its title bar included, short of the picked
// window's edges, where the selection draws its own edge.
QRect coveringPart(const TextWindow& picked, const TextWindow& front)
{
    return picked.client()
        .adjusted(0, 0, -12, -12)
        .intersected(QRect(front.client().topLeft() - QPoint(10, 40), front.client().size() + QSize(10, 40)));
}

// Opens the selection, outlines the window under `spot` with Space and picks it with a click.
void pickWindow(InstalledApp& app, const TextWindow& picked, QPoint spot)
{
    const QRect client = picked.client();
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.openSelection(client.topLeft() + QPoint(4, 4), textBackground))
        << "the selection overlay never came up";
    ASSERT_TRUE(xdotool({u"mousemove"_s, QString::number(spot.x()), QString::number(spot.y())}));
    const QRect leftEdge(client.left() - 6, client.center().y() - 20, 12, 40);
    const QImage edgeBefore = grab(leftEdge);
    ASSERT_TRUE(xdotool({u"key"_s, u"space"_s}));
    ASSERT_TRUE(testing::runUntil([&] { return differingShare(grab(leftEdge), edgeBefore) > 0.05; }, 30s))
        << "the window was never outlined";
    ASSERT_TRUE(xdotool({u"click"_s, u"1"_s}));
}

// `area` shows what it showed before, but for a few pixels.
void expectUnchanged(const QRect& area, const QImage& before)
{
    const QImage after = grab(area);
    const QRect changed = differenceBounds(after, before).translated(area.topLeft());
    EXPECT_LT(differingShare(after, before), 0.002) << "changed within " << changed.x() << ", " << changed.y() << ", "
                                                    << changed.width() << " × " << changed.height();
}

// The app to translate into Spanish, and the window to pick: one English paragraph in each of its
// two columns.
class WindowPick : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!app.skipReason().isEmpty())
            GTEST_SKIP() << app.skipReason().toStdString();
        ASSERT_FALSE(app.program().isEmpty());
        ASSERT_TRUE(app.writeSettings("[General]\ntargetLanguage=es\n"));
        picked_.emplace(QRect(100, 100, 1100, 560), textBackground,
                        QStringList{englishParagraphs[0], u"|"_s, englishParagraphs[1]});
        ASSERT_TRUE(picked_->isReady()) << picked_->error().toStdString();
    }

    const TextWindow& picked() const { return *picked_; }

    InstalledApp app;

private:
    std::optional<TextWindow> picked_;
};

TEST_F(WindowPick, APartlyCoveredWindowIsReadAsItShowsInItsOwnColumns)
{
    // Mapped later, so in front: its left column and part of its right one over the picked
    // window's lower right, below the picked window's text.
    TextWindow front(QRect(700, 420, 800, 300), frontBackground, frontParagraphs);
    ASSERT_TRUE(front.isReady()) << front.error().toStdString();
    const QRect client = picked().client();
    const QRect leftColumn(client.left() + 20, client.top() + 20, 510, 200);
    const QRect rightColumn(client.left() + 580, client.top() + 20, 510, 200);
    const QRect covering = coveringPart(picked(), front);
    ASSERT_GT(covering.width(), 300);
    ASSERT_LT(leftColumn.bottom(), covering.top());

    const auto recognizer = platform::makeTesseractRecognizer();
    const QImage coveringBefore = grab(covering);
    const QString frontText = read(*recognizer, coveringBefore);
    ASSERT_TRUE(frontText.contains(u"dog"_s) && frontText.contains(u"park"_s)) << frontText.toStdString();
    ASSERT_GE(countWords(read(*recognizer, grab(leftColumn)), englishWords), 2);

    // The pointer rests on the picked window where nothing covers it.
    pickWindow(app, picked(), client.bottomLeft() + QPoint(60, -60));
    if (HasFatalFailure())
        return;

    // Each column is translated in place, into its own paragraph.
    QString left;
    QString right;
    const bool translated = testing::runUntil(
        [&] {
            left = read(*recognizer, grab(leftColumn));
            right = read(*recognizer, grab(rightColumn));
            return countWords(left, {u"casa"_s, u"grande"_s, u"verde"_s}) >= 2
                && countWords(right, {u"amigo"_s, u"libro"_s, u"cada"_s}) >= 2;
        },
        150s);
    EXPECT_TRUE(translated) << "left: " << left.toStdString() << "\nright: " << right.toStdString() << "\n"
                            << app.output().toStdString();
    EXPECT_EQ(countWords(left, {u"amigo"_s, u"libro"_s, u"perro"_s, u"parque"_s}), 0) << left.toStdString();
    EXPECT_EQ(countWords(right, {u"casa"_s, u"verde"_s, u"perro"_s, u"parque"_s}), 0) << right.toStdString();

    // The window in front is neither read nor painted over.
    expectUnchanged(covering, coveringBefore);
    const QString output = app.output();
    EXPECT_TRUE(output.contains(u"Left out what other windows cover"_s)) << output.toStdString();

    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    EXPECT_TRUE(app.isRunning()) << "the application ended by itself";
}

TEST_F(WindowPick, LinesAWindowInFrontCutsAreLeftAsTheyAre)
{
    const QRect client = picked().client();
    // Mapped later, so in front: over the picked window's right column but for its first hundred
    // pixels, cutting each of its lines.
    TextWindow front(QRect(client.left() + 680, client.top() + 10, 600, 300), frontBackground, frontParagraphs);
    ASSERT_TRUE(front.isReady()) << front.error().toStdString();
    const QRect leftColumn(client.left() + 20, client.top() + 20, 510, 200);
    const QRect covering = coveringPart(picked(), front);
    ASSERT_GT(covering.height(), 200);
    // What shows of the right column's lines, short of the window in front.
    const QRect rightColumnShown(client.left() + 580, client.top() + 20, covering.left() - client.left() - 584, 120);
    ASSERT_GT(rightColumnShown.width(), 60);

    const auto recognizer = platform::makeTesseractRecognizer();
    const QImage coveringBefore = grab(covering);
    const QImage shownBefore = grab(rightColumnShown);
    ASSERT_GE(countWords(read(*recognizer, grab(leftColumn)), englishWords), 2);

    pickWindow(app, picked(), client.bottomLeft() + QPoint(60, -60));
    if (HasFatalFailure())
        return;

    // The left column is translated in place: the result is painted.
    QString left;
    const bool translated = testing::runUntil(
        [&] {
            left = read(*recognizer, grab(leftColumn));
            return countWords(left, {u"casa"_s, u"grande"_s, u"verde"_s}) >= 2;
        },
        150s);
    ASSERT_TRUE(translated) << "left: " << left.toStdString() << "\n" << app.output().toStdString();

    // The lines the window in front cuts show as they did, and the window in front is untouched.
    expectUnchanged(rightColumnShown, shownBefore);
    expectUnchanged(covering, coveringBefore);
    const QString output = app.output();
    EXPECT_TRUE(output.contains(u"that run under windows in front as they are on screen"_s)) << output.toStdString();

    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    EXPECT_TRUE(app.isRunning()) << "the application ended by itself";
}

} // namespace
} // namespace korvane::e2e
