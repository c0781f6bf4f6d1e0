#include "response/save_text.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

SaveTextOutcome saveText(const std::string& path, std::string_view text)
{
    SaveTextOutcome out;
    int fd = -1;
    if (path.find('\0') == std::string::npos) {
        do
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
    } else {
        errno = ENOENT;
    }
    if (fd < 0) {
        out.status = SaveTextOutcome::Status::NotCreated;
        out.reason = std::strerror(errno);
        out.error = "Cannot create file " + path;
        return out;
    }
    int error = 0;
    while (out.written < static_cast<std::int64_t>(text.size())) {
        const std::string_view rest = text.substr(static_cast<std::size_t>(out.written));
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        out.written += n;
    }
    // write() keeps no buffer of its own: the close is the flush, and some
    // file systems report a full disk only there.
    if (::close(fd) != 0 && errno != EINTR && error == 0)
        error = errno;
    if (error != 0) {
        out.status = SaveTextOutcome::Status::WriteFailed;
        out.reason = std::strerror(error);
        out.error = "Stream write error";
    }
    return out;
}
