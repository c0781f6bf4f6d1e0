#include "core/file_io.h"

#include <csignal>
#include <ctime>
#include <pthread.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

Error cannotRead(const std::string& path, std::string reason)
{
    return Error{"Cannot read " + path, std::move(reason)};
}

Result<std::string> readOpened(int fd, const std::string& path)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return cannotRead(path, Error::reasonOf(errno));
    if (S_ISDIR(st.st_mode))
        return cannotRead(path, Error::reasonOf(EISDIR));
    if (!S_ISREG(st.st_mode)) // a device, a pipe, a socket
        return cannotRead(path, "Not a regular file");
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return cannotRead(path, Error::reasonOf(errno));
        if (n == 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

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

namespace {

// While it lives, SIGPIPE is held back on this thread: a pipe whose reader has
// gone answers EPIPE, which is reported, instead of ending the program. A
// SIGPIPE that our writes raised is taken back before the mask is restored.
class PipeSignalHeld {
public:
    PipeSignalHeld()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        held_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
    }
    ~PipeSignalHeld()
    {
        if (!held_)
            return;
        if (raised_ && !wasPending_) {
            const timespec now{};
            while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;
    void raised() { raised_ = true; }

private:
    sigset_t pipe_{};
    sigset_t old_{};
    bool held_ = false;
    bool wasPending_ = false;
    bool raised_ = false;
};

} // namespace

Result<void> writeAll(int fd, std::string_view bytes)
{
    PipeSignalHeld held;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            if (error == EPIPE)
                held.raised();
            return Error{"Could not write", Error::reasonOf(error)};
        }
        if (n == 0) // taking nothing, the loop would never end
            return Error{"Could not write", Error::reasonOf(ENOSPC)};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::string> readWholeFile(const std::string& path)
{
    if (path.find('\0') != std::string::npos)
        return cannotRead(path, Error::reasonOf(ENOENT));
    // Not blocking while opening: a pipe without a writer must not hang; it is
    // refused as not a regular file.
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return cannotRead(path, Error::reasonOf(errno));
    Result<std::string> out = readOpened(fd, path);
    if (::close(fd) != 0 && errno != EINTR && out.ok())
        return cannotRead(path, Error::reasonOf(errno));
    return out;
}
