// The connect step that picks the connection's HTTP: ALPN over TLS, prior
// knowledge without it, and what each side sees; a handshake that failed
// because the server refused every protocol offered.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "protocol/h2_connect_step.h"
#include "protocol/http2_stream.h"
#include "protocol/http_protocol.h"
#include "protocol/protocol_messages.h"
#include "tls/tls_connect.h"
#include "tls_test_client.h"
#include "tls_test_server.h"

namespace {

// The 24 bytes an HTTP/2 client must send first on a connection. The tests compare only this
// prefix, since frames follow it.
const std::string kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// The TLS step as h2ConnectStep wraps it. The ALPN offer comes from the same protocol the test
// hands to h2ConnectStep, so the offer and the judgement of the server's pick agree.
StreamWrap tlsWrap(HttpProtocol protocol)
{
    TlsConnectOptions options;
    options.serverText = "localhost";
    options.alpn = alpnOffer(protocol);
    return tlsStep(options);
}

struct AlpnCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only characters gtest
    // allows there.
    const char* name;
    std::vector<std::string> serverAgrees; // empty: the server ignores ALPN
    HttpProtocol protocol;
    // What the server must have seen offered, in this order.
    std::vector<std::string> offered;
    bool h2;           // the step gives an HTTP/2 stream
    const char* error; // or fails with this
};

class H2ConnectStepAlpn : public testing::TestWithParam<AlpnCase> {};

// Runs a real handshake against a local TLS server and checks both ends: the offer as the server
// received it, then the stream or the error the step gave.
TEST_P(H2ConnectStepAlpn, TheServersPickDecides)
{
    const AlpnCase& c = GetParam();
    TlsTestServer::Options options;
    options.alpn = c.serverAgrees;
    TlsTestServer server(options);
    TestSocket socket(server.address(), server.port());
    auto log = std::make_shared<FrameLog>();
    const StreamWrap wrap =
        h2ConnectStep(tlsWrap(c.protocol), c.protocol, H2Target{true, "localhost", server.port()}, log);
    StreamStep step = wrap(socket.fd(), -1);

    // Checked before the error branch, so the cases that fail also prove what was offered.
    EXPECT_EQ(server.offeredAlpn(0), c.offered);
    if (c.error != nullptr) {
        EXPECT_EQ(step.stream, nullptr);
        EXPECT_EQ(step.error, c.error);
        return;
    }
    ASSERT_NE(step.stream, nullptr) << step.error;
    EXPECT_TRUE(step.question.empty());
    auto* h2 = dynamic_cast<Http2Stream*>(step.stream.get());
    // The stream's type tells which HTTP was picked: a step that settles on HTTP/1.1 gives a
    // stream that is not an Http2Stream.
    EXPECT_EQ(h2 != nullptr, c.h2);
    if (c.h2) {
        EXPECT_EQ(step.alpn, "h2");
        // The preface went out at once, before any request.
        ASSERT_TRUE(server.waitReceived(0, kPreface.size()));
        EXPECT_EQ(server.received(0).substr(0, kPreface.size()), kPreface);
        EXPECT_GE(log->size(), 1u);
    } else {
        // A server that ignores ALPN leaves the pick empty, which counts as HTTP/1.1 here. The log
        // stays empty because no HTTP/2 frame was sent.
        EXPECT_EQ(step.alpn, c.serverAgrees.empty() ? "" : "http/1.1");
        EXPECT_EQ(log->size(), 0u);
    }
}

// These lists serve both as the server's protocols and as the expected offers. As offers they are
// compared in order, so h2 must stand first in kBoth.
const std::vector<std::string> kBoth{"h2", "http/1.1"};
const std::vector<std::string> kH2{"h2"};
const std::vector<std::string> kH1{"http/1.1"};

// The same HTTP/1.1 server gives a plain stream under H2WhenOffered but an error under H2Only,
// which has nothing to fall back on. Http11 against a server that knows both shows that h2 is not
// even offered.
INSTANTIATE_TEST_SUITE_P(
    Cases, H2ConnectStepAlpn,
    testing::Values(
        AlpnCase{"WhenOfferedH2Server", kBoth, HttpProtocol::H2WhenOffered, kBoth, true, nullptr},
        AlpnCase{"WhenOfferedH1Server", kH1, HttpProtocol::H2WhenOffered, kBoth, false, nullptr},
        AlpnCase{"WhenOfferedNoAlpnServer", {}, HttpProtocol::H2WhenOffered, kBoth, false, nullptr},
        AlpnCase{"OnlyH2Server", kBoth, HttpProtocol::H2Only, kH2, true, nullptr},
        AlpnCase{"OnlyH1Server", kH1, HttpProtocol::H2Only, kH2, false, "The server does not speak HTTP/2."},
        AlpnCase{"OnlyNoAlpnServer", {}, HttpProtocol::H2Only, kH2, false, "The server does not speak HTTP/2."},
        AlpnCase{"Http11", kBoth, HttpProtocol::Http11, kH1, false, nullptr}),
    [](const testing::TestParamInfo<AlpnCase>& i) { return std::string(i.param.name); });

// A self-signed certificate makes the step return a stream together with a question. The preface
// has to wait for the answer, or the server would get bytes from a client whose user may still
// refuse.
TEST(H2ConnectStep, AnUnverifiedServerHearsNothingBeforeTheUserAgrees)
{
    TlsTestServer::Options options;
    options.certificate = TlsTestCerts::Kind::SelfSigned;
    options.alpn = kBoth;
    TlsTestServer server(options);
    TestSocket socket(server.address(), server.port());
    const StreamWrap wrap = h2ConnectStep(tlsWrap(HttpProtocol::H2WhenOffered), HttpProtocol::H2WhenOffered,
                                          H2Target{true, "localhost", server.port()}, nullptr);
    StreamStep step = wrap(socket.fd(), -1);
    ASSERT_NE(step.stream, nullptr) << step.error;
    EXPECT_FALSE(step.question.empty());
    ASSERT_NE(dynamic_cast<Http2Stream*>(step.stream.get()), nullptr);
    // Nothing must arrive, so this wait is expected to run out; the test takes at least these 200
    // ms.
    EXPECT_FALSE(server.waitReceived(0, 1, std::chrono::milliseconds(200)));

    // Once agreed, the first request carries the preface before its HEADERS.
    auto& h2 = dynamic_cast<Http2Stream&>(*step.stream);
    const std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
    std::size_t sent = 0;
    EXPECT_EQ(h2.sendAll(request.data(), request.size(), sent, -1), 0) << h2.lastError();
    ASSERT_TRUE(server.waitReceived(0, kPreface.size()));
    EXPECT_EQ(server.received(0).substr(0, kPreface.size()), kPreface);
}

// An empty StreamWrap stands for no TLS step. With no ALPN to ask, H2Only alone decides for
// HTTP/2, and the preface goes out without waiting for a request.
TEST(H2ConnectStep, PriorKnowledgeSendsThePrefaceOverThePlainSocket)
{
    LoopbackServer server;
    TestSocket socket("127.0.0.1", server.port());
    const StreamWrap wrap =
        h2ConnectStep(StreamWrap{}, HttpProtocol::H2Only, H2Target{false, "127.0.0.1", server.port()}, nullptr);
    StreamStep step = wrap(socket.fd(), -1);
    ASSERT_NE(step.stream, nullptr) << step.error;
    EXPECT_NE(dynamic_cast<Http2Stream*>(step.stream.get()), nullptr);
    EXPECT_FALSE(step.ms.has_value()); // no TLS handshake to time
    ASSERT_TRUE(server.waitReceived(0, kPreface.size()));
    EXPECT_EQ(server.received(0).substr(0, kPreface.size()), kPreface);
}

// The texts are pinned as well as round-tripped, because a change to one would make values already
// stored unreadable. HTTP/1.1 is stored as the empty string. Parsing is exact: other case, a
// trailing space or the ALPN name "http/1.1" gives nullopt.
TEST(HttpProtocolText, StoredTextsRoundTrip)
{
    for (const HttpProtocol p : {HttpProtocol::Http11, HttpProtocol::H2WhenOffered, HttpProtocol::H2Only})
        EXPECT_EQ(parseHttpProtocol(httpProtocolText(p)), p);
    EXPECT_EQ(httpProtocolText(HttpProtocol::Http11), "");
    EXPECT_EQ(httpProtocolText(HttpProtocol::H2WhenOffered), "h2");
    EXPECT_EQ(httpProtocolText(HttpProtocol::H2Only), "h2only");
    for (const char* bad : {"H2", "h2 ", "http/1.1", "h3", "h2c", "1"})
        EXPECT_EQ(parseHttpProtocol(bad), std::nullopt) << bad;
}

const std::string kHandshakeFailed = "TLS handshake failed: tlsv1 alert no application protocol.";

// A TLS step that failed, with or without the alert.
StreamWrap failedHandshake(bool noCommonProtocol)
{
    // Ignores both arguments, so the test can pass -1 and needs no socket or server. The flag is
    // captured by value because the step runs after this function has returned.
    return [noCommonProtocol](int, int) {
        StreamStep step;
        step.error = kHandshakeFailed;
        step.noCommonProtocol = noCommonProtocol;
        // A recognisable time, to show that it survives when the error text is replaced.
        step.ms = 3;
        return step;
    };
}

struct Case {
    HttpProtocol protocol;
    bool noCommonProtocol;
    std::string error;
};

class H2ConnectStepFailedHandshake : public ::testing::TestWithParam<Case> {};

// Only the error text may change on the way through h2ConnectStep: there is still no stream, and
// the handshake's time is kept.
TEST_P(H2ConnectStepFailedHandshake, NamesWhatTheUserChose)
{
    const Case& c = GetParam();
    const StreamStep step = h2ConnectStep(failedHandshake(c.noCommonProtocol), c.protocol,
                                          H2Target{true, "127.0.0.1", 443}, std::make_shared<FrameLog>())(-1, -1);
    EXPECT_EQ(step.stream, nullptr);
    EXPECT_FALSE(step.woken);
    EXPECT_EQ(step.error, c.error);
    EXPECT_EQ(step.ms, 3);
}

// The text is replaced only when both hold: H2Only was chosen and the server found no common
// protocol. Each other row breaks one of the two conditions and must keep the handshake's own
// error.
INSTANTIATE_TEST_SUITE_P(Cases, H2ConnectStepFailedHandshake,
                         ::testing::Values(Case{HttpProtocol::H2Only, true, protocol_messages::kNotSpoken},
                                           Case{HttpProtocol::H2Only, false, kHandshakeFailed},
                                           Case{HttpProtocol::H2WhenOffered, true, kHandshakeFailed},
                                           Case{HttpProtocol::Http11, true, kHandshakeFailed}));

} // namespace
