// The connection's parts against loopback servers: the server text and its
// look-up, connecting over IPv4 and IPv6 with fallback and time limits, the
// wrap step, and the plain stream's receive and send.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "loopback_server.h"
#include "temp_dir.h"
#include "test_data.h"
#include "transfer/connection.h"
#include "transfer/plain_stream.h"
#include "transfer/socket_wait.h"
#include "transfer/stopwatch.h"
#include "transfer/wake_fd.h"
#include "transfer_test_client.h"

namespace {

using Script = LoopbackServer::Script;
using Status = ConnectResult::Status;
using namespace std::chrono_literals;

// Picks the sockaddr layout by family and turns the port from network to host byte order. Every
// family other than AF_INET6 is read as sockaddr_in, so pass IP addresses only.
std::uint16_t portOf(const SocketAddress& a)
{
    return ntohs(a.family() == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&a.storage)->sin6_port
                                        : reinterpret_cast<const sockaddr_in*>(&a.storage)->sin_port);
}

// A resolver that gives these literals in this order, whatever it is asked.
Resolver fixedResolver(std::vector<std::string> literals)
{
    // The list is captured by value, so the resolver does not depend on the caller's vector. The
    // host is ignored, but the port it is asked with goes into each address.
    return [literals](const std::string&, std::uint16_t port) {
        std::vector<SocketAddress> out;
        for (const std::string& l : literals)
            out.push_back(numericAddress(l, port));
        return out;
    };
}

// Waits until the peer's reset or close has reached the socket.
bool waitHangUp(int sock)
{
    pollfd p{sock, POLLIN, 0};
    // POLLERR and POLLHUP are reported without being asked for. A timeout after 10 s gives false;
    // waiting data also counts as true, so use this only where the peer sends nothing.
    return ::poll(&p, 1, 10000) == 1 && (p.revents & (POLLERR | POLLHUP | POLLIN));
}

} // namespace

TEST(AddressTest, TheLookUpNameDropsBracketsOfIPv6LiteralsOnly)
{
    // The length 14 keeps the embedded zero byte and the four characters behind it (9 + 1 + 4), so
    // that case shows the name ending at the first zero byte.
    const struct {
        std::string server;
        std::string name;
    } cases[] = {
        {"example.org", "example.org"},
        {"127.0.0.1", "127.0.0.1"},
        {"::1", "::1"},
        {"[::1]", "::1"},
        {"[fe80::1%eth0]", "fe80::1%eth0"},
        {"[example.org]", "[example.org]"}, // no IPv6 literal inside
        {" host ", " host "},               // never trimmed
        {std::string("127.0.0.1\0junk", 14), "127.0.0.1"},
        {"[", "["},
        {"[]", "[]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lookUpName(c.server), c.name) << c.server;
}

TEST(AddressTest, HostHeaderPutsIPv6LiteralsInBrackets)
{
    // Brackets are added only around a bare IPv6 literal, zone included, and never twice. Whatever
    // is not such a literal, the empty text too, must come back unchanged.
    const struct {
        std::string server;
        std::string value;
    } cases[] = {
        {"::1", "[::1]"},
        {"2001:db8::7", "[2001:db8::7]"},
        {"fe80::1%eth0", "[fe80::1%eth0]"},
        {"[::1]", "[::1]"},
        {"127.0.0.1", "127.0.0.1"},
        {"example.org", "example.org"},
        {"example.org:8080", "example.org:8080"},
        {"", ""},
        {"::1 ", "::1 "}, // not a literal as it stands: exactly as typed
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostHeaderValue(c.server), c.value) << c.server;
}

TEST(AddressTest, PortUsesItsLow16Bits)
{
    // The value wraps modulo 65536 instead of being rejected: 65616 gives 80 and -1 gives 65535.
    // INT_MAX is 0x7fffffff, whose low half is 0xffff, while the low half of INT_MIN is 0.
    const struct {
        std::int32_t port;
        std::uint16_t expected;
    } cases[] = {
        {0, 0}, {80, 80}, {65535, 65535}, {65536, 0}, {65536 + 80, 80}, {-1, 65535}, {INT_MAX, 65535}, {INT_MIN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portBits(c.port), c.expected) << c.port;
}

TEST(AddressTest, LiteralsAndLocalNamesResolveWithTheirFamilyAndPort)
{
    const struct {
        std::string server;
        int family;
        std::string text;
    } cases[] = {
        {"127.0.0.1", AF_INET, "127.0.0.1:8080"}, {"127.0.0.42", AF_INET, "127.0.0.42:8080"},
        {"::1", AF_INET6, "[::1]:8080"},          {"[::1]", AF_INET6, "[::1]:8080"},
        {"localhost", AF_INET, "127.0.0.1:8080"},
    };
    for (const auto& c : cases) {
        const std::vector<SocketAddress> found = resolveServer(c.server, 8080);
        ASSERT_FALSE(found.empty()) << c.server;
        // A name such as localhost may resolve to several addresses, for instance ::1 beside
        // 127.0.0.1. One match on family and text is enough, but the port must be right on every
        // address found.
        bool seen = false;
        for (const SocketAddress& a : found) {
            EXPECT_EQ(portOf(a), 8080);
            if (a.family() == c.family && addressText(a) == c.text)
                seen = true;
        }
        EXPECT_TRUE(seen) << c.server;
    }
}

TEST(AddressTest, ZonesAreKeptInTheAddressText)
{
    // The zone must name an interface that exists on the machine; lo is the Linux loopback. The
    // text has to show the name again, not the interface's number.
    const std::vector<SocketAddress> found = resolveServer("fe80::1%lo", 80);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(addressText(found[0]), "[fe80::1%lo]:80");
}

TEST(AddressTest, BadServerTextsResolveToNothing)
{
    // An unpaired bracket is not stripped, so those two texts stay unresolvable. Failure is
    // reported as an empty list, and the message is cut to 40 characters because one name has
    // 5000.
    for (const std::string& server :
         {std::string(), std::string("no..such..host"), std::string(5000, 'a'), std::string("\xff\xfe\x01"),
          std::string("fe80::1%nosuchinterface9"), std::string("[::1"), std::string("::1]")})
        EXPECT_TRUE(resolveServer(server, 80).empty()) << server.substr(0, 40);
}

TEST(ConnectionTest, ConnectsOverIPv4AndIPv6AndNamesTheAddress)
{
    // Asked once, before the loop. Without IPv6 only those rows are passed over, so the IPv4 row
    // still runs, which a GTEST_SKIP would prevent.
    const bool v6 = hasIPv6Loopback();
    const struct {
        LoopbackServer::Family family;
        std::string server;
        std::string host;
    } cases[] = {
        {LoopbackServer::Family::IPv4, "127.0.0.1", "127.0.0.1"},
        {LoopbackServer::Family::IPv6, "::1", "[::1]"},
        {LoopbackServer::Family::IPv6, "[::1]", "[::1]"},
    };
    for (const auto& c : cases) {
        if (c.family == LoopbackServer::Family::IPv6 && !v6)
            continue;
        // A new server for each row makes its connection number 0. The script holds back "pong"
        // until four bytes have come in.
        LoopbackServer server(Script().waitForBytes(4).send("pong"), c.family);
        ConnectResult r = connectLoopback(server.port(), c.server);
        ASSERT_EQ(r.status, Status::Connected) << c.server;
        // The address is host and port, with an IPv6 host in brackets whether or not the server
        // text had them.
        EXPECT_EQ(r.address, c.host + ":" + std::to_string(server.port()));
        EXPECT_GE(r.lookUpMs, 0.0);
        EXPECT_GE(r.connectMs, 0.0);
        std::size_t sent = 0;
        // The last argument is the descriptor that can wake the call; -1 means there is none. The
        // result is a status, and the number of bytes comes back through sent.
        ASSERT_EQ(r.stream->sendAll("ping", 4, sent, -1), 0);
        EXPECT_EQ(sent, 4u);
        char buffer[16];
        ASSERT_EQ(r.stream->receive(buffer, sizeof buffer, -1), 4);
        EXPECT_EQ(std::string(buffer, 4), "pong");
        // Needs no wait of its own: the server answers only after it has read four bytes, and the
        // answer is already here.
        EXPECT_EQ(server.received(0), "ping");
    }
}

TEST(ConnectionTest, FallsBackToTheNextAddressWhenOneRefuses)
{
    if (!hasIPv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback";
    LoopbackServer server; // 127.0.0.1 only: ::1 refuses on its port
    ConnectRequest request;
    request.server = "dual.test";
    request.port = server.port();
    // The refusing address has to come first. In the other order the connect would succeed at once
    // and no fallback would take place.
    request.resolve = fixedResolver({"::1", "127.0.0.1"});
    const ConnectResult r = connectServer(request, -1);
    ASSERT_EQ(r.status, Status::Connected);
    EXPECT_EQ(r.address, "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_TRUE(server.waitConnections(1));
}

TEST(ConnectionTest, EachAddressHasItsOwnTimeLimit)
{
    FullListener full; // its connects hang
    LoopbackServer server;
    ConnectRequest request;
    request.server = "slow.test";
    // Has no effect here, because the resolver below ignores the port it is given and each address
    // carries its own.
    request.port = 0;
    // Applies to each address by itself. If the first one could use up a limit shared by both,
    // nothing would be left for the second.
    request.perAddress = 300ms;
    // Both on the resolver's port: the first hangs, the second would answer.
    request.resolve = [&](const std::string&, std::uint16_t) {
        return std::vector<SocketAddress>{numericAddress("127.0.0.1", full.port()),
                                          numericAddress("127.0.0.1", server.port())};
    };
    const ConnectResult r = connectServer(request, -1);
    ASSERT_EQ(r.status, Status::Connected);
    EXPECT_EQ(r.address, "127.0.0.1:" + std::to_string(server.port()));
    // The bound lies 50 ms under the 300 ms limit to leave room for timer rounding. It also shows
    // that connectMs covers the failed attempt, not just the one that succeeded.
    EXPECT_GE(r.connectMs, 250.0); // it waited for the first address's limit
}

TEST(ConnectionTest, NothingFoundOrNothingListening)
{
    ConnectResult notFound = connectLoopback(80, "no..such..host");
    EXPECT_EQ(notFound.status, Status::NotFound);
    // A failed look-up leaves no socket at all, unlike the refused connect below, which leaves
    // one.
    EXPECT_LT(notFound.socket.get(), 0);

    // As after one failed connect, an unconnected socket stays, and both ways
    // through it fail.
    ConnectResult refused = connectLoopback(unusedLoopbackPort());
    // These three checks are fatal because the lines after them go through the stream pointer.
    ASSERT_EQ(refused.status, Status::Failed);
    ASSERT_GE(refused.socket.get(), 0);
    ASSERT_NE(refused.stream, nullptr);
    std::size_t sent = 0;
    EXPECT_EQ(refused.stream->sendAll("x", 1, sent, -1), -1);
    char buffer[8];
    EXPECT_EQ(refused.stream->receive(buffer, sizeof buffer, -1), -1);
}

TEST(ConnectionTest, AWakeUpAbandonsAHangingConnectAtOnce)
{
    FullListener full;
    WakeFd wake;
    ConnectRequest request;
    request.server = "127.0.0.1";
    request.port = full.port();
    // The stopper holds a reference to wake, so it has to be joined before wake goes out of scope.
    // Destroying a thread that is still joinable would end the process.
    std::thread stopper([&wake] {
        std::this_thread::sleep_for(100ms); // the connect is waiting by then
        wake.signal();
    });
    const auto start = SteadyClock::now();
    const ConnectResult r = connectServer(request, wake.fd());
    stopper.join();
    EXPECT_EQ(r.status, Status::Abandoned);
    // Abandoning closes the attempt's socket, whereas a refused connect keeps its own. Callers
    // must tell the two apart by status.
    EXPECT_LT(r.socket.get(), 0);
    EXPECT_LT(SteadyClock::now() - start, 5s); // not the 10 s limit
}

TEST(ConnectionTest, TheWrapStepGetsTheSocketAndItsStreamIsKept)
{
    // A wrapper that passes the bytes through and counts what it carried.
    struct CountingStream final : ByteStream {
        // Takes the bare descriptor and builds the plain stream on it, so every call can be
        // forwarded to inner.
        explicit CountingStream(int fd) : inner(fd) {}
        long receive(char* b, std::size_t max, int wake) override { return inner.receive(b, max, wake); }
        long receiveArrived(char* b, std::size_t max) override { return inner.receiveArrived(b, max); }
        long sendAll(const char* d, std::size_t n, std::size_t& sent, int wake) override
        {
            ++sends;
            return inner.sendAll(d, n, sent, wake);
        }
        int fd() const override { return inner.fd(); }
        PlainStream inner;
        // Counts calls of sendAll, not the writes beneath it. A send that inner carries out in
        // several pieces still adds one.
        int sends = 0;
    };
    LoopbackServer server;
    ConnectRequest request;
    request.server = "127.0.0.1";
    request.port = server.port();
    int wrappedFd = -1;
    // Records the descriptor it is handed, so that it can be compared with the result's socket
    // afterwards.
    request.wrap = [&wrappedFd](int fd, int) {
        wrappedFd = fd;
        StreamStep step;
        step.stream = std::make_unique<CountingStream>(fd);
        step.question = "Go on?";
        step.hint = "what the step saw";
        step.ms = 1.5;
        return step;
    };
    ConnectResult r = connectServer(request, -1);
    ASSERT_EQ(r.status, Status::Connected);
    // What the step tells reaches the window with the connection.
    EXPECT_EQ(r.question, "Go on?");
    EXPECT_EQ(r.stepHint, "what the step saw");
    EXPECT_EQ(r.stepMs, 1.5);
    // The result's socket is the very descriptor the step was given, not a duplicate.
    EXPECT_EQ(wrappedFd, r.socket.get());
    std::size_t sent = 0;
    ASSERT_EQ(r.stream->sendAll("abc", 3, sent, -1), 0);
    // The cast to a reference throws std::bad_cast if the stream is of another type, so this also
    // checks that the step's own stream was kept and not replaced by a plain one.
    EXPECT_EQ(dynamic_cast<CountingStream&>(*r.stream).sends, 1);
    EXPECT_TRUE(server.waitReceived(0, 3));

    // A step that sets an error and leaves its stream null stands for a failed wrap. The TCP
    // connect before it still succeeds.
    request.wrap = [](int, int) {
        StreamStep step;
        step.error = "the step failed";
        return step;
    };
    // Reaches the same server as connection 1. Connection 0 is still open in r, so the close
    // awaited below can only be this one's.
    const ConnectResult failed = connectServer(request, -1);
    EXPECT_EQ(failed.status, Status::StepFailed);
    EXPECT_EQ(failed.error, "the step failed");
    EXPECT_LT(failed.socket.get(), 0);
    EXPECT_TRUE(server.waitPeerClosed(1)); // nothing of it is kept
}

TEST(ConnectionTest, AdoptReplacesAndCloseEnds)
{
    LoopbackServer server;
    Connection connection;
    EXPECT_EQ(connection.fd(), -1);
    EXPECT_EQ(connection.stream(), nullptr);
    ConnectResult first = connectLoopback(server.port());
    connection.adopt(first);
    EXPECT_TRUE(connection.connected());
    EXPECT_EQ(connection.address(), "127.0.0.1:" + std::to_string(server.port()));
    // A failed result is adopted on purpose: it too must replace the live connection, not leave it
    // in place.
    ConnectResult refused = connectLoopback(unusedLoopbackPort());
    connection.adopt(refused);
    EXPECT_TRUE(server.waitPeerClosed(0)); // the first connection is closed
    // fd() alone does not tell whether there is a connection: after a refused connect it is valid
    // while connected() is false.
    EXPECT_FALSE(connection.connected());
    EXPECT_GE(connection.fd(), 0); // the unconnected socket
    EXPECT_TRUE(connection.address().empty());
    connection.close();
    EXPECT_EQ(connection.fd(), -1);
    EXPECT_EQ(connection.stream(), nullptr);
}

TEST(PlainStreamTest, BytesGoOutWholeAndComeBackExactly)
{
    const std::string reply = patternBytes(256);
    // Uses other pattern arguments than the reply, so that mixing up the two directions would show
    // in the comparison.
    const std::string request = patternBytes(40960, 7, 3);
    LoopbackServer server(Script().waitForBytes(request.size()).send(reply));
    ConnectResult c = connectLoopback(server.port());
    ASSERT_EQ(c.status, Status::Connected);
    std::size_t sent = 0;
    EXPECT_EQ(c.stream->sendAll(request.data(), request.size(), sent, -1), 0);
    EXPECT_EQ(sent, request.size());
    ASSERT_TRUE(server.waitReceived(0, request.size()));
    EXPECT_EQ(server.received(0), request);
    // One receive may return fewer bytes than were sent. Waiting until all 256 have been delivered
    // is what makes the exact count below reliable.
    ASSERT_TRUE(server.waitDelivered(0, reply.size()));
    // Far larger than the reply and filled with 'x', so that a write past the received bytes can
    // be seen.
    std::string buffer(99999, 'x');
    ASSERT_EQ(c.stream->receive(buffer.data(), 99999, -1), 256);
    EXPECT_EQ(buffer.substr(0, 256), reply);
    EXPECT_EQ(buffer[256], 'x'); // nothing written past the chunk
    // An empty send on a connection is no failure.
    EXPECT_EQ(c.stream->sendAll("", 0, sent, -1), 0);
}

TEST(PlainStreamTest, ASendBeyondWhatTheSocketTakesGoesOnUntilTheLastByte)
{
    // More than the kernel's buffers hold at once: the send is continued
    // while the server reads slowly.
    const std::string big = patternBytes(24 * 1024 * 1024, 13, 1);
    LoopbackServer server(Script().waitForBytes(big.size()));
    ConnectResult c = connectLoopback(server.port());
    ASSERT_EQ(c.status, Status::Connected);
    std::size_t sent = 0;
    // Returns 0 only after the whole text has been handed over, so one call is enough and the
    // caller needs no loop of its own.
    EXPECT_EQ(c.stream->sendAll(big.data(), big.size(), sent, -1), 0);
    EXPECT_EQ(sent, big.size());
    ASSERT_TRUE(server.waitReceived(0, big.size(), 60s));
    // Compares inside EXPECT_TRUE because EXPECT_EQ would print both 24 MiB strings on failure.
    EXPECT_TRUE(server.received(0) == big);
}

TEST(PlainStreamTest, AWakeUpEndsAStuckSendAndTellsWhatWentOut)
{
    // With a peer that never reads, the buffers fill and stay full, so the send cannot finish by
    // itself.
    LoopbackServer server(Script().neverRead());
    ConnectResult c = connectLoopback(server.port());
    ASSERT_EQ(c.status, Status::Connected);
    const std::string big = patternBytes(64 * 1024 * 1024);
    WakeFd wake;
    // Atomic because the main thread reads it while the sender runs. The plain variables sent and
    // status are read only after join(), which orders them behind the sender's writes.
    std::atomic<bool> returned{false};
    std::size_t sent = 0;
    long status = 0;
    std::thread sender([&] {
        status = c.stream->sendAll(big.data(), big.size(), sent, wake.fd());
        returned = true;
    });
    // The send fills the kernel's buffers, then waits: the socket takes no more.
    const auto deadline = SteadyClock::now() + 30s;
    // A deadline of now turns the wait into a mere look at the socket. The loop goes on while the
    // socket is writable and ends once it takes no more, or after 30 s.
    while (waitSocket(c.socket.get(), WaitFor::Write, -1, SteadyClock::now()).end != SocketWait::End::TimedOut &&
           SteadyClock::now() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(returned.load());
    wake.signal();
    sender.join();
    EXPECT_EQ(status, ByteStream::kWoken);
    // The count must be exact about a partial send: more than nothing went out, since the buffers
    // were filled, but less than the 64 MiB.
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, big.size());
}

TEST(PlainStreamTest, AWakeUpEndsAWaitingReceiveWithoutTakingBytes)
{
    LoopbackServer server(Script().waitRelease().send("later"));
    ConnectResult c = connectLoopback(server.port());
    WakeFd wake;
    // Signalled before the receive begins: the wake-up stays set until it is cleared, so one that
    // comes early is not lost.
    wake.signal();
    char buffer[16];
    EXPECT_EQ(c.stream->receive(buffer, sizeof buffer, wake.fd()), ByteStream::kWoken);
    // Without this the next receive would return kWoken again instead of waiting for the data.
    wake.clear();
    server.release(0);
    // All five bytes of "later" arrive, so the woken receive neither harmed the connection nor
    // took anything from it.
    EXPECT_EQ(c.stream->receive(buffer, sizeof buffer, wake.fd()), 5);
}

TEST(PlainStreamTest, TakingWhatHasArrivedNeverWaits)
{
    // The two waits need one release each: the first lets the data go, the second the close.
    LoopbackServer server(Script().waitRelease().send("arrived").waitRelease().close());
    ConnectResult c = connectLoopback(server.port());
    ASSERT_EQ(c.status, Status::Connected);
    std::string buffer(16, 'x');
    // "Nothing yet" has a value of its own, because 0 already means that the peer closed and -1
    // that the receive failed.
    EXPECT_EQ(c.stream->receiveArrived(buffer.data(), buffer.size()), ByteStream::kNothingYet);
    EXPECT_EQ(buffer, std::string(16, 'x'));
    server.release(0);
    // receiveArrived does not wait, so the bytes have to be on the client's socket before it is
    // called.
    ASSERT_TRUE(server.waitDelivered(0, 7));
    ASSERT_EQ(c.stream->receiveArrived(buffer.data(), buffer.size()), 7);
    EXPECT_EQ(buffer.substr(0, 7), "arrived");
    EXPECT_EQ(c.stream->receiveArrived(buffer.data(), buffer.size()), ByteStream::kNothingYet);
    // The close is seen by a receive that waits for it, and then at once.
    server.release(0);
    // The release only lets the server's script go on; the close may still be on its way. The
    // waiting receive bridges that gap, so the call after it can expect 0 at once.
    EXPECT_EQ(c.stream->receive(buffer.data(), buffer.size(), -1), 0);
    EXPECT_EQ(c.stream->receiveArrived(buffer.data(), buffer.size()), 0);
    // A socket that never connected fails rather than saying "nothing yet".
    ConnectResult refused = connectLoopback(unusedLoopbackPort());
    ASSERT_EQ(refused.status, Status::Failed);
    EXPECT_EQ(refused.stream->receiveArrived(buffer.data(), buffer.size()), -1);
}

TEST(PlainStreamTest, ClosedPeerGivesZeroResetGivesFailureAndNoSignalEndsTheProcess)
{
    // The default action of SIGPIPE would end this test binary.
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    LoopbackServer server;
    // Scripts go by connection number in order of arrival, so the first client below meets the
    // close and the second the reset.
    server.setScript(0, Script().close());
    server.setScript(1, Script().reset());
    char buffer[16];
    ConnectResult closed = connectLoopback(server.port());
    EXPECT_EQ(closed.stream->receive(buffer, sizeof buffer, -1), 0);
    EXPECT_EQ(closed.stream->receive(buffer, sizeof buffer, -1), 0); // and again, at once
    ConnectResult reset = connectLoopback(server.port());
    ASSERT_TRUE(server.waitScriptDone(1));
    // The script being done says only that the server acted. This makes sure the reset has reached
    // the client's socket as well.
    ASSERT_TRUE(waitHangUp(reset.socket.get()));
    EXPECT_EQ(reset.stream->receive(buffer, sizeof buffer, -1), -1);
    std::size_t sent = 0;
    EXPECT_EQ(reset.stream->sendAll("GET", 3, sent, -1), -1);
    // Once the reset has been reported, writing to the socket gives EPIPE, and with it SIGPIPE
    // unless the send suppresses the signal. Getting past both sends shows that it does.
    EXPECT_EQ(reset.stream->sendAll("GET", 3, sent, -1), -1);
    // The signal's action belongs to the whole process, so it is put back for the tests that run
    // after this one.
    std::signal(SIGPIPE, previous);
}

TEST(ConnectionTest, AUnixSocketIsReachedByItsPath)
{
    TempDir dir;
    const std::string path = dir.file("s.sock");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    const Result<SocketAddress> address = unixSocketAddress(path);
    ASSERT_TRUE(address.ok());
    ASSERT_EQ(::bind(listener, address->get(), address->length), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    ConnectRequest request;
    request.server = "unix:" + path;
    request.port = 80;
    // The return type is spelled out because it cannot be deduced from the braces. ADD_FAILURE
    // marks the test as failed but lets it run on.
    request.resolve = [](const std::string&, std::uint16_t) -> std::vector<SocketAddress> {
        ADD_FAILURE() << "a Unix socket needs no look-up";
        return {};
    };
    ConnectResult r = connectServer(request, -1);
    ASSERT_EQ(r.status, Status::Connected) << r.error;
    EXPECT_EQ(r.address, "unix:" + path);
    // No second thread is needed: a Unix stream connect completes as soon as the listener's queue
    // has room, before accept is called.
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    std::size_t sent = 0;
    ASSERT_EQ(r.stream->sendAll("GET / HTTP/1.0\r\n\r\n", 18, sent, -1), 0);
    char buffer[32];
    // 18 is the whole request: 14 characters and two line ends of two bytes each.
    EXPECT_EQ(::recv(accepted, buffer, sizeof buffer, 0), 18);
    ::close(accepted);
    ::close(listener);
}

TEST(ConnectionTest, AUnixSocketThatCannotBeReachedSaysWhy)
{
    struct Case {
        std::string path;
        const char* reason;
    };
    // A Linux socket path field holds 108 bytes, 107 without the ending zero; the long path has
    // 125. "/" exists but is no socket, so the kernel refuses the connect rather than reporting a
    // missing file.
    const Case cases[] = {
        {"/nonexistent-brackenfold/x.sock", "No such file or directory"},
        {"/tmp/" + std::string(120, 'x'), "the system allows 107"},
        {"", "empty"},
        {"/", "Connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ConnectRequest request;
        request.server = "unix:" + c.path;
        const ConnectResult r = connectServer(request, -1);
        EXPECT_EQ(r.status, Status::Failed);
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
    }
    EXPECT_EQ(hostHeaderValue("unix:/run/docker.sock"), "localhost");
    EXPECT_EQ(unixSocketPath("Unix:/x"), std::nullopt); // the prefix as written
}

TEST(ConnectionTest, AFailedConnectNamesTheAddressAndTheReason)
{
    const ConnectResult refused = connectLoopback(unusedLoopbackPort());
    ASSERT_EQ(refused.status, Status::Failed);
    // The search text stops after the colon because the port is picked at run time.
    EXPECT_NE(refused.error.find("127.0.0.1:"), std::string::npos) << refused.error;
    EXPECT_NE(refused.error.find("Connection refused"), std::string::npos) << refused.error;
}
