#include "transfer/tls_wait.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>

using Clock = std::chrono::steady_clock;

TlsWaitResult tlsWait(int fd, TlsWaitFor what, int wakeFd, Clock::time_point deadline)
{
    for (;;) {
        int timeout = -1;
        if (deadline != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return TlsWaitResult::TimedOut;
            timeout = static_cast<int>(std::min<long long>(left, 60000));
        }
        // The wake-up comes first, so a Stop wins over bytes that arrive at the same time.
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, static_cast<short>(what == TlsWaitFor::Read ? POLLIN : POLLOUT), 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return TlsWaitResult::Failed;
        }
        if (fds[0].revents != 0)
            return TlsWaitResult::Woken;
        // Closed and failed sockets count as ready: the next read or write tells which.
        if (fds[1].revents != 0)
            return TlsWaitResult::Ready;
    }
}

bool tlsWoken(int wakeFd)
{
    if (wakeFd < 0)
        return false;
    pollfd p{wakeFd, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&p, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready > 0 && p.revents != 0;
}
