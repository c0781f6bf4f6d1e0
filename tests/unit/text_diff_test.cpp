// The diff of two sequences (shortest scripts, against a plain LCS), the rows
// of the side-by-side view of two texts, and the byte mode's hex rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "compare/sequence_diff.h"
#include "compare/text_compare.h"

namespace {

// Rows in short: "=l:r" Same, "~l:r" Changed, "<l" OnlyLeft, ">r" OnlyRight.
std::string rowsText(const Comparison& c)
{
    std::string out;
    for (const CompareRow& row : c.rows) {
        if (!out.empty())
            out += ' ';
        switch (row.kind) {
        case CompareRow::Kind::Same:
            out += '=';
            break;
        case CompareRow::Kind::Changed:
            out += '~';
            break;
        case CompareRow::Kind::OnlyLeft:
            out += '<';
            break;
        case CompareRow::Kind::OnlyRight:
            out += '>';
            break;
        }
        // Line numbers are printed by their presence and not by the row's kind, so a row whose
        // kind disagrees with its numbers shows up as an unexpected string.
        if (row.leftLine)
            out += std::to_string(*row.leftLine);
        if (row.leftLine && row.rightLine)
            out += ':';
        if (row.rightLine)
            out += std::to_string(*row.rightLine);
    }
    return out;
}

// The expected rows use the notation of rowsText. The differences are row indexes, one for the
// first row of each run that is not Same. The name also becomes part of the test's name, so it
// must be unique and made of letters, digits or underscores.
struct LineCase {
    const char* name;
    std::string left, right;
    std::string rows;
    std::vector<std::size_t> differences;
};

// GoogleTest finds this overload by argument type and prints the short name in place of the
// struct's contents.
void PrintTo(const LineCase& c, std::ostream* out)
{
    *out << c.name;
}

class CompareTextsRows : public testing::TestWithParam<LineCase> {};

TEST_P(CompareTextsRows, RowsAndDifferenceStops)
{
    const LineCase& c = GetParam();
    const Comparison result = compareTexts(c.left, c.right);
    EXPECT_EQ(rowsText(result), c.rows);
    EXPECT_EQ(result.differences, c.differences);
    // Every line of each side appears once, in order.
    std::size_t nextLeft = 0, nextRight = 0;
    for (const CompareRow& row : result.rows) {
        if (row.leftLine) {
            // The counter moves on just for rows that have a left line, so a skipped, repeated or
            // reordered line breaks the match.
            EXPECT_EQ(*row.leftLine, nextLeft++);
        }
        if (row.rightLine) {
            EXPECT_EQ(*row.rightLine, nextRight++);
        }
        if (row.kind == CompareRow::Kind::Same) {
            // Same rows are looked up through their own two numbers, because after an insertion or
            // removal equal lines have different indexes on the two sides.
            EXPECT_EQ(result.leftLines[*row.leftLine], result.rightLines[*row.rightLine]);
        }
    }
    // Reaching the full count shows that no lines were dropped at the end, which the loop alone
    // would not notice.
    EXPECT_EQ(nextLeft, result.leftLines.size());
    EXPECT_EQ(nextRight, result.rightLines.size());
}

// In ThreeRunsOfChanges the rows at index 1, 3 and 5 each start a run, giving {1, 3, 5}.
// AllDifferent is one run: two left lines pair with the first two right lines as Changed, the
// third right line stands alone, and the only stop is row 0. Line ends take part in the
// comparison, so "a\r\n" against "a\n" is Changed although the displayed texts are equal.
INSTANTIATE_TEST_SUITE_P(
    Lines, CompareTextsRows,
    testing::Values(LineCase{"BothEmpty", "", "", "", {}}, LineCase{"LeftEmpty", "", "a\nb\n", ">0 >1", {0}},
                    LineCase{"RightEmpty", "a\nb\n", "", "<0 <1", {0}},
                    LineCase{"Identical", "a\nb\nc\n", "a\nb\nc\n", "=0:0 =1:1 =2:2", {}},
                    LineCase{"InsertedAtStart", "b\nc\n", "a\nb\nc\n", ">0 =0:1 =1:2", {0}},
                    LineCase{"InsertedInMiddle", "a\nc\n", "a\nb\nc\n", "=0:0 >1 =1:2", {1}},
                    LineCase{"InsertedAtEnd", "a\nb\n", "a\nb\nc\n", "=0:0 =1:1 >2", {2}},
                    LineCase{"RemovedAtStart", "a\nb\nc\n", "b\nc\n", "<0 =1:0 =2:1", {0}},
                    LineCase{"RemovedInMiddle", "a\nb\nc\n", "a\nc\n", "=0:0 <1 =2:1", {1}},
                    LineCase{"RemovedAtEnd", "a\nb\nc\n", "a\nb\n", "=0:0 =1:1 <2", {2}},
                    LineCase{"ChangedAtStart", "x\nb\nc\n", "y\nb\nc\n", "~0:0 =1:1 =2:2", {0}},
                    LineCase{"ChangedInMiddle", "a\nx\nc\n", "a\ny\nc\n", "=0:0 ~1:1 =2:2", {1}},
                    LineCase{"ChangedAtEnd", "a\nb\nx\n", "a\nb\ny\n", "=0:0 =1:1 ~2:2", {2}},
                    LineCase{"AllDifferent", "a\nb\n", "c\nd\ne\n", "~0:0 ~1:1 >2", {0}},
                    LineCase{
                        "ThreeRunsOfChanges", "a\nx\nb\nc\ny\n", "a\nb\nz\nc\n", "=0:0 <1 =2:1 >2 =3:3 <4", {1, 3, 5}},
                    LineCase{"RepeatedLines", "a\na\na\n", "a\na\n", "=0:0 =1:1 <2", {2}},
                    LineCase{"RepeatedPairs", "a\nb\na\nb\n", "a\nb\nc\na\nb\n", "=0:0 =1:1 >2 =2:3 =3:4", {2}},
                    LineCase{"EmptyLineRemoved", "a\n\nb\n", "a\nb\n", "=0:0 <1 =2:1", {1}},
                    LineCase{"CrLfAgainstLf", "a\r\nb\r\n", "a\nb\n", "~0:0 ~1:1", {0}},
                    LineCase{"OneLineEndDiffers", "a\r\nb\r\nc\r\n", "a\r\nb\nc\r\n", "=0:0 ~1:1 =2:2", {1}},
                    LineCase{"LastLineWithoutEnd", "a\nb", "a\nb\n", "=0:0 ~1:1", {1}},
                    LineCase{"NoLineEndAtAll", "abc", "abc", "=0:0", {}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(CompareTexts, LineTextsLeaveOutTheLineEnds)
{
    // The blank line in the middle stays as an empty string, and the final line end on the right
    // does not create an extra empty line.
    const Comparison c = compareTexts("a\r\n\r\nb", "a\n");
    EXPECT_EQ(c.leftLines, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(c.rightLines, (std::vector<std::string>{"a"}));
}

TEST(CompareTexts, FewChangesAmongManyLinesAreFoundExactly)
{
    std::string left, right;
    for (int i = 0; i < 20000; ++i) {
        const std::string line = "{\"id\": " + std::to_string(i) + ", \"name\": \"item\"}\r\n";
        left += line;
        if (i == 100 || i == 7000)
            right += "{\"id\": " + std::to_string(i) + ", \"name\": \"ABCDEFG\"}\r\n"; // changed
        else if (i == 12000)
            continue; // removed
        else
            right += line;
        if (i == 15000)
            right += "inserted\r\n";
    }
    const Comparison c = compareTexts(left, right);
    ASSERT_EQ(c.differences, (std::vector<std::size_t>{100, 7000, 12000, 15001}));
    EXPECT_EQ(c.rows.size(), 20001u);
    EXPECT_EQ(c.rows[100].kind, CompareRow::Kind::Changed);
    // In the line for 100 the name's value begins at column 21, after {"id": 100, "name": " has
    // taken columns 0 to 20. "item" is 4 characters long and its replacement 7.
    EXPECT_EQ(c.rows[100].leftChanges, (std::vector<std::pair<std::size_t, std::size_t>>{{21, 4}}));
    EXPECT_EQ(c.rows[100].rightChanges, (std::vector<std::pair<std::size_t, std::size_t>>{{21, 7}}));
    EXPECT_EQ(c.rows[7000].kind, CompareRow::Kind::Changed);
    EXPECT_EQ(c.rows[12000].kind, CompareRow::Kind::OnlyLeft);
    EXPECT_EQ(c.rows[12000].leftLine, 12000u);
    EXPECT_EQ(c.rows[15001].kind, CompareRow::Kind::OnlyRight);
    EXPECT_EQ(c.rightLines[*c.rows[15001].rightLine], "inserted");
}

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// Each range is a start column and a length within the line's text, kept apart for the two sides
// because a change may exist on one side alone.
struct CharCase {
    const char* name;
    std::string left, right;
    Ranges leftChanges, rightChanges;
};

void PrintTo(const CharCase& c, std::ostream* out)
{
    *out << c.name;
}

class CompareTextsCharacters : public testing::TestWithParam<CharCase> {};

TEST_P(CompareTextsCharacters, ChangedRangesWithinTheLine)
{
    const CharCase& c = GetParam();
    const Comparison result = compareTexts(c.left, c.right);
    // The fatal checks come first because the row is read by index, and the ranges are compared
    // for a single Changed row.
    ASSERT_EQ(result.rows.size(), 1u);
    const CompareRow& row = result.rows[0];
    ASSERT_EQ(row.kind, CompareRow::Kind::Changed);
    EXPECT_EQ(row.leftChanges, c.leftChanges);
    EXPECT_EQ(row.rightChanges, c.rightChanges);
}

// Going from 10 to 120 inserts the 2 at column 17, so the left list is empty and the right one
// holds {17, 1}. When the texts agree and just the line end differs, the mark is an empty range at
// the end of the text, {3, 0} for "abc", on the side with the longer line end. If a character
// differs as well, as in CrNextToAChange, that character's range is the only mark.
INSTANTIATE_TEST_SUITE_P(
    Ranges, CompareTextsCharacters,
    testing::Values(CharCase{"Replaced", "GET /a HTTP/1.1\r\n", "GET /bc HTTP/1.1\r\n", {{5, 1}}, {{5, 2}}},
                    CharCase{"Inserted", "Content-Length: 10\r\n", "Content-Length: 120\r\n", {}, {{17, 1}}},
                    CharCase{"Removed", "Host: example\n", "Host: exale\n", {{9, 2}}, {}},
                    CharCase{"TwoPlaces", "abcdef\n", "abXdeY\n", {{2, 1}, {5, 1}}, {{2, 1}, {5, 1}}},
                    CharCase{"WholeLine", "abc\n", "xyz\n", {{0, 3}}, {{0, 3}}},
                    CharCase{"OnlyTheCr", "abc\r\n", "abc\n", {{3, 0}}, {}},
                    CharCase{"CrNextToAChange", "abc\r\n", "abd\n", {{2, 1}}, {{2, 1}}},
                    CharCase{"NoLineEndOnTheRight", "abc\n", "abc", {{3, 0}}, {}}),
    [](const testing::TestParamInfo<CharCase>& info) { return std::string(info.param.name); });

// The length of the longest common subsequence, the plain O(NM) way.
std::size_t lcsLength(const std::string& a, const std::string& b)
{
    // Cell t[i][j] holds the answer for the first i characters of a and the first j of b. The
    // extra row and column of zeros stand for an empty prefix, so the loops can start at 1 and
    // look back without a bounds test.
    std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    return t[a.size()][b.size()];
}

// The script covers both sides in order, its Same pieces are equal, no two
// pieces of a kind follow each other and Added never comes before Removed.
// Returns the number of elements removed and added.
std::size_t checkScript(const std::vector<DiffOp>& ops, const std::string& a, const std::string& b)
{
    // i and j are the positions reached in a and b. Each piece must start exactly there, which
    // rules out gaps and overlaps.
    std::size_t i = 0, j = 0, edits = 0;
    for (std::size_t k = 0; k < ops.size(); ++k) {
        const DiffOp& op = ops[k];
        EXPECT_EQ(op.leftStart, i);
        EXPECT_EQ(op.rightStart, j);
        if (k > 0) {
            // Together these two checks allow at most one Removed followed by one Added between
            // two Same pieces, so a given change has a single accepted form.
            EXPECT_NE(ops[k - 1].kind, op.kind);
            EXPECT_FALSE(ops[k - 1].kind == DiffOp::Kind::Added && op.kind == DiffOp::Kind::Removed);
        }
        switch (op.kind) {
        case DiffOp::Kind::Same:
            EXPECT_EQ(op.leftCount, op.rightCount);
            EXPECT_EQ(a.substr(i, op.leftCount), b.substr(j, op.rightCount));
            break;
        case DiffOp::Kind::Removed:
            EXPECT_EQ(op.rightCount, 0u);
            break;
        case DiffOp::Kind::Added:
            EXPECT_EQ(op.leftCount, 0u);
            break;
        }
        // An empty piece would pass the position checks without moving either side on, so it is
        // ruled out separately.
        EXPECT_GT(op.leftCount + op.rightCount, 0u);
        if (op.kind != DiffOp::Kind::Same)
            edits += op.leftCount + op.rightCount;
        i += op.leftCount;
        j += op.rightCount;
    }
    EXPECT_EQ(i, a.size());
    EXPECT_EQ(j, b.size());
    return edits;
}

TEST(DiffSequences, ScriptIsAsShortAsTheLongestCommonSubsequenceAllows)
{
    // The fixed seed gives the same sequence of numbers on each run, so a failing pair can be
    // reproduced.
    std::mt19937 random(20261218);
    for (int round = 0; round < 3000; ++round) {
        // Two to five different letters in strings of 0 to 13 give many repeated characters, and
        // so many competing alignments, and include empty sides.
        const std::size_t alphabet = 2 + random() % 4;
        auto make = [&] {
            std::string s(random() % 14, 'a');
            for (char& ch : s)
                ch = static_cast<char>('a' + random() % alphabet);
            return s;
        };
        const std::string a = make(), b = make();
        SCOPED_TRACE("left '" + a + "' right '" + b + "'");
        // Elements outside the common subsequence are removed from the left or added from the
        // right. For "aab" and "ab" the common length is 2, so 3 + 2 - 4 leaves 1 edit.
        const std::size_t expected = a.size() + b.size() - 2 * lcsLength(a, b);
        EXPECT_EQ(checkScript(diffBytes(a, b), a, b), expected);
        // The form that takes two lengths and an equality test by index must give the identical
        // script, not merely one of the same length.
        const auto generic =
            diffSequences(a.size(), b.size(), [&](std::size_t i, std::size_t j) { return a[i] == b[j]; });
        EXPECT_EQ(generic, diffBytes(a, b));
        // Stops at the first failing pair, so that its trace is not buried under thousands of
        // further reports.
        if (testing::Test::HasFailure())
            return;
    }
}

TEST(DiffSequences, NumbersAsSequences)
{
    const std::vector<std::uint32_t> left{1, 2, 3, 4}, right{1, 3, 4, 5};
    // The fields after the kind are left start, left count, right start and right count. A piece
    // found on one side alone still records its position on the other: the 5 is added at left
    // position 4, the end of the left side.
    const std::vector<DiffOp> expected{{DiffOp::Kind::Same, 0, 1, 0, 1},
                                       {DiffOp::Kind::Removed, 1, 1, 1, 0},
                                       {DiffOp::Kind::Same, 2, 2, 1, 2},
                                       {DiffOp::Kind::Added, 4, 0, 3, 1}};
    EXPECT_EQ(diffSequences(left, right), expected);
}

TEST(DiffSequences, SpentWorkLimitReportsTheRestAsOneBlock)
{
    // The shortest script keeps the inner 'b'; without work left the middle
    // is one block, and the common start and end are still kept.
    const std::string a = "aXbXc", b = "aYbYc";
    const std::vector<DiffOp> expected{{DiffOp::Kind::Same, 0, 1, 0, 1},
                                       {DiffOp::Kind::Removed, 1, 3, 1, 0},
                                       {DiffOp::Kind::Added, 4, 0, 1, 3},
                                       {DiffOp::Kind::Same, 4, 1, 4, 1}};
    // With a limit of 0, XbX and YbY become 3 removed and 3 added, 6 edits. The default limit
    // keeps the inner b and needs 4.
    EXPECT_EQ(diffBytes(a, b, 0), expected);
    EXPECT_EQ(checkScript(diffBytes(a, b), a, b), 4u);
}

TEST(DiffSequences, FewChangesFarApartInLargeInputsAreFoundExactly)
{
    std::mt19937 random(18);
    // Random bytes over the full range make a chance match of long stretches unlikely, so the
    // edits below stand out clearly.
    std::string a(1'000'000, '\0');
    for (char& ch : a)
        ch = static_cast<char>(random());
    std::string b = a;
    // 20 places: a byte changed, 8 inserted, 5 removed.
    for (std::size_t at = 10'000; at + 100 < b.size() && at < 20 * 50'000; at += 50'000) {
        // XOR with a nonzero value is certain to change the byte.
        b[at] = static_cast<char>(b[at] ^ 0x5a);
        b.insert(at + 20, "inserted");
        b.erase(at + 60, 5);
    }
    // A changed byte counts as one removed and one added, so each place costs 2 + 8 + 5 = 15 and
    // the whole script 300.
    EXPECT_EQ(checkScript(diffBytes(a, b), a, b), 20u * (2 + 8 + 5));
}

TEST(DiffSequences, APartBeyondTheStepsTheLimitAllowsIsOneBlock)
{
    // One element against 20,000 with it in their middle: the shortest script
    // keeps it, but its searches would go 10,000 steps, past the square root
    // of the limit; the part is one block, still a correct script.
    const std::string a = "x";
    const std::string b = std::string(10'000, 'y') + "x" + std::string(9'999, 'z');
    // As one block, the single x is removed and all 20,000 bytes of b are added. Keeping the x, as
    // the larger limit below does, leaves 19,999 additions.
    EXPECT_EQ(checkScript(diffBytes(a, b), a, b), 1u + 20'000u);
    // Within it (a limit of 10^9 allows 31,000 steps) the shortest.
    EXPECT_EQ(checkScript(diffBytes(a, b, 1'000'000'000), a, b), 19'999u);
}

TEST(DiffSequences, TotallyDifferentLargeInputsStayCorrectUnderTheLimit)
{
    std::mt19937 random(7);
    // Small letters on one side and capitals on the other have nothing in common, so the 11
    // characters of the inserted start are all that can match.
    std::string a(300000, '\0'), b(300000, '\0');
    for (char& ch : a)
        ch = static_cast<char>('a' + random() % 26);
    for (char& ch : b)
        ch = static_cast<char>('A' + random() % 26);
    a.insert(0, "same start ");
    b.insert(0, "same start ");
    const auto ops = diffBytes(a, b, 1'000'000);
    // The common start is subtracted once for each side: 300,011 + 300,011 - 22 = 600,000 edits,
    // in one Same, one Removed and one Added piece.
    EXPECT_EQ(checkScript(ops, a, b), a.size() + b.size() - 2 * 11);
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].kind, DiffOp::Kind::Same);
}

TEST(CompareBytes, AnInsertedByteLeavesTheLinesAfterItSame)
{
    std::string left;
    // All 64 byte values differ, so the bytes can be aligned in just one way and the expected rows
    // are unambiguous.
    for (int i = 0; i < 64; ++i)
        left += static_cast<char>(i);
    std::string right = left;
    right.insert(20, 1, '\xff');
    const Comparison c = compareBytes(left, right);
    // The insertion at offset 20 splits the second line of 16: bytes 10 to 13 hex stay together,
    // ff gets its own row, and 14 to 1f follow as a shorter row. After that the left side is back
    // on its 16-byte boundaries, and later rows pair up although their printed offsets differ by
    // one.
    EXPECT_EQ(rowsText(c), "=0:0 =1:1 >2 =2:3 =3:4 =4:5 ~5:6");
    EXPECT_EQ(c.differences, (std::vector<std::size_t>{2, 6}));
    EXPECT_EQ(c.leftLines[0], "00000000  00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f  |................|");
    EXPECT_EQ(c.rightLines[2], "00000014  ff                                                |.|");
    EXPECT_EQ(c.leftLines[2], "00000014  14 15 16 17 18 19 1a 1b  1c 1d 1e 1f              |............|");
    EXPECT_EQ(c.rightLines[3], "00000015  14 15 16 17 18 19 1a 1b  1c 1d 1e 1f              |............|");
    // The last line of each side holds just its total length, 40 against 41 hex. The lengths
    // differ, so that row is Changed and counts as the second stop, at row 6.
    EXPECT_EQ(c.leftLines[5], "00000040");
    EXPECT_EQ(c.rightLines[6], "00000041");
    // The mark covers all eight digits of the offset, not just the digit that differs.
    EXPECT_EQ(c.rows.back().leftChanges, (Ranges{{0, 8}}));
}

TEST(CompareBytes, AReplacedByteIsAChangedRowMarkingItsColumns)
{
    const std::string left = "0123456789abcdefXYZ", right = "0123456789Abcdef!YZ";
    const Comparison c = compareBytes(left, right);
    // The replaced bytes at offsets 0a and 10 hex each get a row of their own, and the equal bytes
    // around them form Same rows. Both sides are 19 bytes long, so the closing length line is Same
    // here.
    EXPECT_EQ(rowsText(c), "=0:0 ~1:1 =2:2 ~3:3 =4:4 =5:5");
    EXPECT_EQ(c.leftLines[1], "0000000a  61                                                |a|");
    // The offset takes 8 columns and 2 spaces, so the first hex pair is at column 10. The text's
    // opening bar is at column 60 and its first character at 61. One byte is thus marked in both
    // places.
    EXPECT_EQ(c.rows[1].leftChanges, (Ranges{{10, 2}, {61, 1}}));
    EXPECT_EQ(c.rows[1].rightChanges, (Ranges{{10, 2}, {61, 1}}));
    EXPECT_EQ(c.rightLines[3], "00000010  21                                                |!|");
}

TEST(CompareBytes, EmptySides)
{
    EXPECT_EQ(rowsText(compareBytes("", "")), "");
    // The two rows are the line with both bytes and the closing length line. An empty side
    // contributes no length line, so both rows stand alone, and two empty sides give no rows.
    EXPECT_EQ(rowsText(compareBytes("", "ab")), ">0 >1");
    EXPECT_EQ(rowsText(compareBytes("ab", "")), "<0 <1");
}

} // namespace
