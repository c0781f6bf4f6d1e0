/*
 * Starts programs with posix_spawnp, reads their output through a pipe and reaps them. The
 * constructor leaves pid_ and output_ unset on failure, which started() and the other methods
 * test. exited_ records that the child has been reaped; whoever reaps it must set it, because the
 * destructor signals the process otherwise.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The pointers lead into the caller's strings, so those must outlive the result; the closing null
// is what the exec family requires.
std::vector<char*> argvOf(const std::vector<std::string>& argv)
{
    std::vector<char*> out;
    for (const std::string& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// False means that the child was not seen to end in time. True means that it was reaped, or that
// waitpid failed for good, in which case status is left untouched.
bool waitExit(pid_t pid, std::chrono::milliseconds timeout, int* status)
{
    // A pidfd becomes readable when the child ends.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd >= 0) {
        pollfd p{pidFd, POLLIN, 0};
        int r;
        do
            r = ::poll(&p, 1, static_cast<int>(timeout.count()));
        while (r < 0 && errno == EINTR);
        ::close(pidFd);
        if (r == 0)
            return false;
    }
    for (;;) {
        // Once the pidfd is readable the child has ended and waitpid only collects it; without a
        // pidfd, WNOHANG looks once.
        const pid_t r = ::waitpid(pid, status, pidFd >= 0 ? 0 : WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return true;
        if (r == 0)
            return false; // no pidfd here: the caller's next step decides
    }
}

} // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv)
{
    int fds[2];
    if (argv.empty() || ::pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends close themselves on exec, but the copy made by dup2 does not, so the child
    // keeps only its standard output.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args = argvOf(argv);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent must also give up its write end, or the pipe would never report the end of the
    // child's output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return;
    }
    pid_ = pid;
    output_ = fds[0];
}

ChildProcess::~ChildProcess()
{
    // A reaped child's number may already belong to another process, so it must not be signalled.
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        if (!waitExit(pid_, std::chrono::seconds(2), &status)) {
            ::kill(pid_, SIGKILL);
            waitExit(pid_, std::chrono::seconds(10), &status);
        }
    }
    if (output_ >= 0)
        ::close(output_);
}

bool ChildProcess::running()
{
    if (pid_ <= 0 || exited_)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_)
        exited_ = true;
    return !exited_;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout)
{
    // One deadline for all passes, so output that trickles in without a line end cannot stretch
    // the timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Text left from earlier reads comes first: with "a\r\nb" pending, this call gives "a" and
        // "b" waits for its line end.
        const std::size_t lf = pending_.find('\n');
        if (lf != std::string::npos) {
            std::string line = pending_.substr(0, lf);
            pending_.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (output_ < 0 || left.count() <= 0)
            return std::nullopt;
        pollfd p{output_, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

int ChildProcess::run(const std::vector<std::string>& argv)
{
    ChildProcess child(argv);
    if (!child.started())
        return -1;
    int status = 0;
    if (!waitExit(child.pid_, std::chrono::seconds(30), &status))
        return -1;
    // Keeps the destructor from signalling. On the timeout above the flag stays false, and the
    // destructor ends the child.
    child.exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string findProgram(const std::vector<std::string>& names)
{
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    for (const std::string& name : names) {
        if (name.find('/') != std::string::npos) {
            if (::access(name.c_str(), X_OK) == 0)
                return name;
            continue;
        }
        std::size_t start = 0;
        while (start <= dirs.size()) {
            // The last entry has no colon, so the end is clipped to the length. In "/usr/bin:/bin"
            // the entries are 0 to 8 and 9 to 13; start then becomes 14 and the loop ends.
            const std::size_t end = std::min(dirs.find(':', start), dirs.size());
            const std::string candidate = dirs.substr(start, end - start) + "/" + name;
            struct stat st {};
            // Directories usually carry the execute bit too, so access() alone would accept one.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            start = end + 1;
        }
    }
    return {};
}
