#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/platform_error.h"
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
    saveText(path, all);
    EXPECT_EQ(TempDir::read(path), all);
    saveText(path, "");
    EXPECT_TRUE(TempDir::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(SaveText, UncreatableFileNamesThePath)
{
    TempDir dir;
    TempDir::write(dir.file("plain"), "x");
    const std::string path = dir.file("plain/resp.txt");
    try {
        saveText(path, "abc");
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
    }
}

TEST(SaveText, FailedWriteIsAStreamWriteError)
{
    if (!TempDir::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    try {
        saveText("/dev/full", std::string(100000, 'x'));
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()), "Stream write error");
    }
}

} // namespace
