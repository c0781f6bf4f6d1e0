#include "history/history_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Moves from to to, unless to exists; false with errno set when it failed.
bool renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) // a file system without RENAME_NOREPLACE
        return false;
    if (exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

Result<void> makeOwnerOnlyFile(const std::string& path)
{
    if (path.find('\0') != std::string::npos)
        return Error{"The history file cannot be opened: " + path, "The name holds a zero byte"};
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error::fromErrno("The history file cannot be opened: " + path);
    struct stat st {};
    Result<void> result;
    if (::fstat(fd, &st) != 0)
        result = Error::fromErrno("The history file cannot be opened: " + path);
    else if (!S_ISREG(st.st_mode))
        result = Error{"The history file cannot be opened: " + path, "Not a regular file"};
    else if ((st.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0) // a umask of 0277 would leave 0400
        result = Error::fromErrno("The history file could not be made private to its owner: " + path);
    if (::close(fd) != 0 && result.ok())
        result = Error::fromErrno("The history file cannot be opened: " + path);
    return result;
}

std::string damagedName(const std::string& path, std::time_t when)
{
    std::tm local{};
    char stamp[32] = "00000000-000000";
    if (::localtime_r(&when, &local) != nullptr)
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return path + ".damaged-" + stamp;
}

Result<std::string> moveDamagedAside(const std::string& path)
{
    const std::string base = damagedName(path, std::time(nullptr));
    std::string aside = base;
    for (int n = 2;; ++n) {
        if (renameNoReplace(path, aside))
            break;
        if (errno != EEXIST || n > 999)
            return Error::fromErrno("The history file is damaged and could not be renamed: " + path);
        aside = base + "-" + std::to_string(n);
    }
    // Its log goes with it: left behind, a fresh file at path would take in its pages.
    if (exists(path + "-wal") && !renameNoReplace(path + "-wal", aside + "-wal"))
        return Error::fromErrno("The damaged history file was renamed to " + aside + ", but its log " + path +
                                "-wal could not be");
    // The index of the log is made again from the log; a stale one is harmless.
    if (exists(path + "-shm"))
        renameNoReplace(path + "-shm", aside + "-shm");
    return aside;
}
