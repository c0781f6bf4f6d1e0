/*
 * Wraps the blocking POSIX calls for an IPv4 TCP connection: look up a name, build the address,
 * open, connect, send, receive, close. Calls interrupted by a signal are carried through here, so
 * callers see a result or -1 and not EINTR. A socket of -1 is accepted by the connect, send,
 * receive and close functions, which lets a failed open flow through them.
 */
#include "transfer/sockets.h"

#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

void socketStartup()
{
    // POSIX sockets need no start-up; sends use MSG_NOSIGNAL so a closed peer
    // never ends the process.
}

void socketCleanup() {}

void closeSocket(int& sock)
{
    if (sock >= 0)
        ::close(sock);
    // Resetting the caller's variable makes a second close harmless: the number may by then belong
    // to another descriptor.
    sock = -1;
}

std::optional<std::uint32_t> lookUpHost(const std::string& name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    std::optional<std::uint32_t> address;
    for (const addrinfo* a = found; a != nullptr && !address; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr != nullptr)
            address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    }
    ::freeaddrinfo(found);
    return address;
}

sockaddr_in serverAddress(std::uint32_t address, std::int32_t port)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    // The mask wraps values outside the port range: 65616 becomes 80, and -1 becomes 65535.
    a.sin_port = htons(static_cast<std::uint16_t>(static_cast<std::uint32_t>(port) & 0xFFFFu));
    a.sin_addr.s_addr = address;
    return a;
}

int openTcpSocket()
{
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return sock < 0 ? -1 : sock;
}

int connectSocket(int sock, const sockaddr_in& address)
{
    if (sock < 0)
        return -1;
    if (::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return 0;
    if (errno != EINTR)
        return -1;
    // An interrupted connect goes on in the background: wait for its outcome.
    pollfd p{sock, POLLOUT, 0};
    // Calling connect() again would not give the outcome of the attempt under way. The socket
    // turns writable when that attempt ends, whether it succeeded or not, so SO_ERROR must be read
    // to tell the two apart.
    int ready;
    do
        ready = ::poll(&p, 1, -1);
    while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t len = sizeof error;
    if (ready != 1 || ::getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
        return -1;
    return 0;
}

long sendOnce(int sock, const char* data, std::size_t count)
{
    if (sock < 0)
        return -1;
    ssize_t n;
    // EINTR means that nothing was sent yet, so repeating the call duplicates no bytes. A count
    // smaller than asked is returned as it is; the rest is up to the caller.
    do
        n = ::send(sock, data, count, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<long>(n);
}

long recvOnce(int sock, char* buffer, std::size_t max)
{
    if (sock < 0)
        return -1;
    ssize_t n;
    do
        n = ::recv(sock, buffer, max, 0);
    while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<long>(n);
}
