// The handshake against the test server: certificates that pass and fail the
// check, names and addresses, SNI and ALPN, servers that are not TLS or stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <ostream>
#include <string>
#include <thread>

#include "test_data.h"
#include "tls/tls_handshake.h"
#include "tls/tls_messages.h"
#include "tls_session.h"
#include "tls_test_certs.h"
#include "tls_test_client.h"
#include "tls_test_server.h"

namespace {

using Kind = TlsTestCerts::Kind;
using Script = TlsTestServer::Script;

// A test name from any text: its letters and digits, then the case's number.
std::string caseName(const std::string& text, std::size_t index)
{
    std::string name;
    // GoogleTest accepts only letters, digits and underscores in a parameterised test's name, so
    // every other byte becomes '_'. The cast is needed because std::isalnum is undefined for a
    // negative char.
    for (const char c : text)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    // Texts that differ only in punctuation collapse to the same characters, and the names within
    // one suite must be unique; the index keeps them apart. "[::1]" at index 3 gives "___1__3".
    return name + "_" + std::to_string(index);
}

// The parameterised fixtures below inherit this set-up, so it runs once for each of their suites,
// before the suite's first test. Whatever work the first call for the certificates does thus falls
// outside the test bodies and their time limits.
class TlsHandshakeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TlsTestCerts::shared(); }
};

const char* outcomeName(TlsOutcome o)
{
    // There is no default label, so a compiler that checks enum switches can report an outcome
    // added later without a name. The return after the switch only serves a value outside the
    // enum.
    switch (o) {
    case TlsOutcome::Ok:
        return "Ok";
    case TlsOutcome::Unverified:
        return "Unverified";
    case TlsOutcome::Failed:
        return "Failed";
    case TlsOutcome::Woken:
        return "Woken";
    case TlsOutcome::TimedOut:
        return "TimedOut";
    }
    return "?";
}

// Sends a request, takes a response of another size back, byte for byte.
void expectExchange(TlsSession& s, TlsTestServer& server, std::size_t connection, const std::string& request,
                    const std::string& response)
{
    // The ASSERT macros here leave only this function. A calling test would run on after a
    // failure, which is why the exchange is the last thing its callers do.
    std::size_t sent = 0;
    ASSERT_EQ(s.stream().sendAll(request.data(), request.size(), sent, -1), 0);
    EXPECT_EQ(sent, request.size());
    // sendAll returns when the bytes are handed over, not when the server has read them. Comparing
    // before this wait could see only a part of the request.
    ASSERT_TRUE(server.waitReceived(connection, request.size()));
    EXPECT_EQ(server.received(connection), request);
    // The draining ends when the connection does, so the server's script has to close after its
    // response. A final 0 is the regular end; a broken session would give -1 here.
    const Drained d = receiveAll(s.stream());
    EXPECT_EQ(d.last, 0);
    // Compared as a bool, with only the sizes in the message: EXPECT_EQ would print both strings,
    // and a response can be 1500000 bytes long.
    EXPECT_TRUE(d.bytes == response) << "got " << d.bytes.size() << " of " << response.size() << " bytes";
}

// The flag chooses the address family the server listens on, and the text is what the client
// checks the certificate against. They have to fit together: a case with an IPv6 text sets the
// flag.
struct ValidCase {
    std::string serverText;
    bool ipv6;
};

// GoogleTest finds this by the argument's type and uses it to show the parameter; without it, the
// report would hold a dump of the struct's raw bytes.
void PrintTo(const ValidCase& c, std::ostream* os)
{
    *os << c.serverText;
}

class TlsValidTest : public TlsHandshakeTest, public ::testing::WithParamInterface<ValidCase> {};

TEST_P(TlsValidTest, VerifiedAndExchangesByteForByte)
{
    // A machine without an IPv6 loopback cannot run the server for these cases, so they count as
    // skipped and not as failed.
    if (GetParam().ipv6 && !TlsTestServer::ipv6Available())
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    // A TLS record carries at most 16384 bytes of data, so both texts have to be split and joined
    // again: the request needs at least 19 records and the response at least 92.
    const std::string request = patternBytes(300000, 7, 1);
    const std::string response = patternBytes(1500000, 13, 5);
    TlsTestServer::Options options;
    options.ipv6 = GetParam().ipv6;
    // The server answers only after the whole request has come in, so the two directions follow
    // one another. The close is what lets the client's reading come to an end.
    TlsTestServer server(Script().waitForBytes(request.size()).send(response).close(), options);
    TlsSession s(server, GetParam().serverText);

    // The text of the reason goes into the message because an outcome alone would not tell which
    // step of the handshake or of the check went wrong.
    ASSERT_EQ(s.result.outcome, TlsOutcome::Ok) << outcomeName(s.result.outcome) << ": " << s.result.reason;
    EXPECT_TRUE(s.result.reason.empty());
    EXPECT_GE(s.result.milliseconds, 0.0);
    const TlsPeerInfo& peer = s.result.peer;
    EXPECT_TRUE(peer.verified);
    EXPECT_EQ(peer.protocol, "TLSv1.3");
    EXPECT_FALSE(peer.cipher.empty());
    EXPECT_EQ(peer.alpn, "http/1.1");
    EXPECT_EQ(peer.subject, "CN=localhost,O=Brackenfold test");
    EXPECT_EQ(peer.issuer, "CN=Brackenfold test CA,O=Brackenfold test");
    EXPECT_EQ(peer.altNames, (std::vector<std::string>{"DNS:localhost", "IP:127.0.0.1", "IP:::1"}));
    // Only the layout of the date is checked, by its length of 23 characters, as the test does not
    // fix the dates themselves.
    EXPECT_EQ(peer.notBefore.size(), std::string("2026-12-16 04:10:00 UTC").size());
    // Comparing the dates as text is enough: the year comes first and each field has a fixed
    // width, so alphabetical order is also the order in time.
    EXPECT_LT(peer.notBefore, peer.notAfter);
    // The stream carries the peer's details itself and works on the caller's descriptor, not on a
    // duplicate, so details and descriptor can still be asked for once the result is out of reach.
    EXPECT_EQ(s.result.stream->peer().subject, peer.subject);
    EXPECT_EQ(s.result.stream->fd(), s.socket.fd());
    expectExchange(s, server, 0, request, response);
}

INSTANTIATE_TEST_SUITE_P(Addresses, TlsValidTest,
                         ::testing::Values(ValidCase{"localhost", false}, ValidCase{"127.0.0.1", false},
                                           ValidCase{"::1", true}, ValidCase{"[::1]", true}),
                         [](const auto& info) { return caseName(info.param.serverText, info.index); });

// The reason depends on the pair of certificate and text, not on the certificate alone: the
// NameMismatch one gives "hostname mismatch" for localhost and "IP address mismatch" for
// 127.0.0.1. The reason is compared word for word.
struct BadCertCase {
    Kind kind;
    std::string serverText;
    std::string reason;
};

void PrintTo(const BadCertCase& c, std::ostream* os)
{
    *os << TlsTestCerts::baseName(c.kind) << " " << c.serverText;
}

class TlsBadCertificateTest : public TlsHandshakeTest, public ::testing::WithParamInterface<BadCertCase> {};

TEST_P(TlsBadCertificateTest, UnverifiedWithReasonThenExchanges)
{
    TlsTestServer::Options options;
    options.certificate = GetParam().kind;
    // This server ends the connection without a close_notify, and the exchange at the end of the
    // test still expects a final 0, so such an end must not count as a failure.
    TlsTestServer server(Script().waitForHeaderEnd().send("HTTP/1.1 200 OK\r\n\r\nhi").closeWithoutNotify(), options);
    TlsSession s(server, GetParam().serverText);

    // Unverified differs from Failed: the handshake has run to its end and a usable stream exists,
    // but whether to go on is left to the caller.
    ASSERT_EQ(s.result.outcome, TlsOutcome::Unverified) << outcomeName(s.result.outcome) << ": " << s.result.reason;
    EXPECT_EQ(s.result.reason, GetParam().reason);
    EXPECT_FALSE(s.result.peer.verified);
    EXPECT_EQ(s.result.peer.verifyError, GetParam().reason);
    EXPECT_FALSE(s.result.peer.subject.empty());
    EXPECT_FALSE(s.result.peer.issuer.empty());
    EXPECT_FALSE(s.result.peer.notAfter.empty());
    const std::string question = tls_messages::unverifiedQuestion(s.result.reason, s.result.peer);
    // Built from the same result the user would be asked about, so the test holds for every
    // certificate in the list. The full stop after the reason comes from the message, not from the
    // reason.
    EXPECT_EQ(question, "The server's certificate could not be verified: " + GetParam().reason +
                            ".\r\nSubject: " + s.result.peer.subject + "\r\nIssuer: " + s.result.peer.issuer +
                            "\r\nValid until: " + s.result.peer.notAfter + "\r\nConnect anyway?");
    // Yes: the same session goes on.
    ASSERT_NE(s.result.stream, nullptr);
    // The blank line at the end of the request is what the script waits for. Without it the server
    // would not answer, and the client would wait with no time limit.
    expectExchange(s, server, 0, "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\nhi");
}

INSTANTIATE_TEST_SUITE_P(Certificates, TlsBadCertificateTest,
                         ::testing::Values(BadCertCase{Kind::NameMismatch, "localhost", "hostname mismatch"},
                                           BadCertCase{Kind::NameMismatch, "127.0.0.1", "IP address mismatch"},
                                           BadCertCase{Kind::Valid, "127.0.0.2", "IP address mismatch"},
                                           BadCertCase{Kind::SelfSigned, "localhost", "self-signed certificate"},
                                           BadCertCase{Kind::Expired, "localhost", "certificate has expired"},
                                           BadCertCase{Kind::UntrustedCa, "localhost",
                                                       "self-signed certificate in certificate chain"}),
                         [](const auto& info) {
                             return caseName(TlsTestCerts::baseName(info.param.kind) + "_" + info.param.serverText,
                                             info.index);
                         });

TEST_F(TlsHandshakeTest, ExpiredCertificateShowsWhenItEnded)
{
    TlsTestServer::Options options;
    // Expiry only makes the session unverified, so the peer's dates are still filled in and can be
    // shown to the user.
    options.certificate = Kind::Expired;
    TlsTestServer server(options);
    TlsSession s(server, "localhost");
    ASSERT_EQ(s.result.outcome, TlsOutcome::Unverified);
    // Ended a day ago, began two days ago.
    EXPECT_LT(s.result.peer.notBefore, s.result.peer.notAfter);
    EXPECT_NE(s.result.peer.notAfter.find(" UTC"), std::string::npos);
}

// No value in sni means that the server must see no server name at all, which is not the same as
// an empty one. The flag has a default so that the IPv4 cases can leave it out.
struct NameCase {
    std::string serverText;
    std::optional<std::string> sni;
    bool ipv6 = false;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.serverText;
}

class TlsServerNameTest : public TlsHandshakeTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(TlsServerNameTest, SniForNamesOnlyAndAlpnHttp11Only)
{
    if (GetParam().ipv6 && !TlsTestServer::ipv6Available())
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    TlsTestServer::Options options;
    options.ipv6 = GetParam().ipv6;
    TlsTestServer server(options);
    TlsSession s(server, GetParam().serverText);
    ASSERT_EQ(s.result.outcome, TlsOutcome::Ok) << s.result.reason;
    // The client can be done before the server's side has finished its part. What the server noted
    // about the client's hello is read only after this wait.
    ASSERT_TRUE(server.waitHandshake(0));
    // The server name extension is defined for host names only (RFC 6066 rules out address
    // literals), so for an address the client has to leave it out and check the certificate's IP
    // entries.
    EXPECT_EQ(server.serverName(0), GetParam().sni);
    EXPECT_EQ(server.offeredAlpn(0), std::vector<std::string>{"http/1.1"});
}

INSTANTIATE_TEST_SUITE_P(Names, TlsServerNameTest,
                         ::testing::Values(NameCase{"localhost", "localhost"}, NameCase{"127.0.0.1", std::nullopt},
                                           NameCase{"127.1", std::nullopt}, NameCase{"::1", std::nullopt, true},
                                           NameCase{"[::1]", std::nullopt, true},
                                           NameCase{"[::1%lo]", std::nullopt, true}),
                         [](const auto& info) { return caseName(info.param.serverText, info.index); });

// An empty agreed text stands for no protocol chosen, whether the server knows no ALPN protocols
// or shares none with the client.
struct AlpnCase {
    std::vector<std::string> serverProtocols;
    std::string agreed;
};

void PrintTo(const AlpnCase& c, std::ostream* os)
{
    *os << c.serverProtocols.size() << " protocols";
}

class TlsAlpnTest : public TlsHandshakeTest, public ::testing::WithParamInterface<AlpnCase> {};

TEST_P(TlsAlpnTest, ResultIsWhatTheServerAgreedTo)
{
    TlsTestServer::Options options;
    options.alpn = GetParam().serverProtocols;
    TlsTestServer server(options);
    TlsSession s(server, "localhost");
    ASSERT_EQ(s.result.outcome, TlsOutcome::Ok) << s.result.reason;
    EXPECT_EQ(s.result.peer.alpn, GetParam().agreed);
}

// The client offers http/1.1 alone, so a server that prefers h2 still ends up with http/1.1. A
// server with only h2 agrees to nothing, and the handshake has to succeed all the same.
INSTANTIATE_TEST_SUITE_P(Servers, TlsAlpnTest,
                         ::testing::Values(AlpnCase{{"http/1.1"}, "http/1.1"}, AlpnCase{{"h2", "http/1.1"}, "http/1.1"},
                                           AlpnCase{{}, ""}, AlpnCase{{"h2"}, ""}),
                         [](const auto& info) {
                             // The protocols are joined into one text for the name: h2 and
                             // http/1.1 at index 1 become "h2_http_1_1__1", and the empty list at
                             // index 2 becomes "_2".
                             std::string list;
                             for (const std::string& p : info.param.serverProtocols)
                                 list += p + "_";
                             return caseName(list, info.index);
                         });

TEST_F(TlsHandshakeTest, Tls12ServerIsAccepted)
{
    TlsTestServer::Options options;
    // Capping the server at TLS 1.2 forces the client down from 1.3. Together with the OnlyTls11
    // case below, this pins the lowest version the client takes.
    options.maxVersion = TLS1_2_VERSION;
    TlsTestServer server(Script().waitForHeaderEnd().send("ok").close(), options);
    TlsSession s(server, "localhost");
    ASSERT_EQ(s.result.outcome, TlsOutcome::Ok) << s.result.reason;
    EXPECT_EQ(s.result.peer.protocol, "TLSv1.2");
    EXPECT_EQ(s.result.peer.alpn, "http/1.1");
    expectExchange(s, server, 0, "GET / HTTP/1.1\r\n\r\n", "ok");
}

// The name is used as the test's name as it stands, without caseName, so it may hold only letters,
// digits and underscores and must be unique in the list.
struct FailCase {
    std::string name;
    Script script;
    TlsTestServer::Options options;
    std::string reason; // empty: any
};

void PrintTo(const FailCase& c, std::ostream* os)
{
    *os << c.name;
}

class TlsFailedTest : public TlsHandshakeTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(TlsFailedTest, FailsWithReasonAndLeavesTheSocketOpen)
{
    TlsTestServer server(GetParam().script, GetParam().options);
    // The -1 means no wake descriptor. The limit of 20000 ms turns a handshake that hangs into
    // TimedOut, which fails the next check instead of blocking the whole run.
    auto s = std::make_unique<TlsSession>(server, "localhost", -1, 20000);
    EXPECT_EQ(s->result.outcome, TlsOutcome::Failed) << outcomeName(s->result.outcome);
    EXPECT_EQ(s->result.stream, nullptr);
    EXPECT_FALSE(s->result.reason.empty());
    // Where a case gives no reason, the test only asks that there is one, as checked just above.
    if (!GetParam().reason.empty()) {
        EXPECT_EQ(s->result.reason, GetParam().reason);
    }
    // The socket belongs to the caller even when the handshake fails, so the handshake must not
    // close it.
    EXPECT_TRUE(s->socket.open());
    EXPECT_EQ(tls_messages::handshakeFailed(s->result.reason), "TLS handshake failed: " + s->result.reason + ".");
}

TlsTestServer::Options sixteenMegabyteChain()
{
    TlsTestServer::Options o;
    // The length of a handshake message has 24 bits, at most 16777215, so a chain of this size can
    // still be announced. It is the client's own size limit that has to refuse it.
    o.chainBytes = 16000000;
    return o;
}

TlsTestServer::Options onlyTls11()
{
    TlsTestServer::Options o;
    // Both ends of the range are set, so the server speaks TLS 1.0 and 1.1 and has no version in
    // common with the client.
    o.minVersion = TLS1_VERSION;
    o.maxVersion = TLS1_1_VERSION;
    return o;
}

// The plain scripts wait for one byte so that the client's hello is under way before they act. An
// HTTP answer is read as a record header, where "TT" stands in place of the version, hence "wrong
// version number". The first case does not close, so the error has to come from the bytes alone.
INSTANTIATE_TEST_SUITE_P(
    Servers, TlsFailedTest,
    ::testing::Values(
        FailCase{"PlainHttp",
                 Script().plain().waitForBytes(1).sendRaw("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"),
                 {},
                 "wrong version number"},
        FailCase{"PlainHttpThenClose",
                 Script().plain().waitForBytes(1).sendRaw("HTTP/1.0 400 Bad Request\r\n\r\n").close(),
                 {},
                 "wrong version number"},
        FailCase{"Garbage", Script().plain().waitForBytes(1).sendRaw(patternBytes(5000, 37, 3)), {}, ""},
        FailCase{"CloseAfterHello", Script().plain().waitForBytes(1).close(), {}, "the server closed the connection"},
        FailCase{"ResetAfterHello", Script().plain().waitForBytes(1).reset(), {}, "Connection reset by peer"},
        FailCase{"HalfHandshakeThenClose", Script().plain().halfHandshake().close(), {}, ""},
        FailCase{"SixteenMegabyteChain", Script(), sixteenMegabyteChain(), "excessive message size"},
        FailCase{"OnlyTls11", Script(), onlyTls11(), ""}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return info.param.name; });

TEST_F(TlsHandshakeTest, ServerThatStopsMidHandshakeTimesOut)
{
    TlsTestServer server(Script().plain().halfHandshake());
    // The server keeps the connection open after half its answer, so only the limit of 300 ms can
    // end this handshake. The measured time is checked against the same number, so giving up early
    // fails too.
    TlsSession s(server, "localhost", -1, 300);
    EXPECT_EQ(s.result.outcome, TlsOutcome::TimedOut) << outcomeName(s.result.outcome) << ": " << s.result.reason;
    EXPECT_EQ(s.result.stream, nullptr);
    EXPECT_GE(s.result.milliseconds, 300.0);
    EXPECT_TRUE(s.socket.open());
}

TEST_F(TlsHandshakeTest, SilentServerTimesOut)
{
    TlsTestServer server(Script().plain());
    // Unlike the case above, not one byte arrives, so the limit has to cover the wait for the
    // first answer as well.
    TlsSession s(server, "localhost", -1, 200);
    EXPECT_EQ(s.result.outcome, TlsOutcome::TimedOut);
}

TEST_F(TlsHandshakeTest, WakeDuringHandshakeAbandonsIt)
{
    TlsTestServer server(Script().plain().halfHandshake());
    WakeFd wake;
    // The socket is opened by hand because the handshake must run on another thread. Socket and
    // wake are declared before the future: the future of std::async waits in its destructor, which
    // runs first, so the references in the lambda stay valid.
    TestSocket socket(server.address(), server.port());
    auto handshake = std::async(std::launch::async, [&] {
        return tlsHandshake(socket.fd(), {.serverText = "localhost", .timeoutMs = -1}, wake.fd());
    });
    ASSERT_TRUE(server.waitScriptDone(0)); // half the server's answer is out; the client waits for the rest
    wake.signal();
    // The handshake has no time limit of its own here, so this wait is what notices a wake-up that
    // is not heeded.
    ASSERT_EQ(handshake.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const TlsHandshakeResult r = handshake.get();
    EXPECT_EQ(r.outcome, TlsOutcome::Woken);
    EXPECT_EQ(r.stream, nullptr);
    EXPECT_TRUE(socket.open());
}

TEST_F(TlsHandshakeTest, WokenBeforeStartDoesNotStart)
{
    TlsTestServer server;
    WakeFd wake;
    wake.signal();
    // The wake is already signalled when the handshake is called, so it has to be looked at before
    // the first byte goes out.
    TlsSession s(server, "localhost", wake.fd());
    EXPECT_EQ(s.result.outcome, TlsOutcome::Woken);
    ASSERT_TRUE(server.waitConnections(1));
    // The TCP connection exists, but no handshake may show up on it; the short limit is the time
    // the server is given to see one.
    EXPECT_FALSE(server.waitHandshake(0, std::chrono::milliseconds(200)));
}

TEST_F(TlsHandshakeTest, EmptyServerNameFails)
{
    TlsTestServer server;
    // Without a name there is nothing to check the certificate against, so the outcome is Failed
    // and not Unverified, which would lead to a question to the user.
    TlsSession s(server, "");
    EXPECT_EQ(s.result.outcome, TlsOutcome::Failed);
    EXPECT_EQ(s.result.reason, "no server name");
}

TEST_F(TlsHandshakeTest, DestroyingTheStreamSendsCloseNotifyAndKeepsTheSocket)
{
    TlsTestServer server;
    TlsSession s(server, "localhost");
    ASSERT_EQ(s.result.outcome, TlsOutcome::Ok);
    ASSERT_TRUE(server.waitHandshake(0));
    // Only the stream is destroyed, not the socket, so what the server notices next can only come
    // from the stream's destructor.
    s.result.stream.reset();
    EXPECT_TRUE(server.waitPeerClosed(0)); // the close_notify: the socket itself is still open
    EXPECT_TRUE(s.socket.open());
}

} // namespace
