#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "transfer/proxy_tunnel.h"
#include "transfer/socket_address.h"
#include "transfer/stopwatch.h"

// Where a SOCKS5 proxy is to connect: a name, which the proxy looks up, or an
// address looked up here (its port is not used: the port is given apart).
using Socks5Destination = std::variant<std::string, SocketAddress>;

// A tunnel through a SOCKS5 proxy, on the connect worker, over a connected
// non-blocking socket (not owned). The greeting offers "no login", and "user
// name and password" too when a user is set; when the proxy picks the login
// and the password is not known yet, it ends with PasswordWanted before
// anything more is sent. Then CONNECT: a name as address type 3, an IPv4 or
// IPv6 address as type 1 or 4. A reply code other than 0 is Refused with its
// name ("Proxy refused: connection refused by the destination."). The replies
// are taken by their lengths, the bound address included, so the server's bytes
// after them stay in the socket. Every wait ends at the deadline or at once
// when wakeFd is readable.
TunnelResult socks5Tunnel(int fd, const Socks5Destination& destination, std::uint16_t port,
                          const ProxyCredentials& credentials, int wakeFd, SteadyClock::time_point deadline);

// The name of a CONNECT reply code other than 0: "host unreachable", or
// "reply code 0x2A" for a code that has no name.
std::string socks5ReplyName(unsigned char code);
