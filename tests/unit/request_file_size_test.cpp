#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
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
    TempDir::write(dir.file("latin1-\xe9"), "12345");
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(dir.file("ten").c_str(), dir.file("link").c_str()), 0);

    EXPECT_EQ(fileSize(dir.file("empty")), 0);
    EXPECT_EQ(fileSize(dir.file("ten")), 10);
    EXPECT_EQ(fileSize(dir.file(".hidden")), 3);
    EXPECT_EQ(fileSize(dir.file(" spaced ")), 4);
    EXPECT_EQ(fileSize(dir.file("latin1-\xe9")), 5);
    EXPECT_EQ(fileSize(dir.file("link")), 10);
    EXPECT_EQ(fileSize(dir.file("folder")), 0);
    EXPECT_EQ(fileSize(dir.path()), 0);
    EXPECT_EQ(fileSize(dir.file("missing")), 0);
    EXPECT_EQ(fileSize(""), 0);
    // The name is not trimmed: these name no file.
    EXPECT_EQ(fileSize(dir.file("spaced")), 0);
    EXPECT_EQ(fileSize(dir.file("ten ")), 0);
    EXPECT_EQ(fileSize(" " + dir.file("ten")), 0);
    // A zero byte does not cut the name short.
    EXPECT_EQ(fileSize(dir.file("ten") + std::string(1, '\0') + "x"), 0);
}

TEST(FileSize, TwoGibibytesAndMoreKeepTheirTrueSize)
{
    // A sparse file: no disk space is used for its size.
    TempDir dir;
    const std::string name = dir.file("big");
    const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    const off_t sizes[] = {2147483647LL, 2147483648LL, 4294967296LL + 5};
    for (const off_t s : sizes) {
        if (::ftruncate(fd, s) != 0) {
            ::close(fd);
            GTEST_SKIP() << "the file system does not take a file of " << s << " bytes";
        }
        EXPECT_EQ(fileSize(name), static_cast<std::int64_t>(s));
    }
    ::close(fd);
}
