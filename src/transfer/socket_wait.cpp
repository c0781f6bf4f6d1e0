#include "transfer/socket_wait.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <poll.h>

namespace {

// The milliseconds poll() may wait before the deadline: rounded up, so that it
// never returns before the deadline, and at most INT_MAX (a later deadline is
// reached by waiting again).
int millisecondsUntil(SteadyClock::time_point deadline)
{
    const auto now = SteadyClock::now();
    if (deadline <= now)
        return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
}

SocketWait failed(int error)
{
    errno = error;
    return SocketWait{SocketWait::End::Failed, error};
}

} // namespace

SocketWait waitSocket(int fd, WaitFor what, int wakeFd, WaitDeadline deadline)
{
    // A negative descriptor is skipped by poll(): its revents stay 0.
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, static_cast<short>(what == WaitFor::Read ? POLLIN : POLLOUT), 0}};
    for (;;) {
        const int timeout = deadline ? millisecondsUntil(*deadline) : -1;
        fds[0].revents = 0;
        fds[1].revents = 0;
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue; // with the time that is left
            return failed(errno);
        }
        if ((fds[0].revents | fds[1].revents) & POLLNVAL)
            return failed(EBADF);
        if (fds[0].revents != 0)
            return SocketWait{SocketWait::End::Woken, 0};
        if (fds[1].revents != 0)
            return SocketWait{SocketWait::End::Ready, 0};
        if (deadline && SteadyClock::now() >= *deadline)
            return SocketWait{SocketWait::End::TimedOut, 0};
    }
}

bool wokenNow(int wakeFd)
{
    return wakeFd >= 0 && waitSocket(-1, WaitFor::Read, wakeFd, SteadyClock::now()).end == SocketWait::End::Woken;
}
