#include "response/body_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_io.h"

namespace {

BodyWrite notOpened(int error)
{
    BodyWrite w;
    w.status = BodyWrite::Status::NotOpened;
    w.reason = std::strerror(error);
    return w;
}

// The size the file has now; `fallback` when it cannot be told.
std::int64_t sizeNow(int fd, const std::string& name, std::int64_t fallback)
{
    struct stat info {};
    const int r = fd >= 0 ? ::fstat(fd, &info) : ::stat(name.c_str(), &info);
    return r == 0 ? static_cast<std::int64_t>(info.st_size) : fallback;
}

// Cuts the file back to `before` (a short write must not leave part of a
// chunk) and reports what it holds afterwards: should the cut fail, the
// message must not claim less than is there.
BodyWrite failed(int error, int fd, const std::string& name, std::int64_t before)
{
    int r;
    do
        r = fd >= 0 ? ::ftruncate(fd, before) : ::truncate(name.c_str(), before);
    while (r != 0 && errno == EINTR);
    BodyWrite w;
    w.status = BodyWrite::Status::Failed;
    w.reason = std::strerror(error);
    w.sizeBefore = before;
    w.fileSize = sizeNow(fd, name, before);
    return w;
}

} // namespace

BodyWrite appendToFile(const std::string& name, const char* bytes, std::int32_t count)
{
    if (name.find('\0') != std::string::npos)
        return notOpened(ENOENT);
    // Not blocking while opening: a pipe without a reader must not hang the window.
    int fd;
    do
        fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return notOpened(errno);
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return notOpened(error);
    }
    const std::int64_t before = info.st_size;
    std::size_t done = 0;
    const std::size_t total = count > 0 ? static_cast<std::size_t>(count) : 0;
    while (done < total) {
        const ssize_t n = ::write(fd, bytes + done, total - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            BodyWrite w = failed(error, fd, name, before);
            ::close(fd);
            return w;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems (network ones) report a failed write only at close.
    // write() keeps no buffer of its own, so close is the flush to check.
    if (::close(fd) != 0 && errno != EINTR)
        return failed(errno, -1, name, before);
    BodyWrite w;
    w.sizeBefore = before;
    w.fileSize = before + static_cast<std::int64_t>(total);
    return w;
}

std::string proposedFileName(const std::string& requestPath)
{
    return nameOf(requestPath);
}

void deleteFile(const std::string& name)
{
    ::unlink(name.c_str());
}
