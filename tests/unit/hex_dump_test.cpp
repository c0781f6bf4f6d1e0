// The hex view's lines against hexdump -v -C itself, and the positions the
// response box uses to find and select bytes in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "response/hex_dump.h"
#include "temp_dir.h"

namespace {

// What `hexdump -v -C` prints for these bytes.
std::string hexdumpOf(const std::string& bytes)
{
    TempDir dir;
    const std::string path = dir.file("chunk.bin");
    TempDir::write(path, bytes);
    std::FILE* pipe = ::popen(("hexdump -v -C '" + path + "'").c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string out;
    char buffer[65536];
    for (std::size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    EXPECT_EQ(pipe != nullptr ? ::pclose(pipe) : -1, 0);
    return out;
}

std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xff);
    return bytes;
}

TEST(HexDump, ZeroBytesControlsAndHighBytesAsHexdumpPrintsThem)
{
    const std::string chunk("0123456789abcdefXYZ\0\x80\r\n\xff ~\x7f", 27);
    EXPECT_EQ(hexDumpText(chunk), "00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
                                  "00000010  58 59 5a 00 80 0d 0a ff  20 7e 7f                 |XYZ..... ~.|\n"
                                  "0000001b\n");
    EXPECT_EQ(hexDumpText(""), "");
}

TEST(HexDump, EveryLengthAroundTheLineAndHalfLineIsHexdumpsOwn)
{
    for (const std::size_t n : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 256u, 99999u}) {
        const std::string bytes = randomBytes(n, static_cast<unsigned>(n));
        EXPECT_EQ(hexDumpText(bytes), hexdumpOf(bytes)) << n << " bytes";
    }
}

// The dump's lines as hexDumpText makes them, in order.
std::vector<std::string> dumpLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    const std::string text = hexDumpText(bytes);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

TEST(HexDump, LineByLineTheDumpIsHexDumpTextsWithItsPositions)
{
    for (const std::size_t n : {0u, 1u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 256u, 1000u}) {
        const std::string bytes = randomBytes(n, static_cast<unsigned>(n) + 7);
        const std::vector<std::string> lines = dumpLines(bytes);
        ASSERT_EQ(hex_dump::lineCount(n), lines.size()) << n << " bytes";
        int start = 0; // in the text with CR LF breaks
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(hex_dump::lineText(bytes, i), lines[i]) << n << " bytes, line " << i;
            EXPECT_EQ(hex_dump::lineLength(n, i), static_cast<int>(lines[i].size())) << n << " bytes, line " << i;
            EXPECT_EQ(hex_dump::lineStart(n, i), start) << n << " bytes, line " << i;
            start += static_cast<int>(lines[i].size()) + 2;
        }
        // After the last break: an empty line at the very end.
        EXPECT_EQ(hex_dump::lineStart(n, lines.size()), start) << n << " bytes";
        EXPECT_EQ(hex_dump::textLength(n), start) << n << " bytes";
        EXPECT_EQ(hex_dump::lineLength(n, lines.size()), 0) << n << " bytes";
        EXPECT_EQ(hex_dump::lineText(bytes, lines.size()), "") << n << " bytes";
    }
}

TEST(HexDump, EveryPositionFallsInItsLineAsTheResponseBoxCountsIt)
{
    for (const std::size_t n : {0u, 5u, 16u, 40u, 48u}) {
        const std::vector<std::string> lines = dumpLines(randomBytes(n, 3));
        // Walk the CR LF text: each position's line and column; the CR is the
        // end of its line, and the place before the LF the next line's start.
        std::vector<hex_dump::Spot> expected;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int length = static_cast<int>(lines[i].size());
            for (int column = 0; column <= length; ++column)
                expected.push_back({i, column});
            expected.push_back({i + 1, 0});
        }
        expected.push_back({lines.size(), 0});
        for (int p = -2; p < static_cast<int>(expected.size()) + 3; ++p) {
            const hex_dump::Spot want =
                expected[static_cast<std::size_t>(std::clamp(p, 0, static_cast<int>(expected.size()) - 1))];
            const hex_dump::Spot got = hex_dump::spotAt(p, n);
            EXPECT_EQ(got.line, want.line) << n << " bytes, position " << p;
            EXPECT_EQ(got.column, want.column) << n << " bytes, position " << p;
        }
    }
}

TEST(HexDump, PositionsMapBytesToTheirPairsAndBack)
{
    using namespace hex_dump;
    EXPECT_EQ(hexPosition(0), 10);
    EXPECT_EQ(hexPosition(7), 31);
    EXPECT_EQ(hexPosition(8), 35); // the extra blank after the eighth pair
    EXPECT_EQ(hexPosition(15), 56);
    EXPECT_EQ(hexPosition(16), 80 + 10);
    const std::size_t total = 100;
    for (std::size_t b = 0; b < total; ++b) {
        EXPECT_EQ(byteAt(hexPosition(b), total), b);
        EXPECT_EQ(byteAt(hexPosition(b) + 1, total), b); // the second digit
        const int charColumn = static_cast<int>(b / 16) * kLineStride + 61 + static_cast<int>(b % 16);
        EXPECT_EQ(byteAt(charColumn, total), b);
    }
    EXPECT_EQ(byteAt(0, total), 0u);                  // the offset: the line's first byte
    EXPECT_EQ(byteAt(6 * 80 + 70, total), total - 1); // past the last byte
}

TEST(HexDump, ASelectionCountsTheBytesItTouches)
{
    using namespace hex_dump;
    struct Case {
        int start, length;
        std::size_t first, count;
    } cases[] = {
        {hexPosition(3), 2, 3, 1},                                       // one pair
        {hexPosition(3), 3 * 4 - 1, 3, 4},                               // four pairs
        {hexPosition(14), hexPosition(18) + 2 - hexPosition(14), 14, 5}, // across a line
        {61, 16, 0, 16},                                                 // the characters of the first line
        {hexPosition(5), 0, 0, 0},                                       // nothing selected
    };
    for (const Case& c : cases) {
        const ByteRange r = selectedBytes(c.start, c.length, 64);
        EXPECT_EQ(r.first, c.first) << c.start << "+" << c.length;
        EXPECT_EQ(r.count, c.count) << c.start << "+" << c.length;
    }
}

} // namespace
