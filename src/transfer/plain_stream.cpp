/*
 * Moves bytes over one socket descriptor without blocking in recv or send, sleeping only in
 * waitSocket, where a wake-up ends the call with kWoken. receive() waits first and leaves the read
 * to receiveArrived(), while sendAll() tries to send first and waits only when the socket takes no
 * more. A negative descriptor makes these calls return -1.
 */
#include "transfer/plain_stream.h"

#include <cerrno>

#include <sys/socket.h>

#include "transfer/socket_wait.h"

long PlainStream::receive(char* buffer, std::size_t max, int wakeFd)
{
    if (fd_ < 0)
        return -1;
    for (;;) {
        const SocketWait w = waitSocket(fd_, WaitFor::Read, wakeFd);
        if (w.end == SocketWait::End::Woken)
            return kWoken;
        if (w.end != SocketWait::End::Ready)
            return -1;
        // Readiness is only a hint: if no bytes turn out to be there, kNothingYet sends the loop
        // back to wait.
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
    // Cleared before any return, so after -1 or kWoken it tells how many bytes the socket had
    // already taken.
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
        const SocketWait w = waitSocket(fd_, WaitFor::Write, wakeFd);
        if (w.end == SocketWait::End::Woken)
            return kWoken;
        if (w.end != SocketWait::End::Ready)
            return -1;
    }
}
