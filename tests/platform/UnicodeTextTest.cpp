/*
 * Pins down how text is split into user-visible characters, how one such character is classified,
 * and what two trimming functions strip from the ends of a string. The tests share no state, and
 * their inputs are mostly cases where counting or testing single UTF-16 units would give wrong
 * answers.
 */
#include "support/QtPrinting.h"
#include "platform/language/UnicodeText.h"

#include <gtest/gtest.h>

using namespace korvane::platform::unicode;
using namespace Qt::StringLiterals;

TEST(UnicodeText, CountsUserVisibleCharacters)
{
    EXPECT_EQ(graphemeCount(u""), 0);
    EXPECT_EQ(graphemeCount(u"abc"), 3);
    EXPECT_EQ(graphemeCount(u"e\u0301t\u00E9"), 3);        // decomposed and precomposed é
    // Two regional indicators take four UTF-16 units, yet with the exclamation mark the count is
    // 2.
    EXPECT_EQ(graphemeCount(u"\U0001F1E9\U0001F1EA!"), 2); // a flag is one character
    EXPECT_EQ(graphemeCount(u"\r\n"), 1);
    const auto parts = graphemes(u"a\u00ADb");
    // Stops the test on a wrong size, since indexing `parts[1]` would otherwise read out of
    // bounds.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1], u"\u00AD");
}

TEST(UnicodeText, CharacterProperties)
{
    struct Case
    {
        // May hold several UTF-16 units, as a base letter plus combining accent does.
        QString character;
        bool letter, number, whitespace, lowercase;
    };
    const Case cases[] = {
        {u"a"_s, true, false, false, true},        {u"A"_s, true, false, false, false},
        {u"e\u0301"_s, true, false, false, true}, // several scalars: lowercase by case mapping
        {u"E\u0301"_s, true, false, false, false}, {u"\u0416"_s, true, false, false, false}, // Cyrillic capital
        {u"\u6F22"_s, true, false, false, false}, // a CJK ideograph is a letter without case
        {u"7"_s, false, true, false, false},       {u"\u0661"_s, false, true, false, false}, // Arabic-Indic one
        {u"\u00BD"_s, false, true, false, false},                                            // vulgar fraction one half
        {u"\u00A0"_s, false, false, true, false},                                            // no-break space
        {u"\n"_s, false, false, true, false},      {u")"_s, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isLetter(c.character), c.letter) << qPrintable(c.character);
        EXPECT_EQ(isNumber(c.character), c.number) << qPrintable(c.character);
        EXPECT_EQ(isWhitespace(c.character), c.whitespace) << qPrintable(c.character);
        EXPECT_EQ(isLowercase(c.character), c.lowercase) << qPrintable(c.character);
    }
}

TEST(UnicodeText, TwoTrimSets)
{
    EXPECT_EQ(trimmedWhitespace(u" \t\u00A0\u3000Hello  world\t "), u"Hello  world"_s);
    EXPECT_EQ(trimmedWhitespace(u"\nline\n"), u"\nline\n"_s); // line breaks stay
    EXPECT_EQ(trimmedWhitespaceAndNewlines(u"\r\n\t x \u0085\u2028\u000B"), u"x"_s);
    // Input that is all trimmed away compares equal to `QString()` whether the result is null or
    // merely empty.
    EXPECT_EQ(trimmedWhitespaceAndNewlines(u" \n\t "), QString());
    EXPECT_EQ(trimmedWhitespace(u"\u00AD"), u"\u00AD"_s); // a soft hyphen is not a space
}
