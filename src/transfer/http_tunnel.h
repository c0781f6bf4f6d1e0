#pragma once

#include <cstdint>
#include <string>

#include "transfer/proxy_tunnel.h"
#include "transfer/stopwatch.h"

// A tunnel through an HTTP proxy, on the connect worker, over a connected
// non-blocking socket (not owned): sends
//     CONNECT host:port HTTP/1.1 CR LF  Host: host:port CR LF  [Proxy-Authorization: Basic ...] CR LF
// with an IPv6 host in brackets, the login only when both user and password are
// known. Any 2xx opens the tunnel; 1xx answers before it are passed over. A 407
// while the user's password is not known yet wants it; any other status is
// Refused ("Proxy refused: 407 Proxy Authentication Required."). Reply lines
// may end in CR LF or a lone LF; the reply is taken exactly through its empty
// line, so the server's bytes after it stay in the socket. Every wait ends at
// the deadline or at once when wakeFd is readable.
//
// host: the server box's text, an IPv6 literal without brackets.
TunnelResult httpConnectTunnel(int fd, const std::string& host, std::uint16_t port, const ProxyCredentials& credentials,
                               int wakeFd, SteadyClock::time_point deadline);

// The CONNECT request that httpConnectTunnel sends.
std::string httpConnectRequest(const std::string& host, std::uint16_t port, const ProxyCredentials& credentials);
