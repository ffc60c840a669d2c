#include "support/QtPrinting.h"

#include "capture/CoveredParts.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace korvane {
namespace {

TextLine line(const QString& text, const Rect& box)
{
    return TextLine{text, box, 0.9f};
}

// A window in front hides the right half of a 600 × 400 px capture of a picked window (2 px per
// point), down to row 300.
const QList<QRect> hidden = {QRect(300, 0, 300, 300)};
constexpr double pixelsPerPoint = 2;

// A line that comes within a word space of the hidden part beside it, within a quarter of its
// height above or below, or within a painted patch's reach runs on under it.
TEST(CoveredPartsTest, ALineThatComesCloseToAHiddenPartRunsOnUnderIt)
{
    struct Case
    {
        const char* name;
        Rect box;
        bool cut;
    };
    const Case cases[] = {
        {"ending a word space short of its left edge", Rect(20, 40, 272, 30), true},
        {"crossing it", Rect(250, 100, 200, 30), true},
        {"cut by its lower edge", Rect(320, 301, 200, 24), true},
        {"small print a patch's reach short of it", Rect(246, 40, 50, 8), true},
        {"ending an em short of it", Rect(20, 40, 250, 30), false},
        {"a line's spacing below it", Rect(320, 320, 200, 24), false},
        {"small print further off", Rect(240, 40, 50, 8), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CoveredParts::cutsLine(hidden, c.box, pixelsPerPoint), c.cut);
        EXPECT_FALSE(CoveredParts::cutsLine({}, c.box, pixelsPerPoint)) << "nothing hidden";
    }
}

// A paragraph whose short first lines end beside the hidden part and whose wide last line runs on
// below it would be painted over the part in one patch: it is painted in two. One clear of it
// stays as it was.
TEST(CoveredPartsTest, AParagraphRunningRoundAHiddenPartIsPaintedInParts)
{
    const TextLine first = line(u"The house is very big"_s, Rect(20, 200, 250, 30));
    const TextLine second = line(u"and the garden is"_s, Rect(20, 238, 240, 30));
    const TextLine wide = line(u"green, and the sun shines on it all day."_s, Rect(20, 320, 500, 30));
    const TextBlock round{{first, second, wide}, TextBlock::joinedText({first, second, wide})};
    const TextLine below = line(u"My friend reads a book every morning."_s, Rect(20, 360, 500, 30));
    const TextBlock clear{{wide, below}, TextBlock::joinedText({wide, below})};

    const QList<TextBlock> kept = CoveredParts::keptClear({round, clear}, hidden, pixelsPerPoint);
    const QList<TextBlock> expected = {TextBlock{{first, second}, TextBlock::joinedText({first, second})},
                                       TextBlock{{wide}, TextBlock::joinedText({wide})}, clear};
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(CoveredParts::keptClear({round, clear}, {}, pixelsPerPoint), (QList<TextBlock>{round, clear}));
}

} // namespace
} // namespace korvane
