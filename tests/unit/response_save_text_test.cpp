/*
 * Exercises saveText on real paths: a save that works, names at which no file can be created, and
 * writes that run out of room. A failure comes back in the Result as a message for the step that
 * failed and a reason in the system's words. The message tells the two kinds apart, since a failed
 * creation names the path and a failed write does not.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "file_size_limit.h"
#include "response/save_text.h"
#include "temp_dir.h"

namespace {

TEST(SaveText, WritesTheBytesExactlyAndReplacesOldContent)
{
    TempDir dir;
    const std::string path = dir.file("resp.txt");
    // Longer than the 255 + 4 = 259 bytes saved next, so a save that did not truncate would leave
    // a tail and fail the size check.
    TempDir::write(path, std::string(1000, 'o'));
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    all += "a\r\nb";
    const Result<void> saved = saveText(path, all);
    EXPECT_TRUE(saved.ok()) << saved.error().reason;
    EXPECT_EQ(std::filesystem::file_size(path), all.size());
    EXPECT_EQ(TempDir::read(path), all);
    EXPECT_TRUE(saveText(path, "").ok());
    EXPECT_TRUE(TempDir::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(SaveText, UncreatableFileNamesThePath)
{
    TempDir dir;
    TempDir::write(dir.file("plain"), "x");
    // The first path runs through a plain file, the second through a missing folder, and the third
    // is a folder itself.
    for (const std::string& path : {dir.file("plain/resp.txt"), dir.file("no-such-folder/resp.txt"), dir.path()}) {
        SCOPED_TRACE(path);
        const Result<void> saved = saveText(path, "abc");
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().message, "Cannot create file " + path);
        EXPECT_FALSE(saved.error().reason.empty());
    }
    EXPECT_EQ(saveText(dir.file("no-such-folder/resp.txt"), "abc").error().reason, std::strerror(ENOENT));
    // A zero byte does not cut the name short.
    const std::string zero = dir.file("plain") + std::string(1, '\0') + "x";
    const Result<void> cut = saveText(zero, "abc");
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().message, "Cannot create file " + zero);
    EXPECT_EQ(cut.error().reason, std::strerror(ENOENT));
    // Still the byte written above: a name cut at its zero would have replaced it with abc.
    EXPECT_EQ(TempDir::read(dir.file("plain")), "x");
}

TEST(SaveText, FailedWriteIsAStreamWriteErrorAndTheFileKeepsWhatWasWritten)
{
    TempDir dir;
    const std::string path = dir.file("resp.txt");
    const std::string text(100000, 'x');
    // Declared outside the block so that the result can be checked once the limit is gone.
    Result<void> saved;
    {
        // Nothing is asserted while the limit stands: a report written to a file would fail too.
        const FileSizeLimit limit(4096);
        saved = saveText(path, text);
    }
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message, "Stream write error");
    EXPECT_EQ(saved.error().reason, std::string(std::strerror(EFBIG)));
    EXPECT_EQ(std::filesystem::file_size(path), 4096u);
    EXPECT_EQ(TempDir::read(path), text.substr(0, 4096));

    // On Linux this device opens normally and refuses each write with ENOSPC, so the failure comes
    // after the opening.
    const Result<void> full = saveText("/dev/full", text);
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error().message, "Stream write error");
    EXPECT_EQ(full.error().reason, std::string(std::strerror(ENOSPC)));
}

} // namespace
