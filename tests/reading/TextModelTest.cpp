/*
 * Checks the small value types that reading passes along: how a colour's luminance is computed,
 * and how colours, text lines, styled blocks, translated blocks and language guesses compare and
 * hash. Each test builds its values in place and shares nothing with the others.
 */
#include "support/QtPrinting.h"
#include "reading/LanguageGuess.h"
#include "reading/RGBColor.h"
#include "reading/StyledBlock.h"
#include "reading/TextLine.h"
#include "reading/TranslatedBlock.h"

#include <QSet>

#include <gtest/gtest.h>

#include <unordered_set>

using namespace korvane;
using namespace Qt::StringLiterals;

TEST(RGBColor, RelativeLuminance)
{
    struct Case
    {
        RGBColor color;
        double luminance;
    };
    // The tolerance of 1e-9 is far finer than the gap at the curve's threshold: at 0.04 the power
    // curve and the linear formula differ by about 4.8e-7, so a threshold moved past 0.04 fails
    // here.
    const Case cases[] = {
        {{1, 1, 1}, 1},
        {{0, 0, 0}, 0},
        {{1, 0, 0}, 0.2126},
        {{0, 1, 0}, 0.7152},
        {{0, 0, 1}, 0.0722},
        {{0.5, 0.5, 0.5}, 0.21404114048223255},
        // 0.03928 itself is on the linear side; 0.04 already takes the power curve.
        {{0.03928, 0.03928, 0.03928}, 0.03928 / 12.92},
        {{0.04, 0.04, 0.04}, 0.0030954995}, // linear would give 0.0030959752
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.color.relativeLuminance(), c.luminance, 1e-9) << c.color.red;
}

TEST(TextModel, EqualityComparesEveryFieldExactly)
{
    // Equality has no tolerance: a confidence of 0.8 against 0.9, or a top edge moved by 1e-12,
    // already makes another line.
    const TextLine line{u"Hello"_s, Rect(1, 2, 30, 10), 0.9f};
    EXPECT_EQ(line, (TextLine{u"Hello"_s, Rect(1, 2, 30, 10), 0.9f}));
    EXPECT_NE(line, (TextLine{u"Hello"_s, Rect(1, 2, 30, 10), 0.8f}));
    EXPECT_NE(line, (TextLine{u"Hello"_s, Rect(1, 2 + 1e-12, 30, 10), 0.9f}));

    const StyledBlock styled{Rect(0, 0, 100, 20), u"Hola"_s, {1, 1, 1}, {0, 0, 0}, 15.5, TextAlignmentHint::leading};
    StyledBlock centred = styled;
    centred.alignment = TextAlignmentHint::center;
    EXPECT_NE(styled, centred);
    EXPECT_EQ(styled, StyledBlock(styled));

    const TextBlock block{{line}, u"Hello"_s};
    const TranslatedBlock kept{block, block.text, false};
    EXPECT_NE(kept, (TranslatedBlock{block, block.text, true}));

    // The underscore and hyphen spellings give equal languages, so the two guesses differ by
    // confidence alone.
    const auto german = platform::Language::fromIdentifier(u"de_DE");
    EXPECT_EQ((LanguageGuess{german, 0.5}), (LanguageGuess{platform::Language::fromIdentifier(u"de-DE"), 0.5}));
    EXPECT_NE((LanguageGuess{german, 0.5}), (LanguageGuess{german, 0.6}));
}

TEST(RGBColor, KeysSetsByItsThreeComponents)
{
    // The repeated colour collapses, while the same components in reverse order stay a second
    // entry.
    std::unordered_set<RGBColor> colors{{0.1, 0.2, 0.3}, {0.3, 0.2, 0.1}, {0.1, 0.2, 0.3}};
    EXPECT_EQ(colors.size(), 2u);
    QSet<RGBColor> qtColors{{0.1, 0.2, 0.3}, {0.3, 0.2, 0.1}};
    EXPECT_TRUE(qtColors.contains({0.3, 0.2, 0.1}));
}
