#include <gtest/gtest.h>

#include <random>
#include <string>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "file_size_limit.h"
#include "response/append_plan.h"
#include "response/body_file.h"
#include "temp_dir.h"

namespace {

TEST(ToNewPlan, ReceivedRemainingAndWhatIsWritten)
{
    struct Case {
        std::int32_t rcvLength, bodyStart, contentLength;
        std::int32_t received, remaining, write, surplus;
        bool complete;
    };
    const Case cases[] = {
        {105, 100, 5, 5, 0, 5, 0, true},      // exactly the body
        {108, 100, 5, 8, -3, 5, 3, true},     // 3 bytes after the body
        {100, 100, 100, 0, 100, 0, 0, false}, // body not begun
        {100, 100, 0, 0, 0, 0, 0, true},      // empty body
        {99999, 120, 2147483647, 99879, 2147483647 - 99879, 99879, 0, false},
        {99999, 120, 0, 99879, -99879, 0, 99879, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rcvLength << " " << c.bodyStart << " " << c.contentLength);
        const ToNewPlan p = planToNew(c.rcvLength, c.bodyStart, c.contentLength);
        EXPECT_EQ(p.received, c.received);
        EXPECT_EQ(p.remaining, c.remaining);
        EXPECT_EQ(p.write, c.write);
        EXPECT_EQ(p.surplus, c.surplus);
        EXPECT_EQ(p.complete(), c.complete);
    }
}

TEST(AppendPlan, MissingBytesAgainstTheChunk)
{
    struct Case {
        std::int32_t bytesToAppend, rcvLength;
        std::int32_t d, write, surplus;
        bool complete;
    };
    const Case cases[] = {
        {1000, 400, 600, 400, 0, false},  // the whole chunk, more to come
        {400, 400, 0, 400, 0, true},      // the chunk ends with the body
        {300, 400, -100, 300, 100, true}, // only the missing bytes
        {500, 0, 500, 0, 0, false},       // an empty chunk changes nothing
        {0, 0, 0, 0, 0, true},            // "Done." with nothing written
        {0, 50, -50, 0, 50, true},        // X of 0: the whole chunk is surplus
        {2147483647, 99999, 2147483647 - 99999, 99999, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytesToAppend << " " << c.rcvLength);
        const AppendPlan p = planAppend(c.bytesToAppend, c.rcvLength);
        EXPECT_EQ(p.d, c.d);
        EXPECT_EQ(p.write, c.write);
        EXPECT_EQ(p.surplus, c.surplus);
        EXPECT_EQ(p.complete(), c.complete);
    }
}

TEST(AppendPlan, ChunksOfAnySizeRebuildTheBodyExactly)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: N\r\n\r\n";
        std::string body(rng() % 5000, '\0');
        for (char& c : body)
            c = static_cast<char>(rng());
        const std::string trailer(rng() % 3 == 0 ? rng() % 40 : 0, 'T'); // bytes after the body
        const std::string stream = head + body + trailer;

        std::size_t at = std::min<std::size_t>(stream.size(), head.size() + rng() % 3000);
        std::string file;
        const ToNewPlan first = planToNew(static_cast<std::int32_t>(at), static_cast<std::int32_t>(head.size()),
                                          static_cast<std::int32_t>(body.size()));
        ASSERT_GE(first.write, 0);
        file.append(stream, head.size(), static_cast<std::size_t>(first.write));
        std::int32_t missing = first.complete() ? 0 : first.remaining;
        bool complete = first.complete();
        while (!complete) {
            const std::size_t size = std::min<std::size_t>(stream.size() - at, 1 + rng() % 1500);
            const AppendPlan p = planAppend(missing, static_cast<std::int32_t>(size));
            ASSERT_GE(p.write, 0);
            ASSERT_LE(static_cast<std::size_t>(p.write), size);
            file.append(stream, at, static_cast<std::size_t>(p.write));
            at += size;
            complete = p.complete();
            missing = p.d;
        }
        ASSERT_EQ(file, body) << "round " << round;
    }
}

TEST(AppendToFile, CreatesAppendsAndLeavesAnEmptyWriteAlone)
{
    TempDir dir;
    const std::string path = dir.file("body.bin");

    struct Step {
        const char* bytes;
        std::int32_t count;
        std::int64_t sizeAfter;
    };
    const Step steps[] = {{"", 0, 0}, {"ab\0c", 4, 4}, {"\r\nxyz", 3, 7}, {"zz", 0, 7}, {"zz", -5, 7}};
    for (const Step& step : steps) {
        const BodyWrite w = appendToFile(path, step.bytes, step.count);
        EXPECT_TRUE(w.ok()) << w.reason;
        EXPECT_EQ(w.fileSize, step.sizeAfter);
        EXPECT_TRUE(TempDir::exists(path));
    }
    EXPECT_EQ(TempDir::read(path), std::string("ab\0c\r\nx", 7));
}

TEST(AppendToFile, UnopenableFileIsReportedAndNothingChanges)
{
    TempDir dir;
    TempDir::write(dir.file("plain"), "x");
    // A path below a regular file cannot be opened, not even by root.
    for (const std::string& path : {dir.file("plain/body.bin"), dir.file("no-such-folder/body.bin"), dir.path()}) {
        SCOPED_TRACE(path);
        const BodyWrite w = appendToFile(path, "abc", 3);
        EXPECT_EQ(w.status, BodyWrite::Status::NotOpened);
        EXPECT_FALSE(w.reason.empty());
    }
    EXPECT_EQ(TempDir::read(dir.file("plain")), "x");
}

TEST(AppendToFile, AShortWriteIsUndoneAndReported)
{
    TempDir dir;
    const std::string path = dir.file("body.bin");
    ASSERT_TRUE(appendToFile(path, "0123456789", 10).ok());
    {
        // Room for 6 more bytes: the first write fits, the second falls short.
        const FileSizeLimit limit(16);
        EXPECT_TRUE(appendToFile(path, "abc", 3).ok());
        const BodyWrite w = appendToFile(path, "defghij", 7);
        EXPECT_EQ(w.status, BodyWrite::Status::Failed);
        EXPECT_EQ(w.fileSize, 13);
        EXPECT_EQ(w.reason, std::string(std::strerror(EFBIG)));
    }
    EXPECT_EQ(TempDir::read(path), "0123456789abc");
    // Once there is room again the same bytes go in whole.
    const BodyWrite again = appendToFile(path, "defghij", 7);
    EXPECT_TRUE(again.ok());
    EXPECT_EQ(TempDir::read(path), "0123456789abcdefghij");
}

TEST(AppendToFile, AFullDeviceIsReported)
{
    const BodyWrite w = appendToFile("/dev/full", "abc", 3);
    EXPECT_EQ(w.status, BodyWrite::Status::Failed);
    EXPECT_EQ(w.reason, std::string(std::strerror(ENOSPC)));
}

TEST(BodyFileNames, ProposedName)
{
    EXPECT_EQ(proposedFileName("/dir/sub/data.bin"), "data.bin");
    EXPECT_EQ(proposedFileName("/"), "");
    EXPECT_EQ(proposedFileName("/dir/"), "");
    EXPECT_EQ(proposedFileName("data.bin"), "data.bin");
    EXPECT_EQ(proposedFileName("/a\\b?c=1"), "a\\b?c=1");
    EXPECT_EQ(proposedFileName(""), "");
}

TEST(BodyFileNames, DeleteRemovesFilesButNeverFolders)
{
    TempDir dir;
    TempDir::write(dir.file("old"), "old");
    deleteFile(dir.file("old"));
    EXPECT_FALSE(TempDir::exists(dir.file("old")));
    deleteFile(dir.file("missing")); // no error
    const std::string folder = dir.file("sub");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    deleteFile(folder);
    EXPECT_TRUE(TempDir::exists(folder));
}

} // namespace
