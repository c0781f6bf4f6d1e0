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
    TempDir::write(path, std::string(1000, 'o'));
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    all += "a\r\nb";
    const SaveTextOutcome saved = saveText(path, all);
    EXPECT_TRUE(saved.ok()) << saved.reason;
    EXPECT_EQ(saved.written, static_cast<std::int64_t>(all.size()));
    EXPECT_EQ(TempDir::read(path), all);
    EXPECT_TRUE(saveText(path, "").ok());
    EXPECT_TRUE(TempDir::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(SaveText, UncreatableFileNamesThePath)
{
    TempDir dir;
    TempDir::write(dir.file("plain"), "x");
    for (const std::string& path : {dir.file("plain/resp.txt"), dir.file("no-such-folder/resp.txt"), dir.path()}) {
        SCOPED_TRACE(path);
        const SaveTextOutcome saved = saveText(path, "abc");
        EXPECT_EQ(saved.status, SaveTextOutcome::Status::NotCreated);
        EXPECT_EQ(saved.error, "Cannot create file " + path);
        EXPECT_FALSE(saved.reason.empty());
    }
    EXPECT_EQ(TempDir::read(dir.file("plain")), "x");
}

TEST(SaveText, FailedWriteIsAStreamWriteErrorAndTellsWhatTheFileHolds)
{
    TempDir dir;
    const std::string path = dir.file("resp.txt");
    const std::string text(100000, 'x');
    {
        const FileSizeLimit limit(4096);
        const SaveTextOutcome saved = saveText(path, text);
        EXPECT_EQ(saved.status, SaveTextOutcome::Status::WriteFailed);
        EXPECT_EQ(saved.error, "Stream write error");
        EXPECT_EQ(saved.reason, std::string(std::strerror(EFBIG)));
        EXPECT_EQ(saved.written, 4096);
    }
    EXPECT_EQ(TempDir::read(path), text.substr(0, 4096));

    const SaveTextOutcome full = saveText("/dev/full", text);
    EXPECT_EQ(full.status, SaveTextOutcome::Status::WriteFailed);
    EXPECT_EQ(full.reason, std::string(std::strerror(ENOSPC)));
}

} // namespace
