// The shared file steps: a path's folder and name, writing every byte, reading a whole file.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_io.h"
#include "file_size_limit.h"
#include "temp_dir.h"
#include "test_data.h"

namespace {

std::string reasonOf(int code)
{
    return std::strerror(code);
}

// Both ends of a pipe, closed on leaving the scope.
struct Pipe {
    int read = -1;
    int write = -1;
    explicit Pipe(int flags = 0)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | flags) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe()
    {
        closeWrite();
        if (read >= 0)
            ::close(read);
    }
    void closeWrite()
    {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

// Everything a pipe holds until its writer is gone.
std::string drain(int fd)
{
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::atomic<int> interrupts{0};

void countInterrupt(int)
{
    interrupts.fetch_add(1);
}

} // namespace

TEST(FileNames, FolderAndNameOfAPath)
{
    const struct {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"", "", ""},
        {"f.bin", "", "f.bin"},                     // no slash: no folder
        {"a\\b.bin", "", "a\\b.bin"},               // a backslash is part of the name
        {"/", "/", ""},                             // the root
        {"/f.bin", "/", "f.bin"},                   // a file in the root
        {"dir/", "dir/", ""},                       // a trailing slash: no name
        {"/tmp/x/", "/tmp/x/", ""},                 // nested, trailing slash
        {"/tmp/x/f.bin", "/tmp/x/", "f.bin"},       // nested
        {"a/b/c", "a/b/", "c"},                     // relative, nested
        {"./f", "./", "f"},                         // the current folder
        {"//f", "//", "f"},                         // up to the last slash
        {"/a b/ c .txt", "/a b/", " c .txt"},       // spaces are kept
        {"/d\xe9/\xff.bin", "/d\xe9/", "\xff.bin"}, // 8-bit names as they are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(folderOf(c.path), c.folder);
        EXPECT_EQ(nameOf(c.path), c.name);
        EXPECT_EQ(folderOf(c.path) + nameOf(c.path), c.path);
    }
}

TEST(WriteAll, EveryByteGoesThroughAPipeInOrder)
{
    Pipe pipe;
    ASSERT_GE(pipe.write, 0);
    // Far more than a pipe holds: the writes only go on as the reader takes bytes.
    const std::string data = noiseBytes(3 << 20, 11);
    std::string received;
    std::thread reader([&] { received = drain(pipe.read); });
    const Result<void> written = writeAll(pipe.write, data);
    pipe.closeWrite();
    reader.join();
    EXPECT_TRUE(written.ok()) << written.error().reason;
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);
}

TEST(WriteAll, NothingToWriteTouchesNoFile)
{
    EXPECT_TRUE(writeAll(-1, "").ok());
    const Result<void> bad = writeAll(-1, "x");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().reason, reasonOf(EBADF));
}

TEST(WriteAll, AFullPipeBufferFailsWithTheSystemsReasonAfterTheBytesThatFitted)
{
    Pipe pipe(O_NONBLOCK);
    ASSERT_GE(pipe.write, 0);
    const int capacity = ::fcntl(pipe.write, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    const std::string data = patternBytes(static_cast<std::size_t>(capacity) * 2 + 100, 7);

    // The first write takes what fits (a short write); the next finds the buffer full.
    const Result<void> written = writeAll(pipe.write, data);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().reason, reasonOf(EAGAIN));
    int queued = 0;
    ASSERT_EQ(::ioctl(pipe.read, FIONREAD, &queued), 0);
    EXPECT_EQ(queued, capacity);

    // Full from the start: nothing more goes in.
    const Result<void> more = writeAll(pipe.write, "x");
    ASSERT_FALSE(more.ok());
    EXPECT_EQ(more.error().reason, reasonOf(EAGAIN));
    pipe.closeWrite();
    const std::string received = drain(pipe.read);
    EXPECT_TRUE(received == data.substr(0, static_cast<std::size_t>(capacity)));
}

TEST(WriteAll, AShortWriteGoesOnWithTheRestUntilTheSystemRefuses)
{
    TempDir dir;
    const std::string path = dir.file("f.bin");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string data = patternBytes(10000, 3);
    Result<void> written;
    {
        // 4096 bytes fit: the first write falls short, the second fails.
        const FileSizeLimit limit(4096);
        written = writeAll(fd, data);
    }
    ASSERT_EQ(::close(fd), 0);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().reason, reasonOf(EFBIG));
    EXPECT_EQ(TempDir::read(path), data.substr(0, 4096));
}

TEST(WriteAll, AFullDeviceGivesNoSpaceLeft)
{
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const Result<void> written = writeAll(fd, "abc");
    ::close(fd);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().reason, reasonOf(ENOSPC));
    EXPECT_EQ(written.error().reason, "No space left on device");
}

// With SIGPIPE's default action, which ends the process: the write reports
// the broken pipe instead, and leaves no signal pending behind.
TEST(WriteAll, APipeWithoutReaderIsABrokenPipe)
{
    Pipe pipe;
    ASSERT_GE(pipe.read, 0);
    ::close(pipe.read);
    pipe.read = -1;
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    const Result<void> written = writeAll(pipe.write, "abc");
    sigset_t pending;
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    std::signal(SIGPIPE, previous);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().reason, reasonOf(EPIPE));
}

TEST(WriteAll, SignalsThatInterruptTheWritesLoseNoByte)
{
    struct sigaction action {};
    action.sa_handler = countInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked write returns early or with EINTR
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    interrupts = 0;

    Pipe pipe;
    ASSERT_GE(pipe.write, 0);
    const int capacity = ::fcntl(pipe.write, F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    const std::string data = noiseBytes(1 << 20, 5);
    const pthread_t writer = ::pthread_self();
    std::string received;
    std::thread reader([&] {
        std::string piece(static_cast<std::size_t>(capacity), '\0');
        for (int round = 0; round < 16; ++round) {
            // The buffer is full: the writer waits in write() for room.
            int queued = 0;
            while (::ioctl(pipe.read, FIONREAD, &queued) == 0 && queued < capacity)
                std::this_thread::yield();
            ::pthread_kill(writer, SIGUSR1);
            const ssize_t n = ::read(pipe.read, piece.data(), piece.size());
            if (n <= 0)
                break;
            received.append(piece, 0, static_cast<std::size_t>(n));
        }
        received += drain(pipe.read);
    });
    const Result<void> written = writeAll(pipe.write, data);
    pipe.closeWrite();
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_TRUE(written.ok()) << written.error().reason;
    // Two signals may fall together before the writer takes the first.
    EXPECT_GT(interrupts.load(), 0);
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);
}

TEST(ReadWholeFile, GivesEveryByteOfAFile)
{
    TempDir dir;
    // More than one read's worth, every byte value, zero bytes and line ends included.
    const std::string bytes = std::string("a\0\r\n\r", 5) + patternBytes(300000, 13);
    TempDir::write(dir.file("data.bin"), bytes);
    TempDir::write(dir.file("empty"), "");
    ASSERT_EQ(::symlink(dir.file("data.bin").c_str(), dir.file("link").c_str()), 0);

    const Result<std::string> read = readWholeFile(dir.file("data.bin"));
    ASSERT_TRUE(read.ok()) << read.error().reason;
    EXPECT_TRUE(*read == bytes);
    const Result<std::string> empty = readWholeFile(dir.file("empty"));
    ASSERT_TRUE(empty.ok()) << empty.error().reason;
    EXPECT_EQ(*empty, "");
    const Result<std::string> linked = readWholeFile(dir.file("link"));
    ASSERT_TRUE(linked.ok()) << linked.error().reason;
    EXPECT_TRUE(*linked == bytes);
}

TEST(ReadWholeFile, WhatIsNoFileIsAnErrorWithTheSystemsReason)
{
    TempDir dir;
    TempDir::write(dir.file("plain"), "x");
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0); // no writer: a blocking open would wait for ever
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir.file("missing"), reasonOf(ENOENT)},
        {"", reasonOf(ENOENT)},
        {dir.file("folder"), reasonOf(EISDIR)},
        {dir.path(), reasonOf(EISDIR)},
        {dir.file("plain/inside"), reasonOf(ENOTDIR)},
        // The name is not cut at the zero byte: "plain" itself is not read.
        {dir.file("plain") + std::string(1, '\0') + "x", reasonOf(ENOENT)},
        {dir.file("fifo"), "Not a regular file"},
        {"/dev/null", "Not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Result<std::string> read = readWholeFile(c.path);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().reason, c.reason);
        EXPECT_FALSE(read.error().message.empty());
    }
}

TEST(ReadWholeFile, AFileThatCannotBeOpenedGivesTheSystemsReason)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not stop root";
    TempDir dir;
    const std::string path = dir.file("locked");
    TempDir::write(path, "secret");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    const Result<std::string> read = readWholeFile(path);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().reason, reasonOf(EACCES));
}
