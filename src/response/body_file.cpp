#include "response/body_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_io.h"
#include "response/response_messages.h"

namespace {

Error notOpened(int code)
{
    return Error{response_messages::kCouldNotOpen, Error::reasonOf(code)};
}

// The size the file has now; `fallback` when it cannot be told.
std::int64_t sizeNow(int fd, const std::string& path, std::int64_t fallback)
{
    struct stat info {};
    const int r = fd >= 0 ? ::fstat(fd, &info) : ::stat(path.c_str(), &info);
    return r == 0 ? static_cast<std::int64_t>(info.st_size) : fallback;
}

// Cuts the file back to `before` (a short write must not leave part of a
// chunk) and words the failure with what it holds afterwards: should the cut
// fail, the message must not claim less than is there. fd -1: already closed.
Error failed(const std::string& reason, int fd, const std::string& path, std::int64_t before, std::int64_t missing)
{
    int r;
    do
        r = fd >= 0 ? ::ftruncate(fd, before) : ::truncate(path.c_str(), before);
    while (r != 0 && errno == EINTR);
    const std::int64_t held = sizeNow(fd, path, before);
    return Error{response_messages::writeFailed(path, reason, held, missing < 0 ? -1 : before + missing), reason};
}

} // namespace

Result<BodyWritten> writeBodyBytes(const std::string& path, std::string_view bytes, BodyOpen mode, std::int64_t missing)
{
    if (path.find('\0') != std::string::npos)
        return notOpened(ENOENT);
    // Truncate empties the file in the same open that creates it: an open that
    // fails leaves whatever stands at the path as it was.
    const int how = mode == BodyOpen::Truncate ? O_TRUNC : 0;
    // Not blocking while opening: a pipe without a reader must not hang the window.
    int fd;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | how, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return notOpened(errno);
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int code = errno;
        ::close(fd); // nothing was written: there is nothing to lose
        return notOpened(code);
    }
    const std::int64_t before = info.st_size;
    if (const Result<void> written = writeAll(fd, bytes); !written) {
        const Error error = failed(written.error().reason, fd, path, before, missing);
        ::close(fd); // the file is already cut back; the write's failure is the one told
        return error;
    }
    // Some file systems (network ones) report a failed write only at close.
    // write() keeps no buffer of its own, so close is the flush to check.
    if (::close(fd) != 0 && errno != EINTR)
        return failed(Error::reasonOf(errno), -1, path, before, missing);
    return BodyWritten{before, before + static_cast<std::int64_t>(bytes.size())};
}

std::string proposedFileName(const std::string& requestPath)
{
    return nameOf(requestPath);
}
