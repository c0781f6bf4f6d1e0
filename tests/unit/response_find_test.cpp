/*
 * Checks a text search that begins one character after a given position, and a Latin-1 mapping
 * from small to capital letters. findNext gives the position of a match or nothing, so its result
 * can be passed back in to step from match to match. latin1Upper is run over the 256 byte values,
 * and the search table shows the same letter pairs and exceptions for a search that ignores case.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "response/find_text.h"

using namespace std::string_literals;

namespace {

TEST(Find, OverlappingMatchesOneAfterAnother)
{
    const std::string text = "aaaaaa";
    std::optional<int> at = findNext(text, "aa", 0, true);
    // The search starts at the position + 1, so the match at 0 is passed over and the overlapping
    // ones follow at 1 to 4. From 4 it starts at 5, where one character is left for a needle of
    // two.
    for (int expected : {1, 2, 3, 4}) {
        // Must end the test on a mismatch, because the next line reads *at.
        ASSERT_EQ(at, expected);
        at = findNext(text, "aa", *at, true);
    }
    EXPECT_FALSE(at.has_value());
}

TEST(Find, TableOfCases)
{
    struct Case {
        const char* what;
        std::string text, needle;
        int selStart;
        bool caseSensitive;
        std::optional<int> expected;
    };
    // In the second row the next HTTP stands after 15 + 4 = 19 characters. D7 and F7, like DF and
    // FF, lie 0x20 apart without being two forms of one letter, so a plain shift of the whole
    // range would match them wrongly.
    const Case cases[] = {
        {"match at the selection start is passed over", "HTTP/1.1 200 OK", "HTTP", 0, false, std::nullopt},
        {"next occurrence further down", "HTTP/1.1 200 OK\r\n\r\nHTTP", "HTTP", 0, false, 19},
        {"first character with the caret at 0", "abc", "a", 0, true, std::nullopt},
        {"from the caret in the middle", "abcabc", "a", 2, true, 3},
        {"small needle, capital text, not case-sensitive", "200 OK", "ok", 0, false, 4},
        {"small needle, capital text, case-sensitive", "200 OK", "ok", 0, true, std::nullopt},
        {"capital needle, small text", "x-ok", "OK", 0, false, 2},
        {"empty needle", "abc", "", 0, false, std::nullopt},
        {"empty needle, case-sensitive", "abc", "", 0, true, std::nullopt},
        {"empty text", "", "a", 0, false, std::nullopt},
        {"caret at the end", "abc", "c", 3, false, std::nullopt},
        {"caret on the last character", "abc", "c", 2, false, std::nullopt},
        {"needle longer than the rest", "abcd", "bcde", 0, true, std::nullopt},
        {"across a line break", "ab\r\ncd", "b\r\nc", 0, true, 1},
        {"Latin-1 small and capital letters", "x\xC0\xC9\xDE", "\xE0\xE9\xFE", 0, false, 1},
        {"Latin-1 letters case-sensitive", "x\xC0\xC9\xDE", "\xE0\xE9\xFE", 0, true, std::nullopt},
        {"division sign is no letter", "x\xD7", "\xF7", 0, false, std::nullopt},
        {"y with diaeresis has no Latin-1 capital", "x\xDF", "\xFF", 0, false, std::nullopt},
        {"y with diaeresis finds itself", "x\xFF", "\xFF", 0, false, 1},
        {"micro sign stays", "x\xB5", "\xB5", 0, false, 1},
        {"micro sign is not M", "xM\xCC", "\xB5", 0, false, std::nullopt},
        {"zero byte in the text", "a\0b"s, "B", 0, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(findNext(c.text, c.needle, c.selStart, c.caseSensitive), c.expected);
    }
}

TEST(Latin1Upper, OnlySmallLettersChange)
{
    EXPECT_EQ(latin1Upper('a'), 'A');
    EXPECT_EQ(latin1Upper('z'), 'Z');
    EXPECT_EQ(latin1Upper('\xE0'), '\xC0');
    EXPECT_EQ(latin1Upper('\xFE'), '\xDE');
    EXPECT_EQ(latin1Upper("Hello, w\xF6rld! \xE7\xE4"), "HELLO, W\xD6RLD! \xC7\xC4");
    int changed = 0;
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const char u = latin1Upper(c);
        if (u != c) {
            ++changed;
            EXPECT_EQ(static_cast<unsigned char>(c) - static_cast<unsigned char>(u), 0x20) << b;
        }
        EXPECT_EQ(latin1Upper(u), u) << b; // capitals and others stay
    }
    // 26 ASCII letters and the 31 Latin-1 small letters 0xE0 to 0xFE but 0xF7.
    EXPECT_EQ(changed, 26 + 30);
    // 0x60 and 0x7B lie just outside a to z: a range one too wide would turn them into 0x40 and
    // 0x5B.
    for (unsigned char same : {0xF7, 0xFF, 0xB5, 0xDF, 0xC0, 0x60, 0x7B, 0x40, 0x5B})
        EXPECT_EQ(latin1Upper(static_cast<char>(same)), static_cast<char>(same)) << int{same};
}

} // namespace
