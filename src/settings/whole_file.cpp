#include "settings/whole_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_io.h"

namespace {

// The bytes into the new file, made durable; the system's reason when not.
Result<void> fill(int fd, std::string_view bytes)
{
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        return Error::fromErrno({});
    if (Result<void> written = writeAll(fd, bytes); !written)
        return written;
    if (::fsync(fd) != 0)
        return Error::fromErrno({});
    return {};
}

} // namespace

Result<void> replaceWholeFile(const std::string& path, std::string_view bytes)
{
    const std::string message = "Unable to write to " + path;
    if (path.empty() || path.find('\0') != std::string::npos)
        return Error{message, Error::reasonOf(ENOENT)};
    // The new file lies in the same folder, so the rename cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return Error::fromErrno(message);
    Result<void> done = fill(fd, bytes);
    // The close is checked too: a failed close after writing is a failed write.
    if (::close(fd) != 0 && done.ok())
        done = Error::fromErrno({});
    if (done.ok() && ::rename(temp.c_str(), path.c_str()) != 0)
        done = Error::fromErrno({});
    if (!done) {
        const std::string reason = done.error().reason;
        ::unlink(temp.c_str()); // the old file stands; only the new one goes
        return Error{message, reason};
    }
    // Make the new name itself durable; a failure here loses nothing already written.
    const std::string folder = folderOf(path);
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}
