/*
 * Checks when two selection outcomes count as equal and that a selected outcome gives back the
 * selection it was built from. A table pairs cancelled outcomes and variants of one base region,
 * and the loop compares each pair in both directions.
 */
#include "support/QtPrinting.h"
#include "capture/SelectionOutcome.h"

#include <gtest/gtest.h>

#include <cmath>

using korvane::Rect;
using korvane::ScreenDescriptor;
using korvane::SelectionOutcome;
using korvane::SelectionResult;

TEST(SelectionOutcome, Equality)
{
    const ScreenDescriptor laptop{1, Rect(0, 0, 1440, 900), 2};
    const SelectionResult region{laptop, Rect(100, 100, 200, 50)};
    // Changes a copy of the base region, so a row differs from it only in what its own lambda
    // touches and no change leaks into another row.
    const auto with = [&region](auto change) {
        SelectionResult changed = region;
        change(changed);
        return SelectionOutcome::selected(changed);
    };
    // NaN is unequal to itself, and outcome equality has to keep that property.
    const double nan = std::nan("");
    // The flipped row spans x from 300 - 200 = 100 to 300 and y from 150 - 50 = 100 to 150, which
    // is the base region again. The 1e-9 row shows that coordinates are compared without a
    // tolerance.
    const struct
    {
        const char* name;
        SelectionOutcome a;
        SelectionOutcome b;
        bool equal;
    } cases[] = {
        {"cancelled and cancelled", SelectionOutcome::cancelled(), SelectionOutcome::cancelled(), true},
        {"selected and cancelled", SelectionOutcome::selected(region), SelectionOutcome::cancelled(), false},
        {"the same selection", SelectionOutcome::selected(region), SelectionOutcome::selected(region), true},
        {"a flipped but equal rectangle", SelectionOutcome::selected(region),
         with([](SelectionResult& r) { r.rectInScreenPoints = Rect(300, 150, -200, -50); }), true},
        {"displays differing only in scale", SelectionOutcome::selected(region),
         with([](SelectionResult& r) { r.screen.devicePixelRatio = 1; }), false},
        {"displays differing only in identifier", SelectionOutcome::selected(region),
         with([](SelectionResult& r) { r.screen.displayID = 2; }), false},
        {"displays differing only in frame", SelectionOutcome::selected(region),
         with([](SelectionResult& r) { r.screen.frame = Rect(0, 0, 1440, 901); }), false},
        {"regions a fraction apart", SelectionOutcome::selected(region),
         with([](SelectionResult& r) { r.rectInScreenPoints.origin.x += 1e-9; }), false},
        {"a NaN scale never matches itself", with([nan](SelectionResult& r) { r.screen.devicePixelRatio = nan; }),
         with([nan](SelectionResult& r) { r.screen.devicePixelRatio = nan; }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
    EXPECT_TRUE(SelectionOutcome::cancelled().isCancelled());
    EXPECT_EQ(SelectionOutcome::selected(region).selection(), region);
}
