// HTTP/2's numbers by name, and the frame log's bookkeeping.
#include <gtest/gtest.h>

#include <string>

#include "protocol/frame_log.h"
#include "protocol/h2_codes.h"

// The table's index is the code itself, so the order of the strings matters: names[8] must be
// CANCEL. The loop covers 0x0 to 0xd, and the checks after it cover codes without a name.
TEST(H2CodesTest, ErrorCodeNames)
{
    const char* names[] = {"NO_ERROR",
                           "PROTOCOL_ERROR",
                           "INTERNAL_ERROR",
                           "FLOW_CONTROL_ERROR",
                           "SETTINGS_TIMEOUT",
                           "STREAM_CLOSED",
                           "FRAME_SIZE_ERROR",
                           "REFUSED_STREAM",
                           "CANCEL",
                           "COMPRESSION_ERROR",
                           "CONNECT_ERROR",
                           "ENHANCE_YOUR_CALM",
                           "INADEQUATE_SECURITY",
                           "HTTP_1_1_REQUIRED"};
    for (std::uint32_t code = 0; code < std::size(names); ++code)
        EXPECT_EQ(h2ErrorCodeName(code), names[code]) << code;
    // 0xe is the first code past the table. An unnamed code comes back as hex, padded to two
    // digits but never cut, up to the full 32 bits.
    EXPECT_EQ(h2ErrorCodeName(0xe), "0x0e");
    EXPECT_EQ(h2ErrorCodeName(0xff), "0xff");
    EXPECT_EQ(h2ErrorCodeName(0x1234), "0x1234");
    EXPECT_EQ(h2ErrorCodeName(0xffffffff), "0xffffffff");
}

TEST(H2CodesTest, FrameTypeNames)
{
    const char* names[] = {"DATA",         "HEADERS", "PRIORITY", "RST_STREAM",    "SETTINGS",
                           "PUSH_PROMISE", "PING",    "GOAWAY",   "WINDOW_UPDATE", "CONTINUATION"};
    for (std::uint8_t type = 0; type < std::size(names); ++type)
        EXPECT_EQ(h2FrameTypeName(type), names[type]);
    // Named types don't end with the table: 0xa, 0xc and 0x10 have names while 0xb between them
    // falls back to hex, so a plain range check would not do.
    EXPECT_EQ(h2FrameTypeName(0xa), "ALTSVC");
    EXPECT_EQ(h2FrameTypeName(0xb), "0x0b");
    EXPECT_EQ(h2FrameTypeName(0xc), "ORIGIN");
    EXPECT_EQ(h2FrameTypeName(0x10), "PRIORITY_UPDATE");
    EXPECT_EQ(h2FrameTypeName(0xfa), "0xfa");
}

// The same bit reads differently by frame type: 0x01 is END_STREAM on type 0x0, ACK on 0x4 and
// 0x6, and nameless on 0x3. Bits without a name are gathered into one hex rest at the end: 0xff on
// type 0x1 less 0x01, 0x04, 0x08 and 0x20 leaves 0xd2. No flags at all gives "-".
TEST(H2CodesTest, FlagsByTypeAndName)
{
    const struct {
        std::uint8_t type, flags;
        const char* text;
    } cases[] = {
        {0x0, 0x00, "-"},
        {0x0, 0x01, "END_STREAM"},
        {0x0, 0x09, "END_STREAM|PADDED"},
        {0x0, 0x04, "0x04"}, // END_HEADERS means nothing on DATA
        {0x1, 0x25, "END_STREAM|END_HEADERS|PRIORITY"},
        {0x1, 0xff, "END_STREAM|END_HEADERS|PADDED|PRIORITY|0xd2"},
        {0x4, 0x01, "ACK"},
        {0x6, 0x01, "ACK"},
        {0x5, 0x0c, "END_HEADERS|PADDED"},
        {0x9, 0x04, "END_HEADERS"},
        {0x3, 0x01, "0x01"},
        {0x7, 0x00, "-"},
        {0xfa, 0x03, "0x03"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(h2FlagsText(c.type, c.flags), c.text) << int(c.type) << " " << int(c.flags);
}

TEST(H2CodesTest, SettingNames)
{
    EXPECT_EQ(h2SettingName(1), "HEADER_TABLE_SIZE");
    EXPECT_EQ(h2SettingName(2), "ENABLE_PUSH");
    EXPECT_EQ(h2SettingName(3), "MAX_CONCURRENT_STREAMS");
    EXPECT_EQ(h2SettingName(4), "INITIAL_WINDOW_SIZE");
    EXPECT_EQ(h2SettingName(5), "MAX_FRAME_SIZE");
    EXPECT_EQ(h2SettingName(6), "MAX_HEADER_LIST_SIZE");
    // 7 is a gap between two named settings, and 0 lies below the first; both give hex. 0xabc
    // shows that padding stops at two digits and does not round up to four.
    EXPECT_EQ(h2SettingName(7), "0x07");
    EXPECT_EQ(h2SettingName(8), "ENABLE_CONNECT_PROTOCOL");
    EXPECT_EQ(h2SettingName(0), "0x00");
    EXPECT_EQ(h2SettingName(0xabc), "0xabc");
}

TEST(FrameLogTest, EntriesFromAnIndex)
{
    FrameLog log;
    EXPECT_EQ(log.size(), 0u);
    EXPECT_TRUE(log.entries().empty());
    log.append("one");
    // An entry may span lines and still counts as one, so the size below is 3 although text()
    // gives four lines.
    log.append("two\n    field: x");
    log.append("three");
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"one", "two\n    field: x", "three"}));
    EXPECT_EQ(log.entries(2), std::vector<std::string>{"three"});
    // A start at the size or far past it gives an empty list, not an error.
    EXPECT_TRUE(log.entries(3).empty());
    EXPECT_TRUE(log.entries(99).empty());
    EXPECT_EQ(log.text(), "one\ntwo\n    field: x\nthree\n");
}

// The notice takes the last slot itself: kMaxEntries - 1 real entries are kept, then the notice,
// and the 50 appends beyond the limit neither grow the log nor repeat it.
TEST(FrameLogTest, FullLogSaysSoOnceAndTakesNoMore)
{
    FrameLog log;
    for (std::size_t i = 0; i < FrameLog::kMaxEntries + 50; ++i)
        log.append("entry " + std::to_string(i));
    EXPECT_EQ(log.size(), FrameLog::kMaxEntries);
    const std::vector<std::string> last = log.entries(FrameLog::kMaxEntries - 2);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0], "entry " + std::to_string(FrameLog::kMaxEntries - 2));
    EXPECT_EQ(last[1], "(the log is full: later frames are not logged)");
}
