/*
 * Moves the bytes of a proxy handshake over a non-blocking socket. Each transfer is a loop of one
 * wait and one send or recv, until the step has what it needs or ends early. The Io that a step
 * returns tells how it ended, and the errno of a failure is left in error_. end() turns that Io
 * into a TunnelResult and reads error_ for the text, so call it before another step can overwrite
 * the error.
 */
#include "transfer/tunnel_socket.h"

#include <cerrno>

#include <sys/socket.h>

#include "core/result.h"
#include "transfer/proxy_messages.h"
#include "transfer/socket_wait.h"

TunnelSocket::TunnelSocket(int fd, int wakeFd, SteadyClock::time_point deadline)
    : fd_(fd), wakeFd_(wakeFd), deadline_(deadline)
{
}

TunnelSocket::Io TunnelSocket::wait(bool forWrite)
{
    const SocketWait w = waitSocket(fd_, forWrite ? WaitFor::Write : WaitFor::Read, wakeFd_, deadline_);
    switch (w.end) {
    case SocketWait::End::Ready:
        return Io::Done;
    case SocketWait::End::Woken:
        return Io::Woken;
    case SocketWait::End::TimedOut:
        return Io::TimedOut;
    case SocketWait::End::Failed:
        break;
    }
    error_ = w.error;
    return Io::Failed;
}

TunnelSocket::Io TunnelSocket::sendAll(std::string_view bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (const Io w = wait(true); w != Io::Done)
            return w;
        // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE instead of raising
        // SIGPIPE, which by default ends the process. The kernel may take only a part: when 60 of
        // 100 bytes went out, the next round offers the 40 from offset 60.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            error_ = errno;
            return Io::Failed;
        }
    }
    return Io::Done;
}

TunnelSocket::Io TunnelSocket::peek(std::string& out, std::size_t max)
{
    // Only Done cuts the buffer to what arrived; after any other end its content is not data. max
    // must be above 0, since a recv of no bytes returns 0 and would read as Closed.
    out.resize(max);
    for (;;) {
        if (const Io w = wait(false); w != Io::Done)
            return w;
        const ssize_t n = ::recv(fd_, out.data(), max, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
            out.resize(static_cast<std::size_t>(n));
            return Io::Done;
        }
        if (n == 0)
            return Io::Closed;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            error_ = errno;
            return Io::Failed;
        }
    }
}

TunnelSocket::Io TunnelSocket::take(std::size_t count, std::string& out)
{
    std::size_t taken = 0;
    const std::size_t start = out.size();
    // Room for all the bytes is made first, and every early end cuts it back to what came: with 5
    // bytes in out, a count of 10 and 4 received, out ends at 9 bytes.
    out.resize(start + count);
    while (taken < count) {
        if (const Io w = wait(false); w != Io::Done) {
            out.resize(start + taken);
            return w;
        }
        const ssize_t n = ::recv(fd_, out.data() + start + taken, count - taken, MSG_DONTWAIT);
        if (n > 0) {
            taken += static_cast<std::size_t>(n);
        } else if (n == 0) {
            out.resize(start + taken);
            return Io::Closed;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            error_ = errno;
            out.resize(start + taken);
            return Io::Failed;
        }
    }
    return Io::Done;
}

TunnelResult TunnelSocket::end(Io io, SteadyClock::time_point start) const
{
    using Status = TunnelResult::Status;
    switch (io) {
    case Io::Done:
        break;
    case Io::Closed:
        return tunnelResult(Status::Failed, proxy_messages::kClosedInHandshake, start);
    case Io::Woken:
        return tunnelResult(Status::Woken, "", start);
    case Io::TimedOut:
        return tunnelResult(Status::TimedOut, proxy_messages::kNoAnswerInTime, start);
    case Io::Failed:
        return tunnelResult(Status::Failed, proxy_messages::connectionFailed(Error::reasonOf(error_)), start);
    }
    return tunnelResult(Status::Open, "", start);
}

TunnelResult tunnelResult(TunnelResult::Status status, std::string message, SteadyClock::time_point start)
{
    return TunnelResult{status, std::move(message), millisecondsBetween(start, SteadyClock::now())};
}
