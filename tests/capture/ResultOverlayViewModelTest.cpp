/*
 * Checks the blocks that a result overlay shows over the recognised paragraphs. The model starts
 * with one textless placeholder per paragraph; `update` replaces the shown blocks with the
 * translated ones, and `setBlocks` can bring the placeholders back, since the model keeps them
 * apart. A block's id is the index of its paragraph, which ties a translation to its place even
 * when others are missing. The change signals are counted to show that setting an equal value
 * stays silent.
 */
#include "support/QtPrinting.h"
#include "capture/ResultOverlayViewModel.h"
#include "support/CapturePrinting.h"
#include "support/SignalCounting.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;
using korvane::Rect;
using korvane::ResultOverlayViewModel;
using korvane::RGBColor;
using korvane::StyledBlock;
using korvane::TextAlignmentHint;
using korvane::testing::countEmissions;
using Block = ResultOverlayViewModel::Block;

namespace {

const RGBColor white{1, 1, 1};
const RGBColor ink{0.1, 0.1, 0.2};

// The third paragraph has its two colours swapped, so a background taken from the wrong paragraph
// would show up.
QList<ResultOverlayViewModel::Placeholder> fourParagraphs()
{
    return {{Rect(10, 10, 200, 20), white, ink},
            {Rect(10, 40, 200, 40), white, ink},
            {Rect(10, 90, 200, 20), ink, white},
            {Rect(10, 120, 300, 60), white, ink}};
}

StyledBlock styled(const Rect& rect, const QString& text, double fontSize,
                   TextAlignmentHint alignment = TextAlignmentHint::leading)
{
    return StyledBlock{rect, text, white, ink, fontSize, alignment};
}

} // namespace

TEST(ResultOverlayViewModel, StartsWithAShimmeringPlaceholderPerParagraph)
{
    ResultOverlayViewModel model({1, Rect(0, 0, 1440, 900), 2}, std::nullopt, fourParagraphs());
    ASSERT_EQ(model.placeholders().size(), 4);
    for (int i = 0; i < 4; ++i) {
        const Block& block = model.placeholders()[i];
        EXPECT_EQ(block.id, i);
        EXPECT_EQ(block.rect, fourParagraphs()[i].rect);
        EXPECT_EQ(block.background, fourParagraphs()[i].background);
        // A missing text, not an empty one, marks a block as still waiting; its font size is 0
        // until there is text to fit.
        EXPECT_EQ(block.text, std::nullopt);
        EXPECT_EQ(block.fontSize, 0);
        EXPECT_EQ(block.alignment, TextAlignmentHint::leading);
    }
    EXPECT_EQ(model.blocks(), model.placeholders());
    EXPECT_FALSE(model.isPeeking());
    EXPECT_EQ(model.backgroundPadding(), 2);
    EXPECT_EQ(model.cornerRadius(), 3);
}

TEST(ResultOverlayViewModel, PaintedParagraphsKeepTheirParagraphsIds)
{
    ResultOverlayViewModel model({1, Rect(0, 0, 1440, 900), 2}, std::nullopt, fourParagraphs());
    const auto notified = countEmissions(&model, &ResultOverlayViewModel::blocksChanged);

    // The position in this list is the paragraph's index, and an empty entry means that it has
    // nothing to paint. Entries 1 and 3 are filled, so two blocks come out with the ids 1 and 3,
    // not 0 and 1.
    const QList<std::optional<StyledBlock>> translated{
        std::nullopt, styled(Rect(10, 40, 200, 40), u"Hola"_s, 14), std::nullopt,
        styled(Rect(10, 120, 300, 60), u"Adiós"_s, 12, TextAlignmentHint::center)};
    model.update(translated);
    ASSERT_EQ(model.blocks().size(), 2);
    EXPECT_EQ(model.blocks()[0],
              (Block{1, Rect(10, 40, 200, 40), white, ink, u"Hola"_s, 14, TextAlignmentHint::leading}));
    EXPECT_EQ(model.blocks()[1].id, 3);
    EXPECT_EQ(model.blocks()[1].alignment, TextAlignmentHint::center);
    EXPECT_EQ(*notified, 1);

    // The new blocks are compared with those shown, and equal ones send no signal.
    model.update(translated);
    EXPECT_EQ(*notified, 1) << "the same blocks again";

    auto smaller = translated;
    // Goes from 12 to 11.5 and leaves all else alone, so the comparison has to include the font
    // size.
    smaller[3]->fontSize = 11.5;
    model.update(smaller);
    EXPECT_EQ(*notified, 2) << "only a font size changed";
}

TEST(ResultOverlayViewModel, AFailureEmptiesTheOverlayButKeepsThePlaceholders)
{
    ResultOverlayViewModel model({1, Rect(0, 0, 1440, 900), 2}, std::nullopt, fourParagraphs());
    // The list may be shorter than the number of paragraphs: here one entry stands against four
    // placeholders.
    model.update({styled(Rect(10, 10, 200, 20), u"Hola"_s, 14)});
    model.update({});
    EXPECT_TRUE(model.blocks().isEmpty());
    EXPECT_EQ(model.placeholders().size(), 4);

    // What a retranslation does: the paragraphs shimmer again.
    model.setBlocks(model.placeholders());
    EXPECT_EQ(model.blocks(), model.placeholders());
}

TEST(ResultOverlayViewModel, PeekingNotifiesOnChangeOnly)
{
    ResultOverlayViewModel model({1, Rect(0, 0, 1440, 900), 2}, std::nullopt, fourParagraphs());
    const auto peeks = countEmissions(&model, &ResultOverlayViewModel::isPeekingChanged);
    model.setIsPeeking(true);
    // Repeats the value already set, so the count stays at 1.
    model.setIsPeeking(true);
    EXPECT_EQ(*peeks, 1);
    model.setIsPeeking(false);
    EXPECT_EQ(*peeks, 2);
}
