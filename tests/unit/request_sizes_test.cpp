#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "request/sizes.h"

TEST(SizeCaption, FollowsUseAndFile)
{
    struct Case {
        std::int64_t text, file;
        bool use, useFile;
        const char* expected;
    };
    const Case cases[] = {
        {130, 0, false, false, "Size: 130B"},
        {130, 120, true, false, "Size: 130B"},
        {130, 120, false, true, "Size: 130B"},
        {130, 120, true, true, "Size: 250B (File: 120B)"},
        {130, 0, true, true, "Size: 130B (File: 0B)"},
        {0, 0, false, false, "Size: 0B"},
        // 64-bit sizes: a file of 2 GiB or more shows its true size, nothing wraps.
        {49, 2147483648LL, true, true, "Size: 2147483697B (File: 2147483648B)"},
        {10, 5000000000LL, true, true, "Size: 5000000010B (File: 5000000000B)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(sizeCaption(c.text, c.file, c.use, c.useFile), c.expected);
    }
}

TEST(ContentLengthSetting, FromFileOrTypedText)
{
    struct Case {
        bool useFile;
        std::int64_t file, typed;
        std::int64_t length;
        int include;
        bool use;
    };
    const Case cases[] = {
        {false, 99, 4, 4, 1, true},   // typed a CR LF b
        {false, 99, 0, 0, 0, false},  // empty box: excluded, use unticked
        {true, 120, 4, 120, 1, true}, // the file's size
        {true, 0, 4, 0, 0, false},    // missing or empty file
        {true, 3000000000LL, 0, 3000000000LL, 1, true},
    };
    for (const Case& c : cases) {
        const ContentLengthSetting s = contentLengthSetting(c.useFile, c.file, c.typed);
        EXPECT_EQ(s.length, c.length);
        EXPECT_EQ(s.include, c.include);
        EXPECT_EQ(s.use, c.use);
    }
}
