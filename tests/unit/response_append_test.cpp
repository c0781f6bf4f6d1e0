/*
 * Checks how a response body that arrives in several receives is divided into bytes to write and
 * surplus, and how those bytes reach a file. planToNew does the arithmetic for the receive that
 * holds the header and planAppend for a later one; the missing count one plan leaves is the input
 * of the next. writeBodyBytes puts bytes into a file in Append or Truncate mode and gives back the
 * sizes, or an error with a message and a reason. Its failures are provoked with real folders,
 * pipes, size limits and a device, and a failed append must leave the file as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "file_size_limit.h"
#include "read_only_folder.h"
#include "response/append_plan.h"
#include "response/body_file.h"
#include "response/response_messages.h"
#include "temp_dir.h"

namespace {

// received is rcvLength - bodyStart, remaining is contentLength - received, and write is the
// smaller of received and contentLength. For {108, 100, 5} that is 8 received, 5 - 8 = -3
// remaining, 5 written and 3 surplus. The body is complete once remaining is zero or less.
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

// d is bytesToAppend - rcvLength, so a positive d is what later chunks must still bring. Zero or
// less means complete, with -d as the surplus: 300 missing and 400 received give d = -100, 300
// written and 100 surplus.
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

// Plays a whole transfer through both plans, with a string in place of the file. The loop ends
// because the stream holds at least the missing bytes: while some are missing, size is at least 1
// and the count shrinks.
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

        // The first receive must reach the end of the header, as planToNew is given a body start
        // within the received bytes. The head has 38 bytes, so at lies between 38 and 3037, or at
        // the stream's end if that comes sooner.
        std::size_t at = std::min<std::size_t>(stream.size(), head.size() + rng() % 3000);
        std::string file;
        const ToNewPlan first = planToNew(static_cast<std::int32_t>(at), static_cast<std::int32_t>(head.size()),
                                          static_cast<std::int32_t>(body.size()));
        ASSERT_GE(first.write, 0);
        file.append(stream, head.size(), static_cast<std::size_t>(first.write));
        // remaining is negative when the first receive ran into the trailer, so it is passed on
        // only while bytes are missing.
        std::int32_t missing = first.complete() ? 0 : first.remaining;
        bool complete = first.complete();
        while (!complete) {
            const std::size_t size = std::min<std::size_t>(stream.size() - at, 1 + rng() % 1500);
            const AppendPlan p = planAppend(missing, static_cast<std::int32_t>(size));
            ASSERT_GE(p.write, 0);
            ASSERT_LE(static_cast<std::size_t>(p.write), size);
            file.append(stream, at, static_cast<std::size_t>(p.write));
            // Moves on by the full size and not by p.write: the difference is surplus, which was
            // received but must not reach the file.
            at += size;
            complete = p.complete();
            missing = p.d;
        }
        ASSERT_EQ(file, body) << "round " << round;
    }
}

// Takes the system's own wording for an errno value, so the expected reasons need no fixed
// strings. The text is copied because a later strerror call may reuse its buffer.
std::string reasonOf(int code)
{
    return std::strerror(code);
}

// Takes the length explicitly because a string_view made from a plain literal stops at the first
// zero byte: "ab\0c" would give 2 bytes instead of 4.
std::string_view view(const char* bytes, std::size_t count)
{
    return std::string_view(bytes, count);
}

// The steps share one file, so the sizeBefore of a step is the sizeAfter of the one before it. An
// empty append still creates the file in the first step and leaves its 7 bytes untouched in the
// last. The final argument is the count of missing bytes, with -1 for unknown.
TEST(WriteBodyBytes, AppendCreatesAppendsAndLeavesAnEmptyWriteAlone)
{
    TempDir dir;
    const std::string path = dir.file("body.bin");

    struct Step {
        std::string_view bytes;
        std::int64_t sizeBefore, sizeAfter;
    };
    const Step steps[] = {{view("", 0), 0, 0}, {view("ab\0c", 4), 0, 4}, {view("\r\nx", 3), 4, 7}, {view("", 0), 7, 7}};
    for (const Step& step : steps) {
        const Result<BodyWritten> w = writeBodyBytes(path, step.bytes, BodyOpen::Append, -1);
        ASSERT_TRUE(w.ok()) << w.error().message;
        EXPECT_EQ(w->sizeBefore, step.sizeBefore);
        EXPECT_EQ(w->fileSize, step.sizeAfter);
        EXPECT_TRUE(TempDir::exists(path));
    }
    EXPECT_EQ(TempDir::read(path), std::string("ab\0c\r\nx", 7));
}

// sizeBefore is expected to be 0 although the file held 5000 bytes, because it is counted after
// the emptying. A missing count of 100 against 5 bytes written makes no difference to a write that
// succeeds.
TEST(WriteBodyBytes, TruncateLeavesExactlyTheNewBytes)
{
    TempDir dir;
    const std::string path = dir.file("body.bin");
    TempDir::write(path, std::string(5000, 'o'));
    const Result<BodyWritten> w = writeBodyBytes(path, view("new\0!", 5), BodyOpen::Truncate, 100);
    ASSERT_TRUE(w.ok()) << w.error().message;
    EXPECT_EQ(w->sizeBefore, 0);
    EXPECT_EQ(w->fileSize, 5);
    EXPECT_EQ(TempDir::read(path), std::string("new\0!", 5));

    // Nothing to write still empties the file, and creates a missing one.
    ASSERT_TRUE(writeBodyBytes(path, "", BodyOpen::Truncate, -1).ok());
    EXPECT_TRUE(TempDir::exists(path));
    EXPECT_EQ(TempDir::read(path), "");
    const std::string fresh = dir.file("fresh.bin");
    const Result<BodyWritten> created = writeBodyBytes(fresh, "", BodyOpen::Truncate, -1);
    ASSERT_TRUE(created.ok()) << created.error().message;
    EXPECT_EQ(created->fileSize, 0);
    EXPECT_TRUE(TempDir::exists(fresh));

    // The next parts append after it.
    ASSERT_TRUE(writeBodyBytes(path, "abc", BodyOpen::Truncate, -1).ok());
    const Result<BodyWritten> next = writeBodyBytes(path, "def", BodyOpen::Append, -1);
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next->sizeBefore, 3);
    EXPECT_EQ(next->fileSize, 6);
    EXPECT_EQ(TempDir::read(path), "abcdef");
}

// Both modes must fail at the opening for a path below a regular file, a path below a folder that
// does not exist, and two folders. The checks at the end show that the attempts created nothing
// and left the neighbouring files alone.
TEST(WriteBodyBytes, AnUnopenableFileIsReportedAndNothingChanges)
{
    TempDir dir;
    TempDir::write(dir.file("plain"), "x");
    const std::string folder = dir.file("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    TempDir::write(dir.file("folder/inside"), "kept");
    // A path below a regular file cannot be opened, not even by root.
    const std::string paths[] = {dir.file("plain/body.bin"), dir.file("no-such-folder/body.bin"), folder, dir.path()};
    for (const BodyOpen mode : {BodyOpen::Append, BodyOpen::Truncate}) {
        for (const std::string& path : paths) {
            SCOPED_TRACE(path);
            const Result<BodyWritten> w = writeBodyBytes(path, "abc", mode, 10);
            ASSERT_FALSE(w.ok());
            EXPECT_EQ(w.error().message, response_messages::kCouldNotOpen);
            EXPECT_FALSE(w.error().reason.empty());
        }
    }
    const Result<BodyWritten> w = writeBodyBytes(folder, "abc", BodyOpen::Truncate, -1);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().reason, reasonOf(EISDIR));
    // A folder is never emptied or removed.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(TempDir::read(dir.file("folder/inside")), "kept");
    EXPECT_EQ(TempDir::read(dir.file("plain")), "x");
    EXPECT_FALSE(TempDir::exists(dir.file("no-such-folder")));
}

// Truncate must not lose the old bytes when the opening fails, so the content is read back after
// the error. Where no folder can refuse the current user, the failure cannot be provoked and the
// test is skipped.
TEST(WriteBodyBytes, TruncateThatCannotOpenLeavesTheExistingFileWhole)
{
    // A file that cannot be opened for writing, even by root: on a read-only file system.
    const ReadOnlyFolder folder("body.bin", "old content");
    if (!folder.usable())
        GTEST_SKIP() << "no read-only folder can stop root here";
    const std::string path = folder.file("body.bin");
    const Result<BodyWritten> w = writeBodyBytes(path, "new", BodyOpen::Truncate, 3);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().message, response_messages::kCouldNotOpen);
    EXPECT_EQ(w.error().reason, folder.reason());
    EXPECT_EQ(TempDir::read(path), "old content");
}

// The system's open reads a name up to its first zero byte, so this name handed on unchecked would
// open body.bin itself. ENOENT and the unchanged "old" show that neither mode does that.
TEST(WriteBodyBytes, ANameWithAZeroByteIsRefusedAndTheShorterNameKept)
{
    TempDir dir;
    TempDir::write(dir.file("body.bin"), "old");
    for (const BodyOpen mode : {BodyOpen::Append, BodyOpen::Truncate}) {
        const Result<BodyWritten> w =
            writeBodyBytes(dir.file("body.bin") + std::string(1, '\0') + "x", "abc", mode, -1);
        ASSERT_FALSE(w.ok());
        EXPECT_EQ(w.error().message, response_messages::kCouldNotOpen);
        EXPECT_EQ(w.error().reason, reasonOf(ENOENT));
    }
    EXPECT_EQ(TempDir::read(dir.file("body.bin")), "old");
}

// A plain open of a pipe for writing waits until a reader appears. ENXIO is what a non-blocking
// open gives when there is none, so expecting it also pins that the call returns at once.
TEST(WriteBodyBytes, APipeWithoutReaderNeitherHangsNorChanges)
{
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const BodyOpen mode : {BodyOpen::Append, BodyOpen::Truncate}) {
        const Result<BodyWritten> w = writeBodyBytes(fifo, "abc", mode, -1);
        ASSERT_FALSE(w.ok());
        EXPECT_EQ(w.error().message, response_messages::kCouldNotOpen);
        EXPECT_EQ(w.error().reason, reasonOf(ENXIO));
    }
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The file holds 10 bytes and may grow to 16. Adding 3 gives 13 and fits; adding 7 more would need
// 20, so that write fails with EFBIG and the file must go back to 13. The third write finds the
// same 13, which its message confirms.
TEST(WriteBodyBytes, AShortWriteIsUndoneAndReported)
{
    TempDir dir;
    const std::string path = dir.file("body.bin");
    ASSERT_TRUE(writeBodyBytes(path, "0123456789", BodyOpen::Append, -1).ok());
    const std::string efbig = reasonOf(EFBIG);
    // Declared outside the block so that the results can be examined after the limit has gone.
    std::optional<Result<BodyWritten>> fits, falls, unknown;
    {
        // Room for 6 more bytes: the first write fits, the others fall short.
        // Nothing is asserted while the limit stands: a report written to a file would fail too.
        const FileSizeLimit limit(16);
        fits = writeBodyBytes(path, "abc", BodyOpen::Append, 7);
        falls = writeBodyBytes(path, "defghij", BodyOpen::Append, 7);
        unknown = writeBodyBytes(path, "defghij", BodyOpen::Append, -1);
    }
    ASSERT_TRUE(fits->ok());
    EXPECT_EQ((*fits)->fileSize, 13);
    ASSERT_FALSE(falls->ok());
    EXPECT_EQ(falls->error().reason, efbig);
    // missing counts from the size before the write: 13 held, 7 missing.
    EXPECT_EQ(falls->error().message, "Could not write to " + path + ": " + efbig + ". The file holds 13 of 20 bytes.");
    EXPECT_EQ(falls->error().message, response_messages::writeFailed(path, efbig, 13, 20));
    ASSERT_FALSE(unknown->ok());
    // With -1 the total is unknown, so the message ends without "of 20".
    EXPECT_EQ(unknown->error().message, "Could not write to " + path + ": " + efbig + ". The file holds 13 bytes.");
    EXPECT_EQ(TempDir::read(path), "0123456789abc");

    // Once there is room again the same bytes go in whole.
    const Result<BodyWritten> again = writeBodyBytes(path, "defghij", BodyOpen::Append, 7);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->sizeBefore, 13);
    EXPECT_EQ(again->fileSize, 20);
    EXPECT_EQ(TempDir::read(path), "0123456789abcdefghij");
}

// The undo goes back to the size after the truncation, which is 0, and not to the old content. Of
// the 8 bytes 4 would fit, but they must not stay, hence 0 of 8 in the message.
TEST(WriteBodyBytes, AShortWriteAfterTruncateLeavesAnEmptyFile)
{
    TempDir dir;
    const std::string path = dir.file("body.bin");
    TempDir::write(path, "old content");
    std::optional<Result<BodyWritten>> w;
    {
        const FileSizeLimit limit(4);
        w = writeBodyBytes(path, "abcdefgh", BodyOpen::Truncate, 8);
    }
    ASSERT_FALSE(w->ok());
    EXPECT_EQ(w->error().message, response_messages::writeFailed(path, reasonOf(EFBIG), 0, 8));
    EXPECT_EQ(TempDir::read(path), "");
}

// On Linux this device can be opened but refuses written bytes with ENOSPC, so the test reaches
// the write error and not the opening error. Its size counts as 0, and 0 + 3 missing gives the 3
// in the message.
TEST(WriteBodyBytes, AFullDeviceIsReported)
{
    const Result<BodyWritten> w = writeBodyBytes("/dev/full", "abc", BodyOpen::Append, 3);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().reason, reasonOf(ENOSPC));
    EXPECT_EQ(w.error().message, "Could not write to /dev/full: No space left on device. The file holds 0 of 3 bytes.");
}

// The name is what follows the last slash, or the whole text when there is none. A path ending in
// a slash gives an empty name, and backslash and question mark are kept as ordinary characters.
TEST(BodyFileNames, ProposedName)
{
    EXPECT_EQ(proposedFileName("/dir/sub/data.bin"), "data.bin");
    EXPECT_EQ(proposedFileName("/"), "");
    EXPECT_EQ(proposedFileName("/dir/"), "");
    EXPECT_EQ(proposedFileName("data.bin"), "data.bin");
    EXPECT_EQ(proposedFileName("/a\\b?c=1"), "a\\b?c=1");
    EXPECT_EQ(proposedFileName(""), "");
}

} // namespace
