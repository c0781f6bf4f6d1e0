/*
 * Pins down how addToHistory edits a most-recent-first list in place: the entry goes to the front,
 * an exact duplicate moves instead of repeating, and the size stays within the limit passed in.
 */
#include <gtest/gtest.h>

#include "core/history.h"

namespace {
std::vector<std::string> numbered(int n)
{
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i)
        v.push_back("e" + std::to_string(i));
    return v;
}
}  // namespace

TEST(History, ExistingEntryMovesToTopOthersKeepOrder)
{
    auto items = numbered(10);
    // Moving e7 from index 7 shifts only e0 to e6 down by one; e8 and e9 lie behind the gap and
    // stay put.
    addToHistory(items, "e7", 30);
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0], "e7");
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(items[static_cast<std::size_t>(i)], "e" + std::to_string(i - 1));
    EXPECT_EQ(items[8], "e8");
    EXPECT_EQ(items[9], "e9");
}

TEST(History, NewEntryOnFullListDropsTheLast)
{
    auto items = numbered(30);
    addToHistory(items, "new", 30);
    ASSERT_EQ(items.size(), 30u);
    EXPECT_EQ(items.front(), "new");
    EXPECT_EQ(items.back(), "e28");
}

TEST(History, ComparisonIsExact)
{
    std::vector<std::string> items{"Host", "x"};
    addToHistory(items, "host", 30);
    EXPECT_EQ(items, (std::vector<std::string>{"host", "Host", "x"}));
    // The trailing space makes this differ from "x", so the list grows from three entries to four.
    addToHistory(items, "x ", 30);
    EXPECT_EQ(items.front(), "x ");
    EXPECT_EQ(items.size(), 4u);
}

TEST(History, EmptyTextIsAnEntryAndRepeatingChangesNothing)
{
    std::vector<std::string> items{"a"};
    addToHistory(items, "", 30);
    EXPECT_EQ(items, (std::vector<std::string>{"", "a"}));
    addToHistory(items, "", 30);
    EXPECT_EQ(items, (std::vector<std::string>{"", "a"}));
    addToHistory(items, "a", 30);
    addToHistory(items, "a", 30);
    EXPECT_EQ(items, (std::vector<std::string>{"a", ""}));
}
