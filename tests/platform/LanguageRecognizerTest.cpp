#include "support/QtPrinting.h"
#include "platform/LanguageRecognizer.h"

#include <gtest/gtest.h>

using namespace korvane::platform;
using namespace Qt::StringLiterals;

TEST(Cld2Hypothesis, MapsCodesAndTurnsTheShareIntoAProbability)
{
    struct Case
    {
        std::string_view code;
        int percent;
        bool reliable;
        std::optional<QString> identifier; // none: no hypothesis
        double probability;
    };
    const Case cases[] = {
        {"de", 99, true, u"de"_s, 0.99},
        {"en", 92, true, u"en"_s, 0.92},
        {"en", 60, true, u"en"_s, 0.60}, // a reliable mixed text is not sure enough for a paragraph
        // Unreliable: at best good enough to stand in for the whole page, never for a paragraph.
        {"de", 100, false, u"de"_s, 0.50},
        {"de", 90, false, u"de"_s, 0.45},
        {"fr", 0, true, std::nullopt, 0},
        {"fr", 250, true, u"fr"_s, 1.0},
        // CLD2's codes become the system's.
        {"zh", 97, true, u"zh-Hans"_s, 0.97},
        {"zh-Hant", 97, true, u"zh-Hant"_s, 0.97},
        {"iw", 98, true, u"he"_s, 0.98},
        {"jw", 98, true, u"jv"_s, 0.98},
        {"no", 98, true, u"nb"_s, 0.98},
        {"sr-ME", 90, true, u"sr-ME"_s, 0.90},
        // Unknown, script-only and made-up languages are no guess.
        {"un", 100, true, std::nullopt, 0},
        {"xxx", 100, true, std::nullopt, 0},
        {"xx-Latn", 100, true, std::nullopt, 0},
        {"zzp", 100, true, std::nullopt, 0},
        {"", 100, true, std::nullopt, 0},
        {"und", 100, true, std::nullopt, 0},
        {"not a code", 100, true, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.percent) + (c.reliable ? " reliable" : ""));
        const auto hypothesis = cld2::hypothesis(c.code, c.percent, c.reliable);
        ASSERT_EQ(hypothesis.has_value(), c.identifier.has_value());
        if (!hypothesis)
            continue;
        EXPECT_EQ(hypothesis->language.identifier(), *c.identifier);
        EXPECT_DOUBLE_EQ(hypothesis->probability, c.probability);
    }
}
