/*
 * Checks fileSize() against real files in a temporary directory. The first test runs two tables
 * through it: names that give a size, and names that give an error whose reason is the system's
 * own text for the errno value. The second grows one file past the 32-bit limits to show that
 * sizes are not cut.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "request/file_size.h"
#include "temp_dir.h"

TEST(FileSize, SizesOfFilesAndNonFiles)
{
    TempDir dir;
    TempDir::write(dir.file("empty"), "");
    TempDir::write(dir.file("ten"), "0123456789");
    TempDir::write(dir.file(".hidden"), "abc");
    TempDir::write(dir.file(" spaced "), "abcd");
    // The byte 0xE9 alone is not valid UTF-8, so the name has to reach the system as plain bytes.
    TempDir::write(dir.file("latin1-\xe9"), "12345");
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    // The size expected for the link is that of its target, 10, and not the length of the path
    // stored in it.
    ASSERT_EQ(::symlink(dir.file("ten").c_str(), dir.file("link").c_str()), 0);

    const struct {
        std::string name;
        std::int64_t size;
    } files[] = {
        {dir.file("empty"), 0},    {dir.file("ten"), 10},        {dir.file(".hidden"), 3},
        {dir.file(" spaced "), 4}, {dir.file("latin1-\xe9"), 5}, {dir.file("link"), 10},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const Result<std::int64_t> size = fileSize(f.name);
        // Stops the test on an error, since the size is read from the result on the next line.
        ASSERT_TRUE(size.ok()) << size.error().reason;
        EXPECT_EQ(*size, f.size);
    }

    const struct {
        std::string name;
        std::string reason;
    } nonFiles[] = {
        {dir.file("folder"), std::strerror(EISDIR)},
        {dir.path(), std::strerror(EISDIR)},
        {dir.file("missing"), std::strerror(ENOENT)},
        {"", std::strerror(ENOENT)},
        // The name is not trimmed: these name no file.
        {dir.file("spaced"), std::strerror(ENOENT)},
        {dir.file("ten "), std::strerror(ENOENT)},
        {" " + dir.file("ten"), std::strerror(ENOENT)},
        // A zero byte does not cut the name short.
        {dir.file("ten") + std::string(1, '\0') + "x", std::strerror(ENOENT)},
        {dir.file("ten/inside"), std::strerror(ENOTDIR)},
    };
    for (const auto& n : nonFiles) {
        SCOPED_TRACE(n.name);
        const Result<std::int64_t> size = fileSize(n.name);
        ASSERT_FALSE(size.ok());
        EXPECT_EQ(size.error().reason, n.reason);
        // Where a name counts as no bytes.
        EXPECT_EQ(size.valueOr(0), 0);
    }
}

TEST(FileSize, TwoGibibytesAndMoreKeepTheirTrueSize)
{
    // A sparse file: no disk space is used for its size.
    TempDir dir;
    const std::string name = dir.file("big");
    const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // The largest signed 32-bit value, one more than it, and 2^32 + 5, which would come out as 5
    // if cut to 32 bits.
    const off_t sizes[] = {2147483647LL, 2147483648LL, 4294967296LL + 5};
    for (const off_t s : sizes) {
        // The descriptor is closed before the skip, because GTEST_SKIP returns from the test at
        // once.
        if (::ftruncate(fd, s) != 0) {
            ::close(fd);
            GTEST_SKIP() << "the file system does not take a file of " << s << " bytes";
        }
        // -1 stands for an error here, as no file can have that size.
        EXPECT_EQ(fileSize(name).valueOr(-1), static_cast<std::int64_t>(s));
    }
    ::close(fd);
}
