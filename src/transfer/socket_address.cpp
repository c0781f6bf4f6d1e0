/*
 * Converts between server texts, socket addresses and the text shown for an address. Internet
 * names pass through lookUpName() and then lookUp(), which copies the system's list into values of
 * our own and sets the port in each; numericAddress() uses the same path with the name look-up
 * switched off. Texts starting with "unix:" are recognised by unixSocketPath(), and
 * unixSocketAddress() builds their address without any look-up.
 */
#include "transfer/socket_address.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/un.h>

std::uint16_t portBits(std::int32_t port)
{
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(port) & 0xFFFFu);
}

std::string lookUpName(const std::string& server)
{
    std::string name(server.c_str()); // a zero byte ends the name
    // The colon tells an IPv6 literal from other bracketed text: "[::1]" loses its brackets,
    // "[host]" keeps them.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']' && name.find(':') != std::string::npos)
        name = name.substr(1, name.size() - 2);
    return name;
}

std::string hostHeaderValue(const std::string& server)
{
    if (unixSocketPath(server))
        return "localhost";
    const std::string address = server.substr(0, server.find('%')); // the zone is no part of the address
    in6_addr parsed{};
    // inet_pton() reads only up to a zero byte and would accept "::1" with more bytes hidden
    // behind it, so such text is ruled out first. Text already in brackets does not parse and goes
    // back unchanged, so brackets are never doubled.
    if (address.find('\0') != std::string::npos || ::inet_pton(AF_INET6, address.c_str(), &parsed) != 1)
        return server;
    return "[" + server + "]";
}

namespace {

void setPort(SocketAddress& a, std::uint16_t port)
{
    if (a.family() == AF_INET)
        reinterpret_cast<sockaddr_in*>(&a.storage)->sin_port = htons(port);
    else if (a.family() == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&a.storage)->sin6_port = htons(port);
}

std::vector<SocketAddress> lookUp(const std::string& name, std::uint16_t port, int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the system from listing the same address again for other types.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    std::vector<SocketAddress> addresses;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // The length test keeps the memcpy below inside storage; the family test leaves only the
        // two families setPort() can handle.
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addr == nullptr ||
            a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        SocketAddress s;
        std::memcpy(&s.storage, a->ai_addr, a->ai_addrlen);
        s.length = a->ai_addrlen;
        // getaddrinfo() got no service, so the port in its addresses is still 0.
        setPort(s, port);
        addresses.push_back(s);
    }
    ::freeaddrinfo(found);
    return addresses;
}

} // namespace

std::vector<SocketAddress> resolveServer(const std::string& server, std::uint16_t port)
{
    const std::string name = lookUpName(server);
    if (name.empty())
        return {}; // the system would take an empty name for this machine
    return lookUp(name, port, 0);
}

std::optional<std::string> unixSocketPath(const std::string& server)
{
    static constexpr std::string_view kPrefix = "unix:";
    if (!server.starts_with(kPrefix))
        return std::nullopt;
    return server.substr(kPrefix.size());
}

Result<SocketAddress> unixSocketAddress(const std::string& path)
{
    sockaddr_un un{};
    if (path.empty())
        return Error{"No socket path", "the text after \"unix:\" is empty"};
    if (path.find('\0') != std::string::npos)
        return Error{"Unusable socket path", "the path holds a zero byte"};
    // A path that fills sun_path exactly is refused too, as the terminating zero needs a byte:
    // with an array of 108 bytes, 107 are the most.
    if (path.size() >= sizeof un.sun_path)
        return Error{"Unusable socket path", "the path is " + std::to_string(path.size()) +
                                                 " bytes long; the system allows " +
                                                 std::to_string(sizeof un.sun_path - 1)};
    un.sun_family = AF_UNIX;
    std::memcpy(un.sun_path, path.data(), path.size());
    SocketAddress a;
    std::memcpy(&a.storage, &un, sizeof un);
    // The length covers the part before sun_path, the path and its terminating zero, which comes
    // from un being zeroed. "/run/x.sock" adds 11 + 1 bytes to the offset.
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return a;
}

std::string addressText(const SocketAddress& address)
{
    if (address.family() == AF_UNIX) {
        const auto* un = reinterpret_cast<const sockaddr_un*>(&address.storage);
        // The search for the end is bounded by the array, so a path without a terminating zero is
        // not read past it.
        return "unix:" + std::string(un->sun_path, ::strnlen(un->sun_path, sizeof un->sun_path));
    }
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (address.length == 0 || ::getnameinfo(address.get(), address.length, host, sizeof host, service, sizeof service,
                                             NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    // The brackets keep the address's own colons apart from the one before the port.
    if (address.family() == AF_INET6)
        return "[" + std::string(host) + "]:" + service;
    return std::string(host) + ":" + service;
}

SocketAddress numericAddress(const std::string& literal, std::uint16_t port)
{
    const std::vector<SocketAddress> found = lookUp(literal, port, AI_NUMERICHOST);
    return found.empty() ? SocketAddress{} : found.front();
}
