/*
 * Checks the panel's view model without showing a window: where it puts the panel and its arrow,
 * what its content becomes, how its message button behaves and how long "Copied" stays. The tests
 * build their panel through one helper that takes the clock, so time passes when a test advances
 * it and not by waiting. Placement is a calculation with a side effect: asking for the frame also
 * sets the arrow's edge and offset, so the frame has to be asked for before the arrow is read.
 */
#include "support/QtPrinting.h"
#include "capture/TranslationPanelViewModel.h"
#include "support/AsyncTesting.h"
#include "support/CapturePrinting.h"
#include "support/SignalCounting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using korvane::Rect;
using korvane::ScreenDescriptor;
using korvane::SelectionResult;
using korvane::TranslatedBlock;
using korvane::TranslationPanelViewModel;
using korvane::Geometry::ArrowEdge;
using korvane::testing::countEmissions;
using Content = TranslationPanelViewModel::Content;
using Item = TranslationPanelViewModel::Item;
using MessageAction = TranslationPanelViewModel::MessageAction;

namespace {

// Global y grows upwards, so a panel below the selection has the smaller y.
const ScreenDescriptor laptop{1, Rect(0, 0, 1440, 900), 2};

// Without a clock the panel gets a manual one that the test holds no handle to, so its time stands
// still.
std::unique_ptr<TranslationPanelViewModel> panelBeside(const Rect& selection,
                                                       const std::shared_ptr<korvane::platform::Clock>& clock = nullptr)
{
    return std::make_unique<TranslationPanelViewModel>(
        SelectionResult{laptop, selection}, u"Capturing…"_s, [] {},
        clock ? clock : std::make_shared<korvane::platform::ManualClock>());
}

// The text block's first member stays empty, as these tests compare texts and not positions.
TranslatedBlock paragraph(const QString& original, const QString& text, bool wasTranslated)
{
    return TranslatedBlock{korvane::TextBlock{{}, original}, text, wasTranslated};
}

} // namespace

// All in global points on a 1440 × 900 display.
TEST(TranslationPanelViewModel, PlacesThePanelBesideTheSelectionWithItsArrow)
{
    // Stands for a body whose height has not been measured yet.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        Rect selection;
        double fittingHeight;
        Rect window;
        std::optional<ArrowEdge> edge;
        double arrowOffset;
    };
    // The panel body is 380 wide, and the arrow adds 8 on its own side: 388 × 300 beside the
    // selection, 380 × 208 above or below it for a height of 200. A gap of 4 separates the two, so
    // a selection ending at x = 400 puts the window at 404. Beside it the tops line up (600 − 300
    // = 300), and the offset runs down from the window's top to the selection's middle: 600 − 500
    // = 100. In the last case that would give 10, but a panel 30 high gets its middle, 15.
    const Case cases[] = {
        {"right of the selection", Rect(100, 400, 300, 200), 300, Rect(404, 300, 388, 300), ArrowEdge::left, 100},
        {"a tall body is capped at 460", Rect(100, 400, 300, 200), 600, Rect(404, 140, 388, 460), ArrowEdge::left, 100},
        {"an unmeasured body is 460 high", Rect(100, 400, 300, 200), nan, Rect(404, 140, 388, 460), ArrowEdge::left,
         100},
        {"no room on the right: left of it", Rect(1200, 400, 200, 200), 300, Rect(808, 300, 388, 300), ArrowEdge::right,
         100},
        {"no room either side: below it", Rect(0, 300, 1440, 200), 200, Rect(0, 88, 380, 208), ArrowEdge::top, 190},
        {"no room below: above it", Rect(0, 0, 1440, 200), 200, Rect(0, 204, 380, 208), ArrowEdge::bottom, 190},
        {"the whole display: clamped over it, no arrow", Rect(0, 0, 1440, 900), 300, Rect(1060, 600, 380, 300),
         std::nullopt, 0},
        {"right of a low selection, lifted onto the display", Rect(100, 100, 300, 10), 300, Rect(404, 0, 388, 300),
         ArrowEdge::left, 195},
        {"the arrow keeps clear of the corners", Rect(1100, 850, 300, 40), 300, Rect(708, 590, 388, 300),
         ArrowEdge::right, 20},
        {"a panel 38 points high or less centres its arrow", Rect(100, 400, 300, 20), 30, Rect(404, 390, 388, 30),
         ArrowEdge::left, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new panel for each case, so no arrow is left over from the case before.
        auto panel = panelBeside(c.selection);
        EXPECT_EQ(panel->panelFrame(c.fittingHeight), c.window);
        EXPECT_EQ(panel->arrowEdge(), c.edge);
        EXPECT_EQ(panel->arrowOffset(), c.arrowOffset);
    }
}

TEST(TranslationPanelViewModel, PlacingAgainNotifiesNothingNew)
{
    auto panel = panelBeside(Rect(100, 400, 300, 200));
    const auto any = countEmissions(panel.get(), &TranslationPanelViewModel::changed);
    // The first placement changes two properties, and each of them emits the signal once.
    panel->panelFrame(300);
    EXPECT_EQ(*any, 2) << "edge and offset";
    panel->panelFrame(300);
    EXPECT_EQ(*any, 2);
    // NaN is unequal even to itself, so setting it twice in a row emits twice: 2 + 2 = 4.
    panel->setArrowOffset(std::nan(""));
    panel->setArrowOffset(std::nan(""));
    EXPECT_EQ(*any, 4) << "NaN always counts as a change";
}

TEST(TranslationPanelViewModel, ListsTheRunsParagraphs)
{
    auto panel = panelBeside(Rect(100, 400, 300, 200));
    EXPECT_EQ(panel->content(), Content::progress(u"Capturing…"_s));

    // A message with a button and its handler is put up first, to show that listing blocks clears
    // both.
    panel->setContent(Content::message(u"Spanish → English is not downloaded yet"_s, u"…"_s));
    panel->setMessageAction(MessageAction{u"Download"_s, u"Downloading…"_s, false});
    panel->setOnMessageAction([] {});
    panel->showBlocks({paragraph(u"Hola"_s, u"Hello"_s, true), paragraph(u"OK"_s, u"OK"_s, false)});
    // Items are numbered by position, and the original text is given just for a paragraph that was
    // translated.
    EXPECT_EQ(panel->content(), Content::items({Item{0, u"Hello"_s, u"Hola"_s}, Item{1, u"OK"_s, std::nullopt}}));
    EXPECT_EQ(panel->messageAction(), std::nullopt);
    EXPECT_FALSE(panel->onMessageAction());

    // An empty run becomes a message, not an empty list.
    panel->showBlocks({});
    EXPECT_EQ(panel->content(),
              Content::message(u"No text found"_s, u"Korvane could not read any text in the selected area."_s));

    // A translation far longer than any screen's paragraph is shown only up to the bound.
    const qsizetype bound = TranslationPanelViewModel::longestShownText;
    // The emoji takes two UTF-16 units, at positions bound − 2 and bound − 1. Keeping bound − 1
    // units to leave room for the "…" would cut it in half, so the whole emoji has to go.
    const QString huge = QString(bound - 2, u'x') + u"\U0001F600"_s + QString(50, u'y');
    // The second text is exactly at the bound and stays whole, without a "…".
    panel->showBlocks({paragraph(u"Hola"_s, huge, true), paragraph(QString(bound, u'z'), QString(bound, u'z'), false)});
    EXPECT_EQ(panel->content(),
              Content::items(
                  {Item{0, QString(bound - 2, u'x') + u'…', u"Hola"_s}, Item{1, QString(bound, u'z'), std::nullopt}}));
}

TEST(TranslationPanelViewModel, MessageButtonWorksUntilTheDownloadFails)
{
    auto panel = panelBeside(Rect(100, 400, 300, 200));
    int pressed = 0;
    panel->setContent(Content::message(u"Spanish → English is not downloaded yet"_s, u"Download it to translate."_s));
    panel->setMessageAction(MessageAction{u"Download"_s, u"Downloading…"_s, false});
    panel->setOnMessageAction([&] { ++pressed; });

    panel->pressMessageAction();
    // The first press set isWorking, so this one must not reach the handler.
    panel->pressMessageAction();
    EXPECT_EQ(pressed, 1) << "a working button does nothing";
    EXPECT_EQ(panel->messageAction(), (MessageAction{u"Download"_s, u"Downloading…"_s, true}));

    // A failure makes the button usable again and replaces the message's detail, while its title
    // stays.
    panel->finishMessageAction(u"English was not downloaded. You can try again."_s);
    EXPECT_EQ(panel->messageAction(), (MessageAction{u"Download"_s, u"Downloading…"_s, false}));
    EXPECT_EQ(panel->content(),
              Content::message(u"Spanish → English is not downloaded yet"_s,
                               u"English was not downloaded. You can try again."_s));

    // Without a message on show, a late failure changes nothing.
    panel->showBlocks({paragraph(u"Hola"_s, u"Hello"_s, true)});
    // Set after showBlocks, which would have cleared it.
    panel->setMessageAction(MessageAction{u"Download"_s, u"Downloading…"_s, true});
    const Content items = panel->content();
    panel->finishMessageAction(u"English was not downloaded. You can try again."_s);
    EXPECT_EQ(panel->content(), items);
    EXPECT_TRUE(panel->messageAction()->isWorking);
}

TEST(TranslationPanelViewModel, CopiedStaysUntilTheNewestConfirmationEnds)
{
    auto clock = std::make_shared<korvane::platform::ManualClock>();
    auto panel = panelBeside(Rect(100, 400, 300, 200), clock);
    const auto changes = countEmissions(panel.get(), &TranslationPanelViewModel::showsCopiedChanged);

    // The first confirmation would end at 1500 ms. The second starts at 1000 ms and ends at 2500
    // ms, so the checks below fall at 1500, 2499 and 2500 ms.
    panel->showCopied(1500ms);
    clock->advance(1s);
    panel->showCopied(1500ms);
    EXPECT_TRUE(panel->showsCopied());
    clock->advance(500ms);
    EXPECT_TRUE(panel->showsCopied()) << "the first confirmation's time is up, but a newer one runs";
    clock->advance(999ms);
    EXPECT_TRUE(panel->showsCopied());
    clock->advance(1ms);
    EXPECT_FALSE(panel->showsCopied());
    // One change on and one off: showing it again while it is already shown emits nothing.
    EXPECT_EQ(*changes, 2);
}

TEST(TranslationPanelViewModel, ConfirmationOutlivingItsPanelDoesNothing)
{
    auto clock = std::make_shared<korvane::platform::ManualClock>();
    auto panel = panelBeside(Rect(100, 400, 300, 200), clock);
    panel->showCopied(1500ms);
    // The panel goes while its 1500 ms confirmation is still running. Advancing 2 s passes that
    // end, which must neither touch the destroyed panel nor leave a sleep waiting.
    panel.reset();
    korvane::testing::processEvents();
    clock->advance(2s);
    EXPECT_EQ(clock->pendingSleeps(), 0u);
}
