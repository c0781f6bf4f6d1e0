// The bytes of one send: text then file, the 40960-byte limit tested first,
// and never a byte that was not read from the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "temp_dir.h"
#include "test_data.h"
#include "transfer/send_buffer.h"

namespace {

std::string sent(const SendBuffer& b)
{
    return std::string(b.bytes.data(), b.total);
}

std::string binary(std::size_t n)
{
    return patternBytes(n);
}

} // namespace

TEST(SendBuffer, SizesAroundTheLimit)
{
    TempDir dir;
    const struct {
        std::size_t text;
        std::size_t file; // 0: no file
        SendBuffer::Outcome expected;
    } cases[] = {
        {0, 0, SendBuffer::Outcome::Ready},          {40960, 0, SendBuffer::Outcome::Ready},
        {40961, 0, SendBuffer::Outcome::TooLarge},   {40000, 960, SendBuffer::Outcome::Ready},
        {40000, 961, SendBuffer::Outcome::TooLarge}, {0, 40960, SendBuffer::Outcome::Ready},
        {0, 40961, SendBuffer::Outcome::TooLarge},   {1, 40960, SendBuffer::Outcome::TooLarge},
    };
    for (const auto& c : cases) {
        const std::string text(c.text, 'T');
        const std::string file = binary(c.file);
        const std::string name = dir.file("content.bin");
        TempDir::write(name, file);
        SendBuffer b;
        EXPECT_EQ(b.assemble(text, c.file != 0, name, static_cast<std::int64_t>(c.file)), c.expected)
            << c.text << " + " << c.file;
        if (c.expected == SendBuffer::Outcome::Ready)
            EXPECT_EQ(sent(b), text + file);
        else
            EXPECT_EQ(b.total, 0u);
    }
}

TEST(SendBuffer, HugeFileSizesAreRefusedBeforeTheFileIsOpened)
{
    // No file of that name exists: a refusal other than TooLarge would mean it was opened.
    TempDir dir;
    const std::string missing = dir.file("absent");
    for (const std::int64_t size : {std::int64_t{2147483648}, std::int64_t{4294967296} + 5, std::int64_t{4294967295},
                                    INT64_MAX, std::int64_t{40961}}) {
        SendBuffer b;
        EXPECT_EQ(b.assemble("GET / HTTP/1.0\r\n\r\n", true, missing, size), SendBuffer::Outcome::TooLarge) << size;
    }
}

TEST(SendBuffer, FileBytesFollowTheTextExactly)
{
    TempDir dir;
    const std::string file = std::string("\r\n\0\n\r", 5) + binary(300);
    TempDir::write(dir.file("f"), file);
    SendBuffer b;
    const std::string text = "POST / HTTP/1.0\r\nContent-Length: 305\r\n\r\n";
    ASSERT_EQ(b.assemble(text, true, dir.file("f"), 305), SendBuffer::Outcome::Ready);
    EXPECT_EQ(sent(b), text + file);
}

TEST(SendBuffer, WithoutTheFileOnlyTheTextGoesAndTheFileIsNotTouched)
{
    TempDir dir;
    SendBuffer b;
    ASSERT_EQ(b.assemble("abc", false, dir.file("absent"), 0), SendBuffer::Outcome::Ready);
    EXPECT_EQ(sent(b), "abc");
}

TEST(SendBuffer, FileThatCannotBeOpened)
{
    TempDir dir;
    SendBuffer b;
    EXPECT_EQ(b.assemble("abc", true, dir.file("absent"), 10), SendBuffer::Outcome::FileNotOpened);
    EXPECT_EQ(b.total, 0u);
}

TEST(SendBuffer, FileThatShrankSinceItsSizeWasTakenSendsNothing)
{
    TempDir dir;
    TempDir::write(dir.file("f"), "0123456789");
    SendBuffer b;
    EXPECT_EQ(b.assemble("abc", true, dir.file("f"), 20), SendBuffer::Outcome::FileShort);
    EXPECT_EQ(b.total, 0u);
}

TEST(SendBuffer, FileThatGrewSinceItsSizeWasTakenSendsTheMeasuredBytes)
{
    TempDir dir;
    TempDir::write(dir.file("f"), "0123456789");
    SendBuffer b;
    ASSERT_EQ(b.assemble("abc", true, dir.file("f"), 4), SendBuffer::Outcome::Ready);
    EXPECT_EQ(sent(b), "abc0123");
}
