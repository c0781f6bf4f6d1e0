#include "response/body_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

BodyWrite failed(int error, std::int64_t size)
{
    BodyWrite w;
    w.status = BodyWrite::Status::Failed;
    w.reason = std::strerror(error);
    w.fileSize = size;
    return w;
}

// Cuts the file back to `size`: a short write must not leave part of a chunk.
void cutBack(int fd, const std::string& name, std::int64_t size)
{
    if (fd >= 0) {
        while (::ftruncate(fd, size) != 0 && errno == EINTR) {
        }
        return;
    }
    while (::truncate(name.c_str(), size) != 0 && errno == EINTR) {
    }
}

} // namespace

BodyWrite appendToFile(const std::string& name, const char* bytes, std::int32_t count)
{
    int fd;
    do
        fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        BodyWrite w;
        w.status = BodyWrite::Status::NotOpened;
        w.reason = std::strerror(errno);
        return w;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        BodyWrite w;
        w.status = BodyWrite::Status::NotOpened;
        w.reason = std::strerror(error);
        return w;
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
            cutBack(fd, name, before);
            ::close(fd);
            return failed(error, before);
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close.
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        cutBack(-1, name, before);
        return failed(error, before);
    }
    BodyWrite w;
    w.fileSize = before + static_cast<std::int64_t>(total);
    return w;
}

std::string proposedFileName(const std::string& requestPath)
{
    return nameOf(requestPath);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void deleteFile(const std::string& name)
{
    ::unlink(name.c_str());
}
