#include "response/save_text.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "core/file_io.h"

namespace {

constexpr const char* kStreamWriteError = "Stream write error";

} // namespace

Result<void> saveText(const std::string& path, std::string_view text)
{
    const std::string cannotCreate = "Cannot create file " + path;
    if (path.find('\0') != std::string::npos)
        return Error{cannotCreate, Error::reasonOf(ENOENT)};
    int fd;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Error::fromErrno(cannotCreate);
    const Result<void> written = writeAll(fd, text);
    // write() keeps no buffer of its own: the close is the flush, and some
    // file systems report a full disk only there.
    if (::close(fd) != 0 && errno != EINTR && written.ok())
        return Error::fromErrno(kStreamWriteError);
    if (!written)
        return Error{kStreamWriteError, written.error().reason};
    return {};
}
