// The SOCKS5 handshake against a scripted proxy: greeting, login, CONNECT with
// each kind of destination, each reply, and that nothing after the replies is taken.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <sys/socket.h>

#include "loopback_server.h"
#include "proxy_test_client.h"
#include "transfer/shown_bytes.h"
#include "transfer/socks5_tunnel.h"
#include "transfer/wake_fd.h"

namespace {

using Script = LoopbackServer::Script;
using Status = TunnelResult::Status;
using namespace std::chrono_literals;

// With these empty credentials the greeting is expected to be kGreeting, which offers method 0
// alone.
const ProxyCredentials kNoUser{};
// Version 5, one method offered, method 0 (no login). These three bytes are the count that the
// scripts below wait for before they answer.
const std::string kGreeting = bytesOf({5, 1, 0});
// Version 5, two methods offered: 0 (no login) and 2 (user name and password). A greeting takes
// this four-byte form as soon as a user is set, even when the password is not known.
const std::string kGreetingWithLogin = bytesOf({5, 2, 0, 2});
// CONNECT example.org:443, the name for the proxy to look up.
const std::string kConnect = bytesOf({5, 1, 0, 3, 11}) + "example.org" + bytesOf({0x01, 0xBB});
// The proxy's answer to the greeting is two bytes: its version, then the method it picked out of
// those offered.
const std::string kNoLoginChosen = bytesOf({5, 0});
// Version 5, reply code 0, a reserved byte, address type 1, four address bytes and the port with
// its high byte first: 0x1F90 is 8080. Ten bytes in all.
const std::string kSucceeded = bytesOf({5, 0, 0, 1, 10, 0, 0, 1, 0x1F, 0x90}); // bound to 10.0.0.1:8080
// What the server sends once the tunnel stands: the exchange's first bytes.
const std::string kServerBytes = bytesOf({0x16, 3, 1, 0, 5}) + "hello";

// The default deadline is evaluated anew at each call, so a test with several cases gives each
// handshake its own 30 seconds. A wakeFd of -1 means that there is nothing to wake the call.
TunnelResult tunnel(ProxyClient& client, const ProxyCredentials& credentials = kNoUser,
                    std::chrono::steady_clock::time_point deadline = farDeadline(), int wakeFd = -1)
{
    // The destination is passed as a std::string, so it goes out as a name (address type 3) and
    // the request matches kConnect byte for byte.
    return socks5Tunnel(client.fd(), std::string("example.org"), 443, credentials, wakeFd, deadline);
}

// A proxy that takes no login and answers CONNECT with `reply`, then the server's bytes.
Script connectAnswered(const std::string& reply)
{
    // The counts given to waitForBytes are totals for the connection, not amounts since the last
    // step: the greeting is 3 bytes and kConnect 18, so the reply goes out once 21 bytes have come
    // in. The final close lets rest() end, and turns a `reply` that is cut short into an end of
    // stream for the tunnel.
    return Script()
        .waitForBytes(kGreeting.size())
        .send(kNoLoginChosen)
        .waitForBytes(kGreeting.size() + kConnect.size())
        .send(reply)
        .close();
}

// An address whose family is neither IPv4 nor IPv6, so SOCKS5 has no address type for it. The
// length covers just the family field, as there is no path.
SocketAddress unixAddress()
{
    SocketAddress a;
    a.storage.ss_family = AF_UNIX;
    a.length = sizeof(sa_family_t);
    return a;
}

} // namespace

TEST(Socks5TunnelTest, NoLoginOpensAndLeavesTheServersBytesUnread)
{
    // The reply and the server's first bytes go out in one send, so they can already lie together
    // in the client's socket. A tunnel that read more than the reply's own ten bytes would take
    // some of kServerBytes with it.
    LoopbackServer proxy(connectAnswered(kSucceeded + kServerBytes));
    ProxyClient client(proxy);
    const TunnelResult r = tunnel(client);
    EXPECT_EQ(r.status, Status::Open) << r.message;
    EXPECT_EQ(r.message, "");
    // rest() has to come before everythingSent(), which closes the client's socket.
    EXPECT_EQ(client.rest(), kServerBytes);
    EXPECT_EQ(client.everythingSent(proxy), kGreeting + kConnect);
}

// The length of the reply depends on its address type, and the tunnel has to read exactly that
// much. A byte too few would show up in front of kServerBytes in rest(), and a byte too many would
// be missing from it.
TEST(Socks5TunnelTest, BoundAddressOfEachTypeIsTakenWhole)
{
    // The replies differ in length: 10 bytes for IPv4, 4 + 1 + 13 + 2 = 20 for the name, 7 for the
    // empty name, whose length byte is followed directly by the port, and 22 for IPv6. The last
    // case shows that the value of the reserved byte is not checked.
    const struct {
        const char* name;
        std::string reply;
    } cases[] = {
        {"IPv4", kSucceeded},
        {"name", bytesOf({5, 0, 0, 3, 13}) + "proxy.example" + bytesOf({0, 80})},
        {"empty name", bytesOf({5, 0, 0, 3, 0, 0, 80})},
        {"IPv6", bytesOf({5, 0, 0, 4, 0x20, 1, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80})},
        {"reserved byte not zero", bytesOf({5, 0, 0x7F, 1, 10, 0, 0, 1, 0x1F, 0x90})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer proxy(connectAnswered(c.reply + kServerBytes));
        ProxyClient client(proxy);
        EXPECT_EQ(tunnel(client).status, Status::Open);
        EXPECT_EQ(client.rest(), kServerBytes);
    }
    // The same replies in pieces of one byte: each read waits for the rest.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in one-byte pieces");
        // The two-byte answer to the greeting is split as well, so that read too has to go on
        // after getting only one byte.
        LoopbackServer proxy(Script()
                                 .waitForBytes(kGreeting.size())
                                 .sendChunks(kNoLoginChosen, 1, 1ms)
                                 .waitForBytes(kGreeting.size() + kConnect.size())
                                 .sendChunks(c.reply + kServerBytes, 1, 1ms)
                                 .close());
        ProxyClient client(proxy);
        EXPECT_EQ(tunnel(client).status, Status::Open);
        EXPECT_EQ(client.rest(), kServerBytes);
    }
}

// Checks how the destination is encoded in the request: type 1 with 4 bytes, type 3 with a length
// byte and the name, or type 4 with 16 bytes, each followed by the port, high byte first. 443
// becomes 01 BB and 65535 becomes FF FF.
TEST(Socks5TunnelTest, DestinationBytes)
{
    const struct {
        const char* name;
        Socks5Destination destination;
        // This is the port expected in the request. The numeric addresses carry port 9999 of their
        // own, which must not appear there.
        std::uint16_t port;
        std::string address; // of the CONNECT request, after VER CMD RSV
    } cases[] = {
        {"name", std::string("example.org"), 443, bytesOf({3, 11}) + "example.org" + bytesOf({0x01, 0xBB})},
        {"name of 255 bytes", std::string(255, 'n'), 1, bytesOf({3, 255}) + std::string(255, 'n') + bytesOf({0, 1})},
        {"name that is an address text", std::string("192.0.2.7"), 80,
         bytesOf({3, 9}) + "192.0.2.7" + bytesOf({0, 80})},
        {"IPv4 address", numericAddress("192.0.2.7", 9999), 80, bytesOf({1, 192, 0, 2, 7, 0, 80})},
        {"IPv6 address", numericAddress("2001:db8::1", 9999), 65535,
         bytesOf({4, 0x20, 1, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string request = bytesOf({5, 1, 0}) + c.address;
        LoopbackServer proxy(Script()
                                 .waitForBytes(kGreeting.size())
                                 .send(kNoLoginChosen)
                                 .waitForBytes(kGreeting.size() + request.size())
                                 .send(kSucceeded));
        ProxyClient client(proxy);
        const TunnelResult r = socks5Tunnel(client.fd(), c.destination, c.port, kNoUser, -1, farDeadline());
        EXPECT_EQ(r.status, Status::Open) << r.message;
        EXPECT_EQ(client.everythingSent(proxy), kGreeting + request);
    }
}

// Names, users and passwords are each sent behind a single length byte, so 255 bytes is the most
// that fits. The limits are checked before the greeting, so even an overlong password fails
// without the proxy having asked for one.
TEST(Socks5TunnelTest, WhatCannotBeSentFailsBeforeAnythingIs)
{
    const struct {
        const char* name;
        Socks5Destination destination;
        ProxyCredentials credentials;
        std::string message;
    } cases[] = {
        {"name of 256 bytes",
         std::string(256, 'n'),
         {},
         "The server name is longer than 255 bytes, which a SOCKS5 proxy cannot take."},
        {"empty name", std::string(), {}, "The server name is empty, so the proxy cannot be asked for it."},
        {"address of another family", unixAddress(), {}, "The server address cannot be given to a SOCKS5 proxy."},
        {"user of 256 bytes",
         std::string("h"),
         {std::string(256, 'u'), std::nullopt},
         "The user name is longer than 255 bytes, which a SOCKS5 proxy cannot take."},
        {"password of 256 bytes",
         std::string("h"),
         {"u", std::string(256, 'p')},
         "The password is longer than 255 bytes, which a SOCKS5 proxy cannot take."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This proxy gets no script, since no byte should reach it. The empty string expected from
        // everythingSent() proves that not even a greeting went out.
        LoopbackServer proxy;
        ProxyClient client(proxy);
        const TunnelResult r = socks5Tunnel(client.fd(), c.destination, 80, c.credentials, -1, farDeadline());
        EXPECT_EQ(r.status, Status::Failed);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(client.everythingSent(proxy), "");
    }
}

TEST(Socks5TunnelTest, LoginAccepted)
{
    // The login message has a version of its own, 1, then the user name and the password, each
    // behind its length: 1 + 1 + 5 + 1 + 6 = 14 bytes. The script therefore waits for totals of 4,
    // 18 and 36 bytes.
    const std::string login = bytesOf({1, 5}) + "alice" + bytesOf({6}) + "secret";
    LoopbackServer proxy(Script()
                             .waitForBytes(kGreetingWithLogin.size())
                             .send(bytesOf({5, 2}))
                             .waitForBytes(kGreetingWithLogin.size() + login.size())
                             .send(bytesOf({1, 0}))
                             .waitForBytes(kGreetingWithLogin.size() + login.size() + kConnect.size())
                             .send(kSucceeded + kServerBytes)
                             .close());
    ProxyClient client(proxy);
    const TunnelResult r = tunnel(client, {"alice", "secret"});
    EXPECT_EQ(r.status, Status::Open) << r.message;
    EXPECT_EQ(client.rest(), kServerBytes);
    // The order matters here: the login goes out only after the proxy has chosen method 2, and
    // CONNECT only after the login has been accepted.
    EXPECT_EQ(client.everythingSent(proxy), kGreetingWithLogin + login + kConnect);
}

// A second byte other than 0 in the answer to the login means that it was turned down. The status
// is Refused rather than Failed, as the proxy did answer properly, and no CONNECT may follow.
TEST(Socks5TunnelTest, LoginRefused)
{
    const std::string login = bytesOf({1, 5}) + "alice" + bytesOf({5}) + "wrong";
    LoopbackServer proxy(Script()
                             .waitForBytes(kGreetingWithLogin.size())
                             .send(bytesOf({5, 2}))
                             .waitForBytes(kGreetingWithLogin.size() + login.size())
                             .send(bytesOf({1, 1})));
    ProxyClient client(proxy);
    const TunnelResult r = tunnel(client, {"alice", "wrong"});
    EXPECT_EQ(r.status, Status::Refused);
    EXPECT_EQ(r.message, "Proxy refused: wrong user name or password.");
    EXPECT_EQ(client.everythingSent(proxy), kGreetingWithLogin + login);
}

// A user without a password still makes the greeting offer method 2. Only when the proxy picks
// that method is the password needed, and the call then ends with PasswordWanted instead of
// sending a login with an empty one.
TEST(Socks5TunnelTest, LoginWithoutAKnownPasswordWantsItBeforeSendingMore)
{
    LoopbackServer proxy(Script().waitForBytes(kGreetingWithLogin.size()).send(bytesOf({5, 2})));
    ProxyClient client(proxy);
    const TunnelResult r = tunnel(client, {"alice", std::nullopt});
    EXPECT_EQ(r.status, Status::PasswordWanted);
    EXPECT_EQ(r.message, "The proxy asks for the password of \"alice\".");
    EXPECT_EQ(client.everythingSent(proxy), kGreetingWithLogin);
}

// The counterpart of the test above: the proxy picks method 0, so the missing password does not
// matter and CONNECT follows the greeting directly.
TEST(Socks5TunnelTest, UserSetButNoLoginChosen)
{
    LoopbackServer proxy(Script()
                             .waitForBytes(kGreetingWithLogin.size())
                             .send(kNoLoginChosen)
                             .waitForBytes(kGreetingWithLogin.size() + kConnect.size())
                             .send(kSucceeded));
    ProxyClient client(proxy);
    const TunnelResult r = tunnel(client, {"alice", std::nullopt});
    EXPECT_EQ(r.status, Status::Open) << r.message;
    EXPECT_EQ(client.everythingSent(proxy), kGreetingWithLogin + kConnect);
}

// 0xFF is the proxy's way to say that no offered method suits it, which counts as Refused. Any
// other method that was not in the greeting breaks the protocol and counts as Failed: method 2
// when no user was set, or method 1 even with a user.
TEST(Socks5TunnelTest, ChoiceOfLogin)
{
    const struct {
        const char* name;
        ProxyCredentials credentials;
        int method;
        Status status;
        std::string message;
    } cases[] = {
        {"none acceptable", {}, 0xFF, Status::Refused, "Proxy refused: it accepts none of the offered ways to log in."},
        {"none acceptable with a user",
         {"alice", "pw"},
         0xFF,
         Status::Refused,
         "Proxy refused: it accepts none of the offered ways to log in."},
        {"login that was not offered",
         {},
         2,
         Status::Failed,
         "The proxy chose a way to log in that was not offered (0x02)."},
        {"another way",
         {"alice", "pw"},
         1,
         Status::Failed,
         "The proxy chose a way to log in that was not offered (0x01)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three bytes is the length of the shorter greeting, so one script serves the cases
        // without a user and those with one, whose greeting has four.
        LoopbackServer proxy(Script().waitForBytes(3).send(bytesOf({5, c.method})));
        ProxyClient client(proxy);
        const TunnelResult r = tunnel(client, c.credentials);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.message, c.message);
    }
}

// Each answer starts with a version byte that is checked before the rest is trusted to mean
// anything: 5 for the greeting and CONNECT, but 1 for the login. An HTTP answer is reported as
// 0x48 because that is the letter H.
TEST(Socks5TunnelTest, WrongVersionBytes)
{
    // Five bytes, so the script that checks the login answer waits for 4 and then for 4 + 5 = 9.
    // Its answer {5, 0} has the status byte of a success and must fail on the version alone.
    const std::string login = bytesOf({1, 1}) + "u" + bytesOf({1}) + "p";
    const struct {
        const char* name;
        Script script;
        ProxyCredentials credentials;
        std::string message;
    } cases[] = {
        {"greeting answered by SOCKS4",
         Script().waitForBytes(3).send(bytesOf({4, 0})),
         {},
         "The proxy's answer is not SOCKS5: its version byte is 0x04."},
        {"greeting answered by HTTP",
         Script().waitForBytes(3).send("HTTP/1.1 400 Bad Request\r\n\r\n"),
         {},
         "The proxy's answer is not SOCKS5: its version byte is 0x48."},
        {"login answered with the SOCKS version",
         Script().waitForBytes(4).send(bytesOf({5, 2})).waitForBytes(4 + login.size()).send(bytesOf({5, 0})),
         {"u", "p"},
         "The proxy's answer to the user name and password has the version byte 0x05 instead of 0x01."},
        {"CONNECT answered with version 0",
         connectAnswered(bytesOf({0, 0, 0, 1, 10, 0, 0, 1, 0, 80})),
         {},
         "The proxy's answer is not SOCKS5: its version byte is 0x00."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer proxy(c.script);
        ProxyClient client(proxy);
        const TunnelResult r = tunnel(client, c.credentials);
        EXPECT_EQ(r.status, Status::Failed);
        EXPECT_EQ(r.message, c.message);
    }
}

// The address type tells how many bytes follow, so with an unknown one the end of the reply cannot
// be found and the handshake has to fail, although the reply code is 0.
TEST(Socks5TunnelTest, UnknownAddressTypeInTheReplyFails)
{
    // The known types are 1, 3 and 4. These values lie below, between and just above them, and at
    // the top of the byte's range.
    for (const int type : {0, 2, 5, 0xFF}) {
        SCOPED_TRACE(type);
        LoopbackServer proxy(connectAnswered(bytesOf({5, 0, 0, type, 10, 0, 0, 1, 0, 80})));
        ProxyClient client(proxy);
        const TunnelResult r = tunnel(client);
        EXPECT_EQ(r.status, Status::Failed);
        EXPECT_EQ(r.message,
                  "The proxy's answer has an unknown address type " + byteText(static_cast<unsigned char>(type)) + ".");
    }
}

// Codes 1 to 8 have a text of their own. From 9 on the code itself is shown as two hex digits, so
// 0x2A gives "reply code 0x2A".
TEST(Socks5TunnelTest, EachReplyCodeIsRefusedByName)
{
    const struct {
        int code;
        std::string message;
    } cases[] = {
        {1, "Proxy refused: general failure."},
        {2, "Proxy refused: connection not allowed by the proxy's rules."},
        {3, "Proxy refused: network unreachable."},
        {4, "Proxy refused: host unreachable."},
        {5, "Proxy refused: connection refused by the destination."},
        {6, "Proxy refused: TTL expired."},
        {7, "Proxy refused: command not supported."},
        {8, "Proxy refused: address type not supported."},
        {9, "Proxy refused: reply code 0x09."},
        {0x2A, "Proxy refused: reply code 0x2A."},
        {0xFF, "Proxy refused: reply code 0xFF."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // A refusal has the same layout as a success, here with an all-zero IPv4 address and port.
        LoopbackServer proxy(connectAnswered(bytesOf({5, c.code, 0, 1, 0, 0, 0, 0, 0, 0})));
        ProxyClient client(proxy);
        const TunnelResult r = tunnel(client);
        EXPECT_EQ(r.status, Status::Refused);
        EXPECT_EQ(r.message, c.message);
    }
}

// The connection ends at each place where the tunnel waits for bytes, including halfway through an
// answer. The message is the same for all of them, and a partial answer is never taken for a whole
// one.
TEST(Socks5TunnelTest, CloseInTheMiddleFails)
{
    const ProxyCredentials login{"u", "p"};
    const struct {
        const char* name;
        // The login script waits for 4 + 5 bytes, the greeting and the login of "u" and "p", then
        // sends one of the two answer bytes. In the last case the length byte 2 is satisfied by
        // "ab", so only the two port bytes are absent.
        Script script;
        ProxyCredentials credentials;
    } cases[] = {
        {"before any answer", Script().waitForBytes(3).close(), {}},
        {"half the method answer", Script().waitForBytes(3).send(bytesOf({5})).close(), {}},
        {"half the login answer",
         Script().waitForBytes(4).send(bytesOf({5, 2})).waitForBytes(4 + 5).send(bytesOf({1})).close(), login},
        {"part of the CONNECT reply", connectAnswered(bytesOf({5, 0, 0})), {}},
        {"part of the bound address", connectAnswered(bytesOf({5, 0, 0, 1, 10, 0, 0})), {}},
        {"bound name without its port", connectAnswered(bytesOf({5, 0, 0, 3, 2}) + "ab"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer proxy(c.script);
        ProxyClient client(proxy);
        const TunnelResult r = tunnel(client, c.credentials);
        EXPECT_EQ(r.status, Status::Failed);
        EXPECT_EQ(r.message, "The proxy closed the connection during its handshake.");
    }
}

TEST(Socks5TunnelTest, NoAnswerByTheDeadlineTimesOut)
{
    // The proxy answers the greeting, then says nothing to CONNECT.
    LoopbackServer proxy(Script().waitForBytes(3).send(kNoLoginChosen));
    // The script has no close() at its end, because a closed connection would give Failed instead
    // of TimedOut.
    ProxyClient client(proxy);
    // The start is taken once and the deadline derived from it, so the lower bound of 200ms holds
    // exactly. The upper bound is loose to allow for a busy machine.
    const auto start = std::chrono::steady_clock::now();
    const TunnelResult r = tunnel(client, kNoUser, start + 200ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, Status::TimedOut);
    EXPECT_EQ(r.message, "The proxy did not answer in time.");
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 5s);
    EXPECT_EQ(client.everythingSent(proxy), kGreeting + kConnect);
}

// The script could carry the handshake through to Open, so Woken and an empty record show that the
// wake descriptor is looked at before the first send.
TEST(Socks5TunnelTest, SignalledBeforeTheCallSendsNothing)
{
    LoopbackServer proxy(connectAnswered(kSucceeded));
    ProxyClient client(proxy);
    WakeFd wake;
    wake.signal();
    const TunnelResult r = tunnel(client, kNoUser, farDeadline(), wake.fd());
    EXPECT_EQ(r.status, Status::Woken);
    EXPECT_EQ(client.everythingSent(proxy), "");
}

TEST(Socks5TunnelTest, SignalWhileWaitingForTheReplyEndsAtOnce)
{
    LoopbackServer proxy(Script().waitForBytes(3).send(kNoLoginChosen)); // CONNECT is never answered
    ProxyClient client(proxy);
    WakeFd wake;
    // The signal waits until the greeting and CONNECT, 21 bytes, have reached the proxy on its
    // first connection. That places the wake-up after the last send, while the tunnel waits for
    // the reply.
    std::thread stopper([&] {
        if (proxy.waitReceived(0, kGreeting.size() + kConnect.size()))
            wake.signal();
    });
    const auto start = std::chrono::steady_clock::now();
    // The deadline of 60s lies far beyond the 10s allowed below, so a call that missed the signal
    // cannot pass by timing out.
    const TunnelResult r = tunnel(client, kNoUser, start + 60s, wake.fd());
    // The thread refers to locals of this test and must be joined before they go. A std::thread
    // destroyed while still joinable ends the program.
    stopper.join();
    EXPECT_EQ(r.status, Status::Woken);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}
