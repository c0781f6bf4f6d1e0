#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "loopback_server.h"
#include "transfer/connection.h"
#include "transfer/socket_wait.h"
#include "transfer_test_client.h"

// The client side of a proxy handshake test: a socket connected to the scripted
// proxy the way Connect leaves it (non-blocking), handed to a tunnel function.
class ProxyClient {
public:
    explicit ProxyClient(const LoopbackServer& proxy) : connection_(connectLoopback(proxy.port()))
    {
        EXPECT_EQ(connection_.status, ConnectResult::Status::Connected);
    }

    int fd() const { return connection_.socket.get(); }

    // Every byte that arrives after the handshake until the proxy closes: what
    // the tunnel left in the socket for the exchange.
    std::string rest() const
    {
        std::string bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        char buffer[4096];
        for (;;) {
            if (waitSocket(fd(), WaitFor::Read, -1, deadline).end != SocketWait::End::Ready)
                return bytes + "<no close in time>";
            const ssize_t n = ::recv(fd(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0)
                return bytes;
            if (n > 0)
                bytes.append(buffer, static_cast<std::size_t>(n));
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return bytes + "<receive failed>";
        }
    }

    // Closes the socket, then gives every byte the proxy got on connection
    // `index`: after the close nothing more can come.
    std::string everythingSent(const LoopbackServer& proxy, std::size_t index = 0)
    {
        connection_.stream.reset();
        connection_.socket.reset();
        EXPECT_TRUE(proxy.waitPeerClosed(index));
        return proxy.received(index);
    }

private:
    ConnectResult connection_;
};

// Bytes from their values, for binary replies that string literals would blur.
inline std::string bytesOf(std::initializer_list<int> values)
{
    std::string s;
    for (const int v : values)
        s += static_cast<char>(v);
    return s;
}

// A deadline that a working handshake never reaches.
inline std::chrono::steady_clock::time_point farDeadline()
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(30);
}
