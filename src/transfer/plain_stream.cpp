#include "transfer/plain_stream.h"

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>

#include "transfer/stopwatch.h"

int waitForSocket(int fd, short events, int wakeFd, int timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = -1;
        if (timeoutMs >= 0) {
            const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            left = static_cast<int>(rest < 0 ? 0 : rest);
        }
        // A negative descriptor is skipped by poll(): no wake-up then.
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, events, 0}};
        const int ready = ::poll(fds, 2, left);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (fds[0].revents != 0)
            return 0; // woken comes first: a stopped wait takes nothing
        if (fds[1].revents != 0)
            return 1; // ready, closed, failed or not a socket: the next call tells which
        if (ready == 0 && timeoutMs >= 0)
            return 2;
    }
}

long PlainStream::receive(char* buffer, std::size_t max, int wakeFd)
{
    if (fd_ < 0)
        return -1;
    for (;;) {
        const int w = waitForSocket(fd_, POLLIN, wakeFd);
        if (w == 0)
            return kWoken;
        if (w < 0)
            return -1;
        const long n = receiveArrived(buffer, max);
        if (n != kNothingYet)
            return n;
    }
}

long PlainStream::receiveArrived(char* buffer, std::size_t max)
{
    if (fd_ < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, max, MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kNothingYet : -1;
    }
}

long PlainStream::sendAll(const char* data, std::size_t count, std::size_t& sent, int wakeFd)
{
    sent = 0;
    if (fd_ < 0)
        return -1;
    // One call even for no bytes: an unconnected socket reports its failure.
    for (;;) {
        const ssize_t n = ::send(fd_, data + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n); // a short send goes on with the rest
            if (sent == count)
                return 0;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        const int w = waitForSocket(fd_, POLLOUT, wakeFd);
        if (w == 0)
            return kWoken;
        if (w < 0)
            return -1;
    }
}
