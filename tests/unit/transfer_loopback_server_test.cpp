// The test server itself: what it sends, records and does to a connection,
// checked with a bare client socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_server.h"

namespace {

// A blocking IPv4 socket that connects to the loopback address when it is built and closes when it
// goes out of scope. It uses plain system calls, so the server is checked without the program's
// own streams.
class Client {
public:
    explicit Client(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failure is only recorded here; the tests that depend on the connection check
        // connected() themselves.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // After close() the descriptor is -1, and closing that merely fails with EBADF, so ending the
    // connection early is harmless.
    ~Client() { ::close(fd_); }
    bool connected() const { return connected_; }
    ssize_t send(const std::string& s) { return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
    // One receive, the way the program takes a chunk.
    ssize_t recvOnce(std::string& out, std::size_t max = 99999)
    {
        // The string is grown to max so recv can write into it, then cut to what came. It ends up
        // empty for both 0 and -1, so only the return value tells end of stream from failure.
        out.assign(max, '\0');
        const ssize_t n = ::recv(fd_, out.data(), max, 0);
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return n;
    }
    void close()
    {
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

std::string pattern(std::size_t n)
{
    std::string s(n, '\0');
    // i * 7 alone would repeat every 256 bytes. The i / 251 part breaks that: byte 0 is 0, while
    // byte 256 is 1792 + 1, which is 1 modulo 256. A lost or swapped block therefore shows.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 7 + i / 251);
    return s;
}

} // namespace

TEST(LoopbackServer, RecordsRequestAndAnswersAfterHeaderEnd)
{
    LoopbackServer server(LoopbackServer::Script().waitForHeaderEnd().send("HTTP/1.0 200 OK\r\n\r\nhi").close());
    Client client(server.port());
    ASSERT_TRUE(client.connected());
    // 14 characters and one line end make 16 bytes; the header's empty line is held back.
    ASSERT_EQ(client.send("GET / HTTP/1.0\r\n"), 16);
    EXPECT_TRUE(server.waitReceived(0, 16));
    EXPECT_FALSE(server.scriptDone(0)); // still waiting for the empty line
    ASSERT_EQ(client.send("\r\n"), 2);
    std::string got, chunk;
    // A stream keeps no message borders, so the answer may come in pieces. The loop joins them
    // until the server's close gives 0.
    while (client.recvOnce(chunk) > 0)
        got += chunk;
    EXPECT_EQ(got, "HTTP/1.0 200 OK\r\n\r\nhi");
    EXPECT_EQ(server.received(0), "GET / HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(server.waitScriptDone(0));
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST(LoopbackServer, OneReleasedChunkPerReceive)
{
    const std::string body = pattern(5 * 65536 + 5);
    LoopbackServer server(LoopbackServer::Script().sendChunksOnRelease(body, 65536));
    Client client(server.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(server.waitConnections(1));
    std::string got, chunk;
    const std::vector<std::size_t> sizes = {65536, 65536, 65536, 65536, 65536, 5};
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        server.release(0);
        // The total is cumulative: for the second chunk it is 65536 + 65536 = 131072. Waiting for
        // it puts the whole chunk on the client's socket, so that one receive can return exactly
        // that chunk.
        ASSERT_TRUE(server.waitDelivered(0, got.size() + sizes[k])) << "chunk " << k << " sent " << server.sent(0);
        ASSERT_EQ(client.recvOnce(chunk), static_cast<ssize_t>(sizes[k])) << "chunk " << k;
        got += chunk;
    }
    EXPECT_EQ(got, body);
    EXPECT_TRUE(server.waitScriptDone(0));
}

TEST(LoopbackServer, ReleasesGivenBeforeTheConnectionAreKept)
{
    LoopbackServer server(LoopbackServer::Script().waitRelease().waitRelease().send("go").close());
    // The two releases are stored for connection 0 and match the script's two waits. With just
    // one, the client would wait for ever.
    server.release(0, 2);
    Client client(server.port());
    std::string chunk;
    ASSERT_EQ(client.recvOnce(chunk), 2);
    EXPECT_EQ(chunk, "go");
}

TEST(LoopbackServer, CloseGivesEndOfStreamAndResetGivesError)
{
    LoopbackServer server;
    server.setScript(0, LoopbackServer::Script().close());
    server.setScript(1, LoopbackServer::Script().reset());
    std::string chunk;
    {
        Client closed(server.port());
        EXPECT_EQ(closed.recvOnce(chunk), 0);
        // The server still reads after its close: a late request is recorded, not reset.
        ASSERT_EQ(closed.send("late"), 4);
        EXPECT_TRUE(server.waitReceived(0, 4));
        EXPECT_EQ(server.received(0), "late");
    }
    Client reset(server.port());
    EXPECT_EQ(reset.recvOnce(chunk), -1);
    EXPECT_TRUE(server.waitScriptDone(1));
}

TEST(LoopbackServer, NeverReadRecordsNothingAndPeerCloseIsSeen)
{
    LoopbackServer server;
    server.setScript(0, LoopbackServer::Script().neverRead());
    Client quiet(server.port());
    // Succeeds although the server never reads, because the kernel buffers the six bytes.
    ASSERT_EQ(quiet.send("unread"), 6);
    ASSERT_TRUE(server.waitScriptDone(0));
    EXPECT_EQ(server.received(0), "");
    EXPECT_FALSE(server.peerClosed(0));

    // Connection 1 has no script of its own, so the server reads it as usual; neverRead() applies
    // to connection 0 alone.
    Client leaving(server.port());
    ASSERT_EQ(leaving.send("bye"), 3);
    leaving.close();
    EXPECT_TRUE(server.waitPeerClosed(1));
    EXPECT_EQ(server.received(1), "bye");
}

TEST(LoopbackServer, ChunksWithPauseArriveWhole)
{
    const std::string body = pattern(10000);
    // 10000 bytes in pieces of 3000 make four sends, the last of 1000. Pieces may merge on the
    // way, so only the joined text is compared.
    LoopbackServer server(LoopbackServer::Script().sendChunks(body, 3000, LoopbackServer::Millis(1)).close());
    Client client(server.port());
    std::string got, chunk;
    while (client.recvOnce(chunk) > 0)
        got += chunk;
    EXPECT_EQ(got, body);
    EXPECT_EQ(server.sent(0), body.size());
}

TEST(LoopbackServer, StopsAtOnceWhileWaiting)
{
    // A script that waits for ever and a client that never reads must not hold up the destructor.
    auto server = std::make_unique<LoopbackServer>(LoopbackServer::Script().waitRelease().send(pattern(8 << 20)));
    server->release(0);
    Client client(server->port());
    // Proves that the send has begun. The client reads nothing, so the 8 MiB cannot all fit into
    // the buffers and the server is stuck in the middle of sending.
    ASSERT_TRUE(server->waitSent(0, 1));
    // Destroyed by hand while the client is still open. At the end of the scope the client would
    // go first, and its close would free the stuck send.
    server.reset();
    SUCCEED();
}
