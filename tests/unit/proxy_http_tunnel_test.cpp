// The HTTP proxy's CONNECT handshake against a scripted proxy: the request's
// exact bytes, each kind of answer, and that nothing after the answer is taken.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "loopback_server.h"
#include "proxy_test_client.h"
#include "transfer/http_tunnel.h"
#include "transfer/proxy_messages.h"
#include "transfer/wake_fd.h"

namespace {

using Script = LoopbackServer::Script;
using Status = TunnelResult::Status;
using namespace std::chrono_literals;

const ProxyCredentials kNoUser{};
const std::string kRequest = "CONNECT example.org:443 HTTP/1.1\r\nHost: example.org:443\r\n\r\n";
// What the server sends once the tunnel stands: the exchange's first bytes.
const std::string kServerBytes = "SERVER\x00\r\n\r\nmore";

TunnelResult tunnel(ProxyClient& client, const ProxyCredentials& credentials = kNoUser,
                    std::chrono::steady_clock::time_point deadline = farDeadline(), int wakeFd = -1)
{
    return httpConnectTunnel(client.fd(), "example.org", 443, credentials, wakeFd, deadline);
}

} // namespace

TEST(HttpTunnelTest, RequestBytes)
{
    const struct {
        const char* name;
        std::string host;
        std::uint16_t port;
        ProxyCredentials credentials;
        std::string expected;
    } cases[] = {
        {"no user", "example.org", 443, {}, kRequest},
        {"user and password",
         "example.org",
         443,
         {"Aladdin", "open sesame"},
         "CONNECT example.org:443 HTTP/1.1\r\nHost: example.org:443\r\n"
         "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n"},
        {"user whose password is not known yet", "example.org", 443, {"Aladdin", std::nullopt}, kRequest},
        {"empty password is a password",
         "h",
         1,
         {"u", ""},
         "CONNECT h:1 HTTP/1.1\r\nHost: h:1\r\n"
         "Proxy-Authorization: Basic dTo=\r\n\r\n"},
        {"IPv6 literal in brackets", "::1", 8080, {}, "CONNECT [::1]:8080 HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n"},
        {"IPv4 address", "192.0.2.1", 80, {}, "CONNECT 192.0.2.1:80 HTTP/1.1\r\nHost: 192.0.2.1:80\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(httpConnectRequest(c.host, c.port, c.credentials), c.expected);
        LoopbackServer proxy(Script().waitForHeaderEnd().send("HTTP/1.1 200 Connection established\r\n\r\n"));
        ProxyClient client(proxy);
        const TunnelResult r = httpConnectTunnel(client.fd(), c.host, c.port, c.credentials, -1, farDeadline());
        EXPECT_EQ(r.status, Status::Open) << r.message;
        EXPECT_EQ(client.everythingSent(proxy), c.expected);
    }
}

TEST(HttpTunnelTest, AnyTwoHundredOpensAndLeavesTheServersBytesUnread)
{
    const struct {
        const char* name;
        std::string reply;
    } cases[] = {
        {"200 with CR LF", "HTTP/1.1 200 Connection established\r\n\r\n"},
        {"lone LF line ends", "HTTP/1.0 200 OK\nVia: 1.1 proxy\n\n"},
        {"mixed line ends", "HTTP/1.1 200 OK\r\nVia: 1.1 proxy\n\r\n"},
        {"header lines", "HTTP/1.1 200 OK\r\nProxy-Agent: x\r\nDate: today\r\n\r\n"},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n"},
        {"299 without reason", "HTTP/1.1 299\r\n\r\n"},
        {"a length header that a 2xx to CONNECT does not have", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n"},
        {"interim answers first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\n\nHTTP/1.1 200 OK\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer proxy(Script().waitForHeaderEnd().send(c.reply + kServerBytes).close());
        ProxyClient client(proxy);
        const TunnelResult r = tunnel(client);
        EXPECT_EQ(r.status, Status::Open) << r.message;
        EXPECT_EQ(r.message, "");
        EXPECT_GE(r.milliseconds, 0.0);
        EXPECT_EQ(client.rest(), kServerBytes);
    }
}

TEST(HttpTunnelTest, AnswerInOneBytePiecesIsTakenExactly)
{
    // Every boundary falls somewhere, also between the CR LF pairs of the empty line.
    for (const std::string reply : {"HTTP/1.1 200 OK\r\nVia: x\r\n\r\n", "HTTP/1.1 200 OK\n\n"}) {
        SCOPED_TRACE(reply);
        LoopbackServer proxy(Script().waitForHeaderEnd().sendChunks(reply + kServerBytes, 1, 1ms).close());
        ProxyClient client(proxy);
        const TunnelResult r = tunnel(client);
        EXPECT_EQ(r.status, Status::Open) << r.message;
        EXPECT_EQ(client.rest(), kServerBytes);
    }
}

TEST(HttpTunnelTest, HeaderBlockUpToSixtyFourKiBIsTaken)
{
    std::string reply = "HTTP/1.1 200 OK\r\n";
    const std::string pad = "X-Pad: " + std::string(90, 'p') + "\r\n";
    while (reply.size() + pad.size() + 2 <= 64 * 1024)
        reply += pad;
    reply += "\r\n";
    ASSERT_GT(reply.size(), 64u * 1024 - pad.size());
    LoopbackServer proxy(Script().waitForHeaderEnd().send(reply + kServerBytes).close());
    ProxyClient client(proxy);
    const TunnelResult r = tunnel(client);
    EXPECT_EQ(r.status, Status::Open) << r.message;
    EXPECT_EQ(client.rest(), kServerBytes);
}

TEST(HttpTunnelTest, HeaderBlockOfMegabytesFails)
{
    const std::string pad = "X-Pad: " + std::string(1017, 'p') + "\r\n";
    LoopbackServer proxy(Script().waitForHeaderEnd().send("HTTP/1.1 200 OK\r\n").sendRepeated(pad, 4096).send("\r\n"));
    ProxyClient client(proxy);
    const TunnelResult r = tunnel(client);
    EXPECT_EQ(r.status, Status::Failed);
    EXPECT_EQ(r.message, "The proxy's answer has a header longer than 64 KiB.");
}

TEST(HttpTunnelTest, PasswordWantedOnlyWhenAUserHasNone)
{
    const std::string reply = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Proxy-Authenticate: Basic realm=\"proxy\"\r\nContent-Length: 0\r\n\r\n";
    const struct {
        const char* name;
        ProxyCredentials credentials;
        Status status;
        std::string message;
    } cases[] = {
        {"user without password",
         {"bob", std::nullopt},
         Status::PasswordWanted,
         "The proxy asks for the password of \"bob\"."},
        {"password given and refused",
         {"bob", "wrong"},
         Status::Refused,
         "Proxy refused: 407 Proxy Authentication Required."},
        {"no user", {}, Status::Refused, "Proxy refused: 407 Proxy Authentication Required."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer proxy(Script().waitForHeaderEnd().send(reply));
        ProxyClient client(proxy);
        const TunnelResult r = tunnel(client, c.credentials);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.message, c.message);
    }
}

TEST(HttpTunnelTest, OtherStatusesAreRefusedWithTheirStatusLine)
{
    const struct {
        std::string reply;
        std::string message;
    } cases[] = {
        {"HTTP/1.1 403 Forbidden\r\nContent-Length: 9\r\n\r\nforbidden", "Proxy refused: 403 Forbidden."},
        {"HTTP/1.0 502 Bad Gateway\n\n", "Proxy refused: 502 Bad Gateway."},
        {"HTTP/1.1 500\r\n\r\n", "Proxy refused: 500."},
        {"HTTP/1.1 503 Busy \r\n\r\n", "Proxy refused: 503 Busy."},
        {"HTTP/1.1 101 Switching Protocols\r\n\r\n", "Proxy refused: 101 Switching Protocols."},
        {"HTTP/1.1 302 Found\r\nLocation: http://x/\r\n\r\n", "Proxy refused: 302 Found."},
        {"HTTP/1.1 403 Bad\x01\x1b[2J\xff\r\n\r\n", "Proxy refused: 403 Bad\\x01\\x1B[2J\\xFF."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        LoopbackServer proxy(Script().waitForHeaderEnd().send(c.reply));
        ProxyClient client(proxy);
        const TunnelResult r = tunnel(client);
        EXPECT_EQ(r.status, Status::Refused);
        EXPECT_EQ(r.message, c.message);
    }
}

TEST(HttpTunnelTest, AnswerThatIsNotHttpFails)
{
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string reply;
        std::string message;
    } cases[] = {
        {"another protocol", "SSH-2.0-OpenSSH_9.6\r\n", "The proxy's answer is not HTTP: SSH-2.0-OpenSSH_9.6."},
        {"binary", "\x05\x00"s, "The proxy's answer is not HTTP: \\x05\\x00."},
        {"a long line, shortened", std::string(100, 'z') + "\r\n",
         "The proxy's answer is not HTTP: " + std::string(40, 'z') + "...."},
        {"no status code", "HTTP/1.1 OK\r\n\r\n", "The proxy's answer is not HTTP: HTTP/1.1 OK."},
        {"status code of two digits", "HTTP/1.1 20 OK\r\n\r\n", "The proxy's answer is not HTTP: HTTP/1.1 20 OK."},
        {"lower case", "http/1.1 200 OK\r\n\r\n", "The proxy's answer is not HTTP: http/1.1 200 OK."},
        {"empty first line", "\r\n\r\n", "The proxy's answer is not HTTP: \\x0D\\x0A\\x0D\\x0A."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer proxy(Script().waitForHeaderEnd().send(c.reply));
        ProxyClient client(proxy);
        const TunnelResult r = tunnel(client);
        EXPECT_EQ(r.status, Status::Failed);
        EXPECT_EQ(r.message, c.message);
    }
}

TEST(HttpTunnelTest, CloseBeforeTheHeaderEndsFails)
{
    for (const std::string reply :
         {"", "H", "HTTP/1.1 200 OK", "HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK\r\nVia: x\r\n\r"}) {
        SCOPED_TRACE(reply);
        LoopbackServer proxy(Script().waitForHeaderEnd().send(reply).close());
        ProxyClient client(proxy);
        const TunnelResult r = tunnel(client);
        EXPECT_EQ(r.status, Status::Failed);
        EXPECT_EQ(r.message, "The proxy closed the connection during its handshake.");
    }
}

TEST(HttpTunnelTest, ResetFailsWithTheSystemsReason)
{
    LoopbackServer proxy(Script().waitForHeaderEnd().reset());
    ProxyClient client(proxy);
    const TunnelResult r = tunnel(client);
    EXPECT_EQ(r.status, Status::Failed);
    EXPECT_EQ(r.message, "The connection to the proxy failed: Connection reset by peer.");
}

TEST(HttpTunnelTest, NoAnswerByTheDeadlineTimesOut)
{
    LoopbackServer proxy; // records, never answers
    ProxyClient client(proxy);
    const auto start = std::chrono::steady_clock::now();
    const TunnelResult r = tunnel(client, kNoUser, start + 200ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, Status::TimedOut);
    EXPECT_EQ(r.message, "The proxy did not answer in time.");
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 5s);
    EXPECT_GE(r.milliseconds, 199.0);
    EXPECT_EQ(client.everythingSent(proxy), kRequest);
}

TEST(HttpTunnelTest, SignalledBeforeTheCallSendsNothing)
{
    LoopbackServer proxy(Script().waitForHeaderEnd().send("HTTP/1.1 200 OK\r\n\r\n"));
    ProxyClient client(proxy);
    WakeFd wake;
    wake.signal();
    const TunnelResult r = tunnel(client, kNoUser, farDeadline(), wake.fd());
    EXPECT_EQ(r.status, Status::Woken);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(client.everythingSent(proxy), "");
}

TEST(HttpTunnelTest, SignalWhileWaitingForTheAnswerEndsAtOnce)
{
    LoopbackServer proxy; // never answers
    ProxyClient client(proxy);
    WakeFd wake;
    std::thread stopper([&] {
        if (proxy.waitReceived(0, kRequest.size()))
            wake.signal();
    });
    const auto start = std::chrono::steady_clock::now();
    const TunnelResult r = tunnel(client, kNoUser, start + 60s, wake.fd());
    stopper.join();
    EXPECT_EQ(r.status, Status::Woken);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(HttpTunnelTest, NamesThatWouldBreakTheRequestFailBeforeAnythingIsSent)
{
    const struct {
        const char* name;
        std::string host;
        ProxyCredentials credentials;
        std::string message;
    } cases[] = {
        {"line break in the name",
         "example.org\r\nX-Evil: 1",
         {},
         "The server name \"example.org\\x0D\\x0AX-Evil: 1\" cannot be given to an HTTP proxy."},
        {"blank in the name", "a b", {}, "The server name \"a b\" cannot be given to an HTTP proxy."},
        {"empty name", "", {}, "The server name \"\" cannot be given to an HTTP proxy."},
        {"colon in the user", "example.org", {"a:b", "pw"}, proxy_messages::kColonInHttpUser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer proxy;
        ProxyClient client(proxy);
        const TunnelResult r = httpConnectTunnel(client.fd(), c.host, 80, c.credentials, -1, farDeadline());
        EXPECT_EQ(r.status, Status::Failed);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(client.everythingSent(proxy), "");
    }
}
