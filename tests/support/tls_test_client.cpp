/*
 * Connects a blocking TCP socket to a numeric loopback address and drains a byte stream into a
 * string, so that a test can drive a client's TLS layer and look at what it took.
 */
#include "tls_test_client.h"

#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TestSocket::TestSocket(const std::string& address, std::uint16_t port)
{
    sockaddr_storage a{};
    socklen_t len = 0;
    int family = AF_INET;
    if (address.find(':') != std::string::npos) {
        auto* six = reinterpret_cast<sockaddr_in6*>(&a);
        six->sin6_family = family = AF_INET6;
        six->sin6_port = htons(port);
        if (inet_pton(AF_INET6, address.c_str(), &six->sin6_addr) != 1)
            return;
        len = sizeof *six;
    } else {
        auto* four = reinterpret_cast<sockaddr_in*>(&a);
        four->sin_family = AF_INET;
        four->sin_port = htons(port);
        if (inet_pton(AF_INET, address.c_str(), &four->sin_addr) != 1)
            return;
        len = sizeof *four;
    }
    fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

TestSocket::~TestSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool TestSocket::open() const
{
    return fd_ >= 0 && ::fcntl(fd_, F_GETFD) != -1;
}

bool TestSocket::sendQueueFull() const
{
    // With a zero timeout poll() answers at once. An error or hang-up is an event too, so a broken
    // socket does not count as full.
    pollfd p{fd_, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 0;
}

Drained receiveAll(ByteStream& stream, std::size_t max, int wakeFd)
{
    Drained d;
    std::string buffer(max, '\0');
    for (;;) {
        const long n = stream.receive(buffer.data(), max, wakeFd);
        // Counts the ending call as well.
        ++d.calls;
        d.last = n;
        if (n <= 0)
            return d;
        d.bytes.append(buffer, 0, static_cast<std::size_t>(n));
    }
}
