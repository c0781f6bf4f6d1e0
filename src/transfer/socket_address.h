#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "core/result.h"

// One address to connect to: IPv4 or IPv6 (with its zone), port included, or
// a Unix socket's path.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// The addresses of a server text for a port, in the order they are to be
// tried; empty when the look-up gives nothing. Runs on a worker: a look-up may
// take long and cannot be interrupted.
using Resolver = std::function<std::vector<SocketAddress>(const std::string& server, std::uint16_t port)>;

// The port's low 16 bits, as every port value is taken.
std::uint16_t portBits(std::int32_t port);

// The name handed to the look-up: the server text up to a zero byte (as a
// zero-terminated name), an IPv6 literal without its brackets ("[::1]" gives
// "::1"); anything else exactly as typed, not trimmed.
std::string lookUpName(const std::string& server);

// The Host header's value for a server text: an IPv6 literal (with or without
// zone) in brackets, "::1" gives "[::1]"; "localhost" for a Unix socket; every
// other text exactly as it is.
std::string hostHeaderValue(const std::string& server);

// The system's look-up: every address family, every address in the order the
// system gives them.
std::vector<SocketAddress> resolveServer(const std::string& server, std::uint16_t port);

// The path of a server text that names a Unix socket, "unix:/run/x.sock"
// gives "/run/x.sock"; none for any other text.
std::optional<std::string> unixSocketPath(const std::string& server);

// The address of a Unix socket's path; an error when the path is empty, holds
// a zero byte or is longer than the system allows.
Result<SocketAddress> unixSocketAddress(const std::string& path);

// Numeric address text (a Unix socket's as "unix:/run/x.sock"): "127.0.0.1:80", "[::1]:8080", "[fe80::1%eth0]:80".
std::string addressText(const SocketAddress& address);

// A numeric address (no look-up), for tests and the resolver seam; the text is
// an IPv4 or IPv6 literal without brackets. Empty length when it is none.
SocketAddress numericAddress(const std::string& literal, std::uint16_t port);
