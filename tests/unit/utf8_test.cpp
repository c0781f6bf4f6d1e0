/*
 * Checks the helpers that decide how received bytes become text: which byte strings count as
 * UTF-8, how Latin-1 is converted, and where a shown chunk is cut. Two tests run tables through
 * one loop, and SCOPED_TRACE adds the failing entry's bytes to the message. Strings holding a zero
 * byte are built with an explicit length, since a plain literal would end there.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/utf8.h"
#include "response/shown_chunk.h"

namespace {

TEST(Utf8, WellFormedOrNot)
{
    struct Case {
        std::string bytes;
        bool utf8;
        // True only for valid UTF-8 that holds a sequence of two bytes or more, so plain ASCII
        // gives false.
        bool multiByte;
    };
    const Case cases[] = {
        {"", true, false},
        {"plain ascii\r\n", true, false},
        {"\xc3\xa9", true, true},                 // é
        {"\xd0\x9f\xd1\x80", true, true},         // Пр
        {"\xe6\x95\xb0\xe6\x8d\xae", true, true}, // 数据
        {"\xf0\x9f\x98\x80", true, true},         // beyond the basic plane
        {"\xe9", false, false},                   // Latin-1 é
        {"a\xff", false, false},
        {"\xc3", false, false},             // cut short
        {"\xc0\xaf", false, false},         // overlong
        {"\xe0\x80\xaf", false, false},     // overlong
        {"\xed\xa0\x80", false, false},     // surrogate
        {"\xf4\x90\x80\x80", false, false}, // beyond U+10FFFF
        {"\x80", false, false},             // a lone continuation byte
        {std::string("a\0b", 3), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(isUtf8(c.bytes), c.utf8);
        EXPECT_EQ(isMultiByteUtf8(c.bytes), c.multiByte);
    }
}

TEST(Utf8, Latin1BytesBecomeTheirCharacters)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string out = latin1ToUtf8(all);
    EXPECT_TRUE(isUtf8(out));
    // 128 ASCII bytes stay single and the other 128 take two each: 384 in all.
    EXPECT_EQ(out.size(), 128u + 2u * 128u);
    EXPECT_EQ(out.substr(0, 128), all.substr(0, 128));
    EXPECT_EQ(latin1ToUtf8("\xe9\xff"), "\xc3\xa9\xc3\xbf");
    // Valid UTF-8 is kept as it is; other bytes are converted as Latin-1.
    EXPECT_EQ(storedNameToUtf8("\xc3\xa9"), "\xc3\xa9");
    EXPECT_EQ(storedNameToUtf8("\xe9"), "\xc3\xa9");
}

TEST(ShownChunk, TextUpToTheFirstZeroByteThenTheMarkOnALineOfItsOwn)
{
    // The literal is split because B is a hex digit and would become part of the \xab escape.
    const std::string mark = "\xab"
                             "BINARY DATA"
                             "\xbb\r\n";
    struct Case {
        std::string chunk;
        std::string shown;
    };
    // Text cut inside a line gets \r\n before the mark; text that is empty or ends in \r or \n is
    // followed by the mark at once.
    const Case cases[] = {
        {"", ""},
        {"HTTP/1.1 200 OK\r\n\r\nbody", "HTTP/1.1 200 OK\r\n\r\nbody"},
        {"\xff\xa0\r", "\xff\xa0\r"},
        {std::string("head\r\n\r\n\0rest", 13), "head\r\n\r\n" + mark},
        {std::string("ends inside a line\0", 19), "ends inside a line\r\n" + mark},
        {std::string("cr\r\0", 4), "cr\r" + mark},
        {std::string("\0\0", 2), mark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(shownChunkText(c.chunk), c.shown);
    }
}

} // namespace
