// The bytes of one send: text then file, the 40960-byte limit tested first,
// and never a byte that was not read from the file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "temp_dir.h"
#include "test_data.h"
#include "transfer/send_buffer.h"
#include "transfer/transfer_messages.h"

namespace {

std::string binary(std::size_t n)
{
    return patternBytes(n);
}

} // namespace

TEST(AssembleRequest, SizesAroundTheLimit)
{
    TempDir dir;
    // The limit counts text and file together: 40000 + 960 = 40960 still passes and 40000 + 961 is
    // refused. The {1, 40960} row fails although neither part is too large alone.
    const struct {
        std::size_t text;
        std::size_t file; // 0: no file
        bool ready;
    } cases[] = {
        {0, 0, true},        {40960, 0, true}, {40961, 0, false}, {40000, 960, true},
        {40000, 961, false}, {0, 40960, true}, {0, 40961, false}, {1, 40960, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " + " << c.file);
        const std::string text(c.text, 'T');
        const std::string file = binary(c.file);
        const std::string name = dir.file("content.bin");
        TempDir::write(name, file);
        // A file length of 0 turns the file flag off, so those rows assemble the text alone even
        // though an empty file exists.
        const Result<std::string> request = assembleRequest(text, c.file != 0, name, static_cast<std::int64_t>(c.file));
        // Must stop here on a mismatch, because the branches below read either the value or the
        // error, whichever this result promised.
        ASSERT_EQ(request.ok(), c.ready);
        if (c.ready)
            EXPECT_TRUE(*request == text + file);
        else
            EXPECT_EQ(request.error().message, transfer_messages::kTooLarge);
    }
}

TEST(AssembleRequest, HugeFileSizesAreRefusedBeforeTheFileIsOpened)
{
    // No file of that name exists: a refusal other than kTooLarge would mean it was opened.
    TempDir dir;
    const std::string missing = dir.file("absent");
    // Sizes that go wrong when narrowed or added to: in 32 bits 4294967296 + 5 becomes 5, and
    // 4294967295 becomes -1. INT64_MAX plus the 18 text bytes overflows 64 bits. A negative size
    // has to be refused as well.
    for (const std::int64_t size : {std::int64_t{2147483648}, std::int64_t{4294967296} + 5, std::int64_t{4294967295},
                                    INT64_MAX, std::int64_t{40961}, std::int64_t{-1}}) {
        SCOPED_TRACE(size);
        const Result<std::string> request = assembleRequest("GET / HTTP/1.0\r\n\r\n", true, missing, size);
        ASSERT_FALSE(request.ok());
        EXPECT_EQ(request.error().message, transfer_messages::kTooLarge);
    }
}

TEST(AssembleRequest, FileBytesFollowTheTextExactly)
{
    TempDir dir;
    // The explicit length 5 keeps the zero byte, where a plain literal would end after the first
    // two bytes. 5 + 300 gives the 305 used as the size and in the header.
    const std::string file = std::string("\r\n\0\n\r", 5) + binary(300);
    TempDir::write(dir.file("f"), file);
    const std::string text = "POST / HTTP/1.0\r\nContent-Length: 305\r\n\r\n";
    const Result<std::string> request = assembleRequest(text, true, dir.file("f"), 305);
    ASSERT_TRUE(request.ok()) << request.error().message;
    EXPECT_TRUE(*request == text + file);
}

TEST(AssembleRequest, WithoutTheFileOnlyTheTextGoesAndTheFileIsNotTouched)
{
    TempDir dir;
    // The absent file proves the flag decides: opening it would turn this success into an error.
    const Result<std::string> request = assembleRequest("abc", false, dir.file("absent"), 0);
    ASSERT_TRUE(request.ok()) << request.error().message;
    EXPECT_EQ(*request, "abc");
}

TEST(AssembleRequest, FileThatCannotBeOpened)
{
    TempDir dir;
    // 3 + 10 bytes are well within the limit, so the refusal comes from the open.
    const Result<std::string> request = assembleRequest("abc", true, dir.file("absent"), 10);
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error().message, transfer_messages::kContentFileNotOpened);
    EXPECT_EQ(request.error().reason, std::strerror(ENOENT));
}

TEST(AssembleRequest, FileThatShrankSinceItsSizeWasTakenSendsNothing)
{
    TempDir dir;
    TempDir::write(dir.file("f"), "0123456789");
    // Only 10 of the 20 promised bytes exist. The whole request fails, so no text goes out
    // announcing a body that cannot follow.
    const Result<std::string> request = assembleRequest("abc", true, dir.file("f"), 20);
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error().message, transfer_messages::kContentFileShort);
}

TEST(AssembleRequest, FileThatGrewSinceItsSizeWasTakenSendsTheMeasuredBytes)
{
    TempDir dir;
    TempDir::write(dir.file("f"), "0123456789");
    // The size passed in decides, not the file's present length: 4 of 10 bytes are taken, giving 3
    // + 4 = 7.
    const Result<std::string> request = assembleRequest("abc", true, dir.file("f"), 4);
    ASSERT_TRUE(request.ok()) << request.error().message;
    EXPECT_EQ(*request, "abc0123");
}
