// The socket layer against the loopback server: look-up, address, connect,
// one send, one receive, close.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_server.h"
#include "transfer/sockets.h"
#include "test_data.h"

namespace {

using Script = LoopbackServer::Script;

// The address goes in already in network order, the port in host order.
sockaddr_in loopback(std::uint16_t port)
{
    return serverAddress(htonl(INADDR_LOOPBACK), port);
}

// A connected client socket, closed at the end of the test.
struct Connected {
    // Connecting happens in the body, once sock is set. A failure is kept in result rather than
    // thrown, so tests can check refused connections too.
    explicit Connected(std::uint16_t port) : sock(openTcpSocket()) { result = connectSocket(sock, loopback(port)); }
    ~Connected() { closeSocket(sock); }
    int sock;
    int result;
};


// Waits until the peer's reset or close has reached the socket.
bool waitHangUp(int sock)
{
    // poll reports POLLERR and POLLHUP without being asked. POLLIN is requested because an orderly
    // close shows up as a readable end of stream.
    pollfd p{sock, POLLIN, 0};
    // Exactly 1 rules out both the ten-second timeout (0) and a failed poll (-1).
    return ::poll(&p, 1, 10000) == 1 && (p.revents & (POLLERR | POLLHUP | POLLIN));
}

} // namespace

TEST(SocketLookUp, NumericAndLocalNamesGiveTheirIPv4Address)
{
    // Look-ups return the address in network order, ready for sin_addr, hence htonl on the
    // expected side.
    EXPECT_EQ(lookUpHost("127.0.0.1"), htonl(0x7F000001u));
    EXPECT_EQ(lookUpHost("127.0.0.42"), htonl(0x7F00002Au));
    EXPECT_EQ(lookUpHost("localhost"), htonl(0x7F000001u));
}

TEST(SocketLookUp, UnresolvableNamesGiveNothing)
{
    for (const char* name : {"", "no..such..host"})
        EXPECT_FALSE(lookUpHost(name).has_value()) << '"' << name << '"';
    // The name ends at a zero byte, as a zero-terminated name does.
    EXPECT_EQ(lookUpHost(std::string("127.0.0.1\0junk", 14)), htonl(0x7F000001u));
}

TEST(SocketAddress, PortUsesItsLow16BitsInNetworkOrder)
{
    // Out-of-range ports wrap instead of failing: 65536 + 80 keeps 80, -1 has all low bits set and
    // gives 65535, and INT_MIN has none set and gives 0.
    const struct {
        std::int32_t port;
        std::uint16_t expected;
    } cases[] = {
        {0, 0}, {80, 80}, {65535, 65535}, {65536, 0}, {65536 + 80, 80}, {-1, 65535}, {INT_MAX, 65535}, {INT_MIN, 0},
    };
    for (const auto& c : cases) {
        const sockaddr_in a = serverAddress(htonl(0x0A000001u), c.port);
        EXPECT_EQ(ntohs(a.sin_port), c.expected) << c.port;
        EXPECT_EQ(a.sin_family, AF_INET);
        EXPECT_EQ(a.sin_addr.s_addr, htonl(0x0A000001u));
        const char zeros[sizeof a.sin_zero] = {};
        EXPECT_EQ(std::memcmp(a.sin_zero, zeros, sizeof zeros), 0);
    }
}

TEST(SocketConnect, ConnectsToAListenerAndFailsWhereNobodyListens)
{
    LoopbackServer server;
    Connected ok(server.port());
    EXPECT_GE(ok.sock, 0);
    EXPECT_EQ(ok.result, 0);
    EXPECT_TRUE(server.waitConnections(1));

    Connected refused(unusedLoopbackPort());
    EXPECT_GE(refused.sock, 0); // the socket exists, unconnected
    EXPECT_EQ(refused.result, -1);
    EXPECT_EQ(connectSocket(-1, loopback(server.port())), -1);
}

TEST(SocketSendReceive, BytesGoOutAndComeBackExactly)
{
    // Every byte value occurs once, so a zero byte ending the data early or a value above 127
    // being changed would show.
    std::string reply;
    for (int i = 0; i < 256; ++i)
        reply += static_cast<char>(i);
    // The reply is held back until the five request bytes have arrived, so the send is tested
    // before the receive.
    LoopbackServer server(Script().waitForBytes(5).send(reply));
    Connected c(server.port());
    ASSERT_EQ(c.result, 0);
    const std::string request("a\0\r\nb", 5);
    EXPECT_EQ(sendOnce(c.sock, request.data(), request.size()), 5);
    EXPECT_TRUE(server.waitReceived(0, 5));
    EXPECT_EQ(server.received(0), request);
    // A stream receive may return just the part that has arrived. Waiting for all 256 bytes first
    // lets the single recvOnce below be checked for an exact count.
    ASSERT_TRUE(server.waitDelivered(0, reply.size()));
    // The filler makes an overrun visible: the reply fills indexes 0 to 255, so index 256 must
    // still hold 'x'.
    std::string buffer(99999, 'x');
    ASSERT_EQ(recvOnce(c.sock, buffer.data(), 99999), 256);
    EXPECT_EQ(buffer.substr(0, 256), reply);
    EXPECT_EQ(buffer[256], 'x'); // nothing written past the chunk
}

TEST(SocketSendReceive, OneReceiveTakesAtMostWhatItAsksFor)
{
    LoopbackServer server(Script().send(std::string(150000, 'z')));
    Connected c(server.port());
    ASSERT_TRUE(server.waitSent(0, 150000));
    std::string buffer(100000, '\0');
    // More is sent than is asked for, yet how much one receive returns depends on what has
    // arrived, so only the range 1 to 99999 can be checked.
    const long n = recvOnce(c.sock, buffer.data(), 99999);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 99999);
}

TEST(SocketSendReceive, EmptySendOnAConnectionIsNoFailure)
{
    LoopbackServer server;
    Connected c(server.port());
    // The result 0 is the count of bytes sent, distinct from the -1 of a failure.
    EXPECT_EQ(sendOnce(c.sock, "", 0), 0);
}

TEST(SocketSendReceive, ClosedPeerGivesZeroAndResetGivesFailure)
{
    LoopbackServer server;
    // Scripts go by connection number, so the client meant to see the close must connect before
    // the one meant to see the reset.
    server.setScript(0, Script().close());
    server.setScript(1, Script().reset());
    char buffer[16];
    Connected closed(server.port());
    EXPECT_EQ(recvOnce(closed.sock, buffer, sizeof buffer), 0);
    EXPECT_EQ(recvOnce(closed.sock, buffer, sizeof buffer), 0); // and again, at once
    Connected reset(server.port());
    EXPECT_EQ(recvOnce(reset.sock, buffer, sizeof buffer), -1);
}

TEST(SocketSendReceive, SendToAPeerThatResetFailsWithoutEndingTheProcess)
{
    // The default action of SIGPIPE would end this test binary.
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    LoopbackServer server(Script().reset());
    Connected c(server.port());
    ASSERT_TRUE(server.waitScriptDone(0));
    // The server having reset is not enough: until the reset reaches this side, the kernel could
    // still accept the first send and return 3.
    ASSERT_TRUE(waitHangUp(c.sock));
    EXPECT_EQ(sendOnce(c.sock, "GET", 3), -1);
    // The second send matters on Linux: the first one consumes the pending reset error, and a
    // later one meets the broken connection, the case that raises SIGPIPE unless suppressed.
    EXPECT_EQ(sendOnce(c.sock, "GET", 3), -1);
    // Signal dispositions belong to the whole process, so the former one is put back for the tests
    // that follow.
    std::signal(SIGPIPE, previous);
}

TEST(SocketSendReceive, NoSocketOrAnUnconnectedOneFails)
{
    char buffer[8];
    EXPECT_EQ(sendOnce(-1, "x", 1), -1);
    EXPECT_EQ(recvOnce(-1, buffer, sizeof buffer), -1);
    int unconnected = openTcpSocket();
    ASSERT_GE(unconnected, 0);
    EXPECT_EQ(sendOnce(unconnected, "x", 1), -1);
    EXPECT_EQ(recvOnce(unconnected, buffer, sizeof buffer), -1);
    // closeSocket overwrites the caller's variable with -1, so a repeated close cannot hit a
    // descriptor number that has since been reused.
    closeSocket(unconnected);
    EXPECT_EQ(unconnected, -1);
    closeSocket(unconnected); // no socket: nothing to do
    EXPECT_EQ(unconnected, -1);
}

TEST(SocketSendReceive, CloseEndsTheConnection)
{
    LoopbackServer server;
    // A plain descriptor instead of Connected, because the close has to happen inside the test,
    // before the server is asked whether it saw it.
    int sock = openTcpSocket();
    ASSERT_EQ(connectSocket(sock, loopback(server.port())), 0);
    closeSocket(sock);
    EXPECT_EQ(sock, -1);
    EXPECT_TRUE(server.waitPeerClosed(0));
}
