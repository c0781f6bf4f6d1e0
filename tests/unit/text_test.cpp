/*
 * Checks that whole-number parsing and line-break handling give exact results, edge cases
 * included.
 */
#include <gtest/gtest.h>

#include "core/text.h"

TEST(WholeNumber, AcceptsSignedDecimalWithinRange)
{
    EXPECT_EQ(parseWholeNumber("0"), 0);
    EXPECT_EQ(parseWholeNumber("-17"), -17);
    EXPECT_EQ(parseWholeNumber("+5"), 5);
    EXPECT_EQ(parseWholeNumber("2147483647"), 2147483647);
    EXPECT_EQ(parseWholeNumber("-2147483648"), INT32_MIN);
}

TEST(WholeNumber, RejectsEverythingElse)
{
    // 2147483648 and -2147483649 each lie one step outside the 32-bit range that the test above
    // accepts.
    for (const char* bad : {"", "-", "+", " 1", "1 ", "1a", "0x10", "2147483648", "-2147483649", "99999999999999999999"})
        EXPECT_FALSE(parseWholeNumber(bad).has_value()) << bad;
}

TEST(Lines, EmptyLastPieceIsNotCounted)
{
    EXPECT_EQ(splitLines(""), std::vector<std::string>{});
    EXPECT_EQ(splitLines("abc"), std::vector<std::string>{"abc"});
    EXPECT_EQ(splitLines("abc\r\n"), std::vector<std::string>{"abc"});
    EXPECT_EQ(splitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
    // A lone LF does not split; CRLF does.
    EXPECT_EQ(splitLines("a\nb\r\nc"), (std::vector<std::string>{"a\nb", "c"}));
}

TEST(Lines, LoneBreaksBecomeCrLf)
{
    // The closing \n\r is no pair: it counts as two breaks and becomes two CRLFs.
    EXPECT_EQ(normalizeBreaks("a\rb\nc\r\nd\n\r"), "a\r\nb\r\nc\r\nd\r\n\r\n");
    EXPECT_EQ(normalizeBreaks(""), "");
}
