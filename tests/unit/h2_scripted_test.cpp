// Http2Stream against a server whose frames are written by hand: the exact
// response text (interim responses, trailers, 204), every way a stream or the
// connection ends (GOAWAY, RST_STREAM, the peer's close), a window that never
// opens, and hostile frames (broken framing, PUSH_PROMISE, no :status, huge
// header blocks, floods). Each ends with a clear message, never a hang.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "h2_answering_stream.h"
#include "h2_frames.h"
#include "h2_test_client.h"
#include "loopback_server.h"
#include "protocol/h2_codes.h"
#include "protocol/protocol_messages.h"
#include "scripted_stream.h"
#include "test_data.h"
#include "transfer/socket_wait.h"

namespace {

namespace msg = protocol_messages;
namespace f = h2frames;
using Script = LoopbackServer::Script;
using namespace std::chrono_literals;
using namespace std::string_literals;

const std::string kGet = "GET /r HTTP/1.1\r\nHost: test\r\n\r\n";

// The server's SETTINGS at once; `frames` once the test has sent its request
// and released the connection; then the close, when asked.
Script answer(const std::string& frames, bool close = false)
{
    Script s;
    s.send(f::settings()).waitRelease().send(frames);
    if (close)
        s.close();
    return s;
}

// A request on a fresh stream and the server's answer to it.
Received exchangeWith(LoopbackServer& server, H2Client& client, const std::string& request = kGet,
                      std::size_t connection = 0)
{
    std::size_t sent = 0;
    const long status = client.send(request, sent);
    EXPECT_EQ(status, 0) << client.stream().lastError();
    server.release(connection);
    return client.receiveAll();
}

// The frames the client sent on the connection so far.
std::vector<f::Frame> clientFrames(const LoopbackServer& server)
{
    return f::clientFrames(server.received(0));
}

// Waits until the client has sent a frame of this type (on this stream).
bool waitClientFrame(const LoopbackServer& server, std::uint8_t type, std::int64_t stream = -1)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (std::size_t have = server.received(0).size(); std::chrono::steady_clock::now() < deadline;) {
        if (f::find(f::clientFrames(server.received(0)), type, stream))
            return true;
        server.waitReceived(0, ++have, 100ms);
        have = server.received(0).size();
    }
    return false;
}

std::string withoutTime(const std::string& entry)
{
    return std::regex_replace(entry, std::regex(R"(^ *\d+ ms )"), "");
}

// The log's entries without their times.
std::vector<std::string> logEntries(Http2Stream& stream)
{
    std::vector<std::string> out;
    for (const std::string& e : stream.frameLog()->entries())
        out.push_back(withoutTime(e));
    return out;
}

bool hasEntry(Http2Stream& stream, const std::string& entry)
{
    const std::vector<std::string> entries = logEntries(stream);
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

std::string head200(const std::string& more = "")
{
    return f::headers(1, f::kStatus200 + more);
}

} // namespace

// flush() right after the connection stands: the server hears the preface
// before any request.
TEST(H2ScriptedTest, PrefaceBeforeAnyRequest)
{
    LoopbackServer server(Script().send(f::settings()));
    H2Client client(server.port());
    ASSERT_EQ(client.stream().flush(-1), 0) << client.stream().lastError();
    const std::size_t prefaceSize = f::kClientMagic.size() + (9 + 18) + (9 + 4);
    ASSERT_TRUE(server.waitReceived(0, prefaceSize));
    const std::vector<f::Frame> frames = clientFrames(server);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, f::kSettings);
    EXPECT_EQ(frames[0].flags, 0);
    EXPECT_EQ(frames[1].type, f::kWindowUpdate);
    // The server's SETTINGS may have come in time to be acknowledged; nothing else.
    for (std::size_t i = 2; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].type, f::kSettings) << i;
        EXPECT_EQ(frames[i].flags, f::kAck) << i;
    }
    EXPECT_LE(frames.size(), 3u);
    // Nothing was asked: no response, and no wait for one.
    char byte;
    EXPECT_EQ(client.stream().receive(&byte, 1, -1), 0);
    EXPECT_EQ(client.stream().receiveArrived(&byte, 1), 0);
}

TEST(H2ScriptedTest, ResponseText)
{
    const struct {
        const char* name;
        std::string frames;
        std::string text;
    } cases[] = {
        {"204 without a body", f::headers(1, f::kStatus204, true), "HTTP/2 204\r\n\r\n"},
        {"fields in the order sent, a body in several DATA frames, an empty one ending it",
         head200(f::literal("content-type", "text/plain") + f::literal("x-b", "2") + f::literal("x-a", "")) +
             f::data(1, "ab") + f::data(1, "\r\n\0"s) + f::data(1, "", true),
         "HTTP/2 200\r\ncontent-type: text/plain\r\nx-b: 2\r\nx-a: \r\n\r\nab\r\n\0"s},
        {"interim 103 and 100, then 200, its body and trailers",
         f::headers(1, f::literal(":status", "103") + f::literal("link", "</s.css>; rel=preload")) +
             f::headers(1, f::literal(":status", "100")) + head200(f::literal("content-type", "text/plain")) +
             f::data(1, "hello") + f::headers(1, f::literal("x-checksum", "abc") + f::literal("x-more", "1"), true),
         "HTTP/2 103\r\nlink: </s.css>; rel=preload\r\n\r\nHTTP/2 100\r\n\r\n"
         "HTTP/2 200\r\ncontent-type: text/plain\r\n\r\nhellox-checksum: abc\r\nx-more: 1\r\n"},
        {"a status of the server's own choice", f::headers(1, f::literal(":status", "599"), true),
         "HTTP/2 599\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(answer(c.frames));
        H2Client client(server.port());
        const Received r = exchangeWith(server, client);
        EXPECT_EQ(r.end, 0) << r.error;
        EXPECT_EQ(r.text, c.text);
        // The end stays the end until the next request.
        char byte;
        EXPECT_EQ(client.stream().receive(&byte, 1, -1), 0);
        EXPECT_EQ(client.stream().receiveArrived(&byte, 1), 0);
    }
}

TEST(H2ScriptedTest, Goaway)
{
    const std::string head = head200(f::literal("content-length", "10000"));
    const std::string part(4000, 'p');
    const struct {
        const char* name;
        std::string frames;
        bool close;
        std::string text;
        long end;
        std::string error;
    } cases[] = {
        {"with an error in the middle of a body", head + f::data(1, part) + f::goaway(1, 2, "bye"), true,
         "HTTP/2 200\r\ncontent-length: 10000\r\n\r\n" + part, -1,
         "The server closed the connection: INTERNAL_ERROR (last stream 1)."},
        {"with an error, the connection left open", head + f::data(1, part) + f::goaway(1, 11), false,
         "HTTP/2 200\r\ncontent-length: 10000\r\n\r\n" + part, -1,
         "The server closed the connection: ENHANCE_YOUR_CALM (last stream 1)."},
        {"without an error, closed before the body's end", head + f::data(1, part) + f::goaway(1, 0), true,
         "HTTP/2 200\r\ncontent-length: 10000\r\n\r\n" + part, -1,
         "The server closed the connection: NO_ERROR (last stream 1)."},
        {"that leaves the stream out", f::goaway(0, 0), false, "", -1,
         "The server closed the connection: NO_ERROR (last stream 0)."},
        {"with a code without a name", f::goaway(1, 0x1f), true, "", -1,
         "The server closed the connection: 0x1f (last stream 1)."},
        {"without an error, the stream goes on to its end",
         f::goaway(1, 0) + head + f::data(1, std::string(10000, 'b'), true), false,
         "HTTP/2 200\r\ncontent-length: 10000\r\n\r\n" + std::string(10000, 'b'), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(answer(c.frames, c.close));
        H2Client client(server.port());
        const Received r = exchangeWith(server, client);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.error, c.error);
        // No further request on this connection: the GOAWAY's text says why.
        std::size_t sent = 0;
        EXPECT_EQ(client.send(kGet, sent), -1);
        EXPECT_EQ(client.stream().lastError(),
                  c.end == 0 ? "The server closed the connection: NO_ERROR (last stream 1)." : c.error);
    }
}

TEST(H2ScriptedTest, GoawayIsLoggedWithItsDebugData)
{
    LoopbackServer server(answer(f::goaway(1, 2, "bye\x01"), true));
    H2Client client(server.port());
    exchangeWith(server, client);
    EXPECT_TRUE(hasEntry(client.stream(), "< GOAWAY stream 0 flags - length 12\n"
                                          "    error INTERNAL_ERROR, last stream 1, debug data \"bye\\x01\""))
        << client.stream().frameLog()->text();
}

// A reset ends the stream, not the connection: the next request goes on it.
TEST(H2ScriptedTest, ResetStream)
{
    const struct {
        std::uint32_t code;
        const char* name;
    } cases[] = {{8, "CANCEL"}, {7, "REFUSED_STREAM"}, {1, "PROTOCOL_ERROR"}, {0, "NO_ERROR"}, {0xff, "0xff"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script = answer(head200() + f::data(1, "part") + f::rstStream(1, c.code));
        script.waitRelease().send(f::headers(3, f::kStatus204, true));
        LoopbackServer server(script);
        H2Client client(server.port());
        const Received r = exchangeWith(server, client);
        EXPECT_EQ(r.text, "HTTP/2 200\r\n\r\npart");
        EXPECT_EQ(r.end, -1);
        EXPECT_EQ(r.error, "The server reset the stream: "s + c.name + ".");
        // Every later receive says the same until the next request.
        char byte;
        EXPECT_EQ(client.stream().receive(&byte, 1, -1), -1);
        EXPECT_EQ(client.stream().lastError(), r.error);
        EXPECT_TRUE(hasEntry(client.stream(), "< RST_STREAM stream 1 flags - length 4\n    error "s + c.name));

        const Received next = exchangeWith(server, client);
        EXPECT_EQ(next.end, 0) << next.error;
        EXPECT_EQ(next.text, "HTTP/2 204\r\n\r\n");
    }
}

// The server's window for the request body is 0 and stays so: the body
// waits, the receive waits with it until woken, and goes on once the window
// opens.
TEST(H2ScriptedTest, WindowThatNeverOpens)
{
    Script script;
    script.send(f::settings({{0x4, 0}}))
        .waitRelease()
        .send(f::windowUpdate(1, 1000))
        .waitRelease()
        .send(f::headers(1, f::kStatus204, true));
    LoopbackServer server(script);
    H2Client client(server.port());
    // The server's SETTINGS first, so the window of 0 holds from the first DATA on.
    ASSERT_EQ(waitSocket(client.fd(), WaitFor::Read, -1, std::chrono::steady_clock::now() + 10s).end,
              SocketWait::End::Ready);
    const std::string body(1000, 'b');
    const std::string request = "POST /up HTTP/1.1\r\n\r\n" + body;
    std::size_t sent = 0;
    ASSERT_EQ(client.send(request, sent), 0) << client.stream().lastError();
    EXPECT_EQ(sent, request.size() - body.size()) << "the head went, the body waits";
    EXPECT_FALSE(client.stream().session().requestComplete());

    WakeFd wake;
    std::future<long> receiving = std::async(std::launch::async, [&] {
        char buffer[100];
        return client.stream().receive(buffer, sizeof buffer, wake.fd());
    });
    ASSERT_TRUE(waitClientFrame(server, f::kHeaders, 1));
    EXPECT_EQ(receiving.wait_for(200ms), std::future_status::timeout) << "nothing can end the wait but the wake-up";
    wake.signal();
    ASSERT_EQ(receiving.wait_for(10s), std::future_status::ready) << "the wake-up ends the wait";
    EXPECT_EQ(receiving.get(), ByteStream::kWoken);
    EXPECT_EQ(f::find(clientFrames(server), f::kData, 1), nullptr);
    char byte;
    EXPECT_EQ(client.stream().receiveArrived(&byte, 1), ByteStream::kNothingYet);

    // The window opens: the body goes out during the next receive.
    server.release(0);
    std::future<Received> rest = std::async(std::launch::async, [&] { return client.receiveAll(); });
    ASSERT_TRUE(waitClientFrame(server, f::kData, 1));
    const std::vector<f::Frame> sentFrames = clientFrames(server);
    const f::Frame* dataFrame = f::find(sentFrames, f::kData, 1);
    ASSERT_NE(dataFrame, nullptr);
    EXPECT_EQ(dataFrame->payload, body);
    EXPECT_EQ(dataFrame->flags, f::kEndStream);
    server.release(0);
    const Received r = rest.get();
    EXPECT_EQ(r.end, 0) << r.error;
    EXPECT_EQ(r.text, "HTTP/2 204\r\n\r\n");
    EXPECT_TRUE(client.stream().session().requestComplete());
}

TEST(H2ScriptedTest, BrokenFramingEndsTheConnection)
{
    const struct {
        const char* name;
        std::string frames;
        std::uint32_t goawayCode;
    } cases[] = {
        {"SETTINGS of 5 bytes", f::frame(f::kSettings, 0, 0, "\0\0\0\0\0"s), 6},
        {"DATA on stream 0", f::frame(f::kData, 0, 0, "x"), 1},
        {"WINDOW_UPDATE of 3 bytes", f::frame(f::kWindowUpdate, 0, 0, "\0\0\1"s), 6},
        {"a field index beyond both tables", f::headers(1, f::indexed(200)), 9},
        {"CONTINUATION without HEADERS", f::frame(f::kContinuation, f::kEndHeaders, 1, f::kStatus200), 1},
        {"HEADERS on a stream the client never opened", f::headers(2, f::kStatus200, true), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(answer(c.frames));
        H2Client client(server.port());
        const Received r = exchangeWith(server, client);
        EXPECT_EQ(r.end, -1);
        EXPECT_EQ(r.error.rfind("The server broke the HTTP/2 framing: ", 0), 0u) << r.error;
        EXPECT_GT(r.error.size(), std::string("The server broke the HTTP/2 framing: .").size()) << "with a reason";
        // The client told the server why before it gave up.
        ASSERT_TRUE(waitClientFrame(server, f::kGoaway));
        EXPECT_EQ(h2ErrorCodeName(f::find(clientFrames(server), f::kGoaway)->word(4)), h2ErrorCodeName(c.goawayCode));
        // And no request goes on this connection.
        std::size_t sent = 0;
        EXPECT_EQ(client.send(kGet, sent), -1);
        EXPECT_EQ(client.stream().lastError(), r.error);
    }
}

// Push is off in the client's SETTINGS; a PUSH_PROMISE breaks the rules,
// whether the server has acknowledged those SETTINGS yet or not.
TEST(H2ScriptedTest, PushPromiseEndsTheConnection)
{
    const std::string promise =
        f::frame(f::kPushPromise, f::kEndHeaders, 1,
                 f::be32(2) + f::indexed(2) + f::indexed(4) + f::indexed(6) + f::literal(":authority", "test"));
    for (const bool acknowledged : {false, true}) {
        SCOPED_TRACE(acknowledged ? "after the SETTINGS ACK" : "before the SETTINGS ACK");
        LoopbackServer server(
            answer((acknowledged ? f::settingsAck() : "") + promise + head200() + f::data(1, "x", true)));
        H2Client client(server.port());
        const Received r = exchangeWith(server, client);
        EXPECT_EQ(r.end, -1);
        EXPECT_EQ(r.error, msg::kPushPromise);
        ASSERT_TRUE(waitClientFrame(server, f::kGoaway));
        EXPECT_EQ(f::find(clientFrames(server), f::kGoaway)->word(4), 1u) << "PROTOCOL_ERROR";
    }
}

TEST(H2ScriptedTest, ResponseWithoutStatus)
{
    Script script = answer(f::headers(1, f::literal("content-type", "text/plain"), true));
    script.waitRelease().send(f::headers(3, f::kStatus204, true));
    LoopbackServer server(script);
    H2Client client(server.port());
    const Received r = exchangeWith(server, client);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.end, -1);
    EXPECT_EQ(r.error, msg::kNoStatus);
    ASSERT_TRUE(waitClientFrame(server, f::kRstStream, 1));
    EXPECT_EQ(f::find(clientFrames(server), f::kRstStream, 1)->word(0), 1u) << "PROTOCOL_ERROR";
    // The stream failed, the connection did not.
    const Received next = exchangeWith(server, client);
    EXPECT_EQ(next.text, "HTTP/2 204\r\n\r\n") << next.error;
}

TEST(H2ScriptedTest, HugeHeaderBlocks)
{
    // One field of 4000 bytes enters the table; each one-byte reference to it
    // then decodes to 4000 bytes: 16 MB from a frame of 8 KB.
    std::string bomb = f::kStatus200 + f::literalIndexed("x-big", std::string(4000, 'z'));
    for (int i = 0; i < 4000; ++i)
        bomb += f::indexed(62);
    // Headers of about 1.5 MB in CONTINUATION frames.
    std::string continued = f::frame(f::kHeaders, 0, 1, f::kStatus200);
    for (int i = 0; i < 100; ++i)
        continued += f::frame(f::kContinuation, i == 99 ? f::kEndHeaders : 0, 1,
                              f::literal("x-" + std::to_string(i), std::string(15000, 'c')));
    const struct {
        const char* name;
        std::string frames;
        std::string error;
        bool connectionStays;
    } cases[] = {
        {"a block that decodes to megabytes", f::headers(1, bomb), msg::headerBlockTooLarge(256 * 1024), true},
        {"a block in a hundred CONTINUATION frames", continued,
         msg::brokenFraming("Too many CONTINUATION frames following a HEADER frame"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script = answer(c.frames);
        script.waitRelease().send(f::headers(3, f::kStatus204, true));
        LoopbackServer server(script);
        H2Client client(server.port());
        const auto start = std::chrono::steady_clock::now();
        const Received r = exchangeWith(server, client);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_EQ(r.text, "");
        EXPECT_EQ(r.end, -1);
        EXPECT_EQ(r.error, c.error);
        if (c.connectionStays) {
            // The table stayed in step: the next response decodes.
            const Received next = exchangeWith(server, client);
            EXPECT_EQ(next.text, "HTTP/2 204\r\n\r\n") << next.error;
        }
    }
}

// Frames that each want an answer, faster than any answer can go: nghttp2's
// limit ends the connection. A scripted peer hands them over in pieces of the
// stream's read size, so the count per piece is known.
TEST(H2ScriptedTest, FloodsEndTheConnection)
{
    const struct {
        const char* name;
        std::string frame;
    } cases[] = {{"SETTINGS", f::settings()}, {"PING", f::ping("12345678")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = std::make_shared<ScriptedPeer>();
        Result<std::unique_ptr<Http2Stream>> stream =
            Http2Stream::create(std::make_unique<ScriptedStream>(peer), H2Target{false, "test", 80});
        ASSERT_TRUE(stream.ok());
        std::size_t sent = 0;
        ASSERT_EQ((*stream)->sendAll(kGet.data(), kGet.size(), sent, -1), 0);
        std::string flood = f::settings();
        for (int i = 0; i < 100000; ++i)
            flood += c.frame;
        peer->add(flood);
        Watchdog watchdog;
        char buffer[100];
        EXPECT_EQ((*stream)->receive(buffer, sizeof buffer, watchdog.fd()), -1);
        EXPECT_EQ((*stream)->lastError(), msg::kFlooded);
        // Far fewer answers than frames went out.
        EXPECT_LT(peer->sent().size(), 20000u * 9);
    }
}

// The whole response and the close arrive while the request is still being
// sent: the request counts as sent, and the response is all there.
TEST(H2ScriptedTest, ResponseAndCloseWhileSending)
{
    auto peer = std::make_shared<ScriptedPeer>();
    Result<std::unique_ptr<Http2Stream>> stream = Http2Stream::create(
        std::make_unique<AnsweringStream>(peer, head200() + f::data(1, "early", true)), H2Target{false, "test", 80});
    ASSERT_TRUE(stream.ok());
    // More body than the server's first window: the rest would go later.
    const std::string request = "POST /up HTTP/1.1\r\n\r\n" + std::string(100000, 'u');
    std::size_t sent = 0;
    EXPECT_EQ((*stream)->sendAll(request.data(), request.size(), sent, -1), 0) << (*stream)->lastError();
    EXPECT_LT(sent, request.size());
    Watchdog watchdog;
    std::string text;
    char buffer[100];
    long n;
    while ((n = (*stream)->receive(buffer, sizeof buffer, watchdog.fd())) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0) << (*stream)->lastError();
    EXPECT_EQ(text, "HTTP/2 200\r\n\r\nearly");
    // The connection is gone: the next request says so.
    EXPECT_EQ((*stream)->sendAll(kGet.data(), kGet.size(), sent, -1), -1);
    EXPECT_EQ((*stream)->lastError(), msg::kServerClosed);
}

// Only one response at a time; cancel() gives the current one up.
TEST(H2ScriptedTest, SendWhileAResponseArrives)
{
    Script script = answer(head200() + f::data(1, "x"));
    script.waitRelease().send(f::headers(3, f::kStatus204, true));
    LoopbackServer server(script);
    H2Client client(server.port());
    std::size_t sent = 0;
    ASSERT_EQ(client.send(kGet, sent), 0);
    server.release(0);
    Watchdog watchdog;
    std::string text;
    char buffer[100];
    while (text.size() < std::string("HTTP/2 200\r\n\r\nx").size()) {
        const long n = client.stream().receive(buffer, sizeof buffer, watchdog.fd());
        ASSERT_GT(n, 0) << client.stream().lastError();
        text.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(text, "HTTP/2 200\r\n\r\nx");

    EXPECT_EQ(client.send(kGet, sent), -1);
    EXPECT_EQ(client.stream().lastError(), msg::stillArriving(1));
    EXPECT_EQ(sent, 0u);

    client.stream().cancel();
    const Received next = exchangeWith(server, client);
    EXPECT_EQ(next.end, 0) << next.error;
    EXPECT_EQ(next.text, "HTTP/2 204\r\n\r\n");
    const std::vector<f::Frame> sentFrames = clientFrames(server);
    const f::Frame* reset = f::find(sentFrames, f::kRstStream, 1);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->word(0), 8u) << "CANCEL";
}

TEST(H2ScriptedTest, TheConnectionUnderneathEnds)
{
    {
        SCOPED_TRACE("an HTTP/1.1 server");
        LoopbackServer server(Script().send("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n").close());
        H2Client client(server.port());
        std::size_t sent = 0;
        // The answer may come before or after the request has gone.
        const long status = client.send(kGet, sent);
        const Received r = status == 0 ? client.receiveAll() : Received{"", -1, client.stream().lastError()};
        EXPECT_EQ(r.end, -1);
        EXPECT_EQ(r.error, msg::notHttp2("HTTP/1.1 400 Bad Request"));
    }
    {
        SCOPED_TRACE("closed in the middle of a body");
        LoopbackServer server(answer(head200() + f::data(1, "part"), true));
        H2Client client(server.port());
        const Received r = exchangeWith(server, client);
        EXPECT_EQ(r.text, "HTTP/2 200\r\n\r\npart");
        EXPECT_EQ(r.end, -1);
        EXPECT_EQ(r.error, msg::kPeerClosed);
    }
    {
        SCOPED_TRACE("closed after a whole response");
        LoopbackServer server(answer(head200() + f::data(1, "all", true), true));
        H2Client client(server.port());
        const Received r = exchangeWith(server, client);
        EXPECT_EQ(r.text, "HTTP/2 200\r\n\r\nall");
        EXPECT_EQ(r.end, 0) << r.error;
        ASSERT_TRUE(server.waitScriptDone(0));
        // The close is seen once it has arrived; the next request cannot go.
        ASSERT_EQ(waitSocket(client.fd(), WaitFor::Read, -1, std::chrono::steady_clock::now() + 10s).end,
                  SocketWait::End::Ready);
        std::size_t sent = 0;
        EXPECT_EQ(client.send(kGet, sent), -1);
        EXPECT_EQ(client.stream().lastError(), msg::kServerClosed);
    }
    {
        SCOPED_TRACE("reset");
        LoopbackServer server(answer(head200() + f::data(1, "part")).waitRelease().reset());
        H2Client client(server.port());
        std::size_t sent = 0;
        ASSERT_EQ(client.send(kGet, sent), 0);
        server.release(0, 2);
        const Received r = client.receiveAll();
        EXPECT_EQ(r.end, -1);
        EXPECT_TRUE(r.error == msg::kReceiveFailed || r.error == msg::kPeerClosed) << r.error;
    }
}

// The log entry of each kind of frame the server may send.
TEST(H2ScriptedTest, FrameLogEntries)
{
    LoopbackServer server(answer(f::ping("\x00\x01\x02\x03\x04\x05\x06\xff"s) +
                                 f::frame(f::kPriority, 0, 1, f::be32(0x80000000u) + "\x0f") +
                                 f::windowUpdate(0, 1000) + f::frame(0xfa, 0x3, 0, "ab") +
                                 f::headers(1, f::kStatus204 + f::literal("x-bin", "a\x80z"), true)));
    H2Client client(server.port());
    const Received r = exchangeWith(server, client);
    ASSERT_EQ(r.end, 0) << r.error;
    Http2Stream& s = client.stream();
    const std::string log = s.frameLog()->text();
    EXPECT_TRUE(hasEntry(s, "< PING stream 0 flags - length 8\n    opaque data 00010203040506ff")) << log;
    EXPECT_TRUE(hasEntry(s, "> PING stream 0 flags ACK length 8\n    opaque data 00010203040506ff")) << log;
    EXPECT_TRUE(hasEntry(s, "< PRIORITY stream 1 flags - length 5\n    depends on stream 0, weight 16, exclusive"))
        << log;
    EXPECT_TRUE(hasEntry(s, "< WINDOW_UPDATE stream 0 flags - length 4\n    increment 1000")) << log;
    EXPECT_TRUE(hasEntry(s, "< 0xfa stream 0 flags 0x03 length 2; ignored")) << log;
    EXPECT_TRUE(hasEntry(s, "< HEADERS stream 1 flags END_STREAM|END_HEADERS length 12\n    :status: 204\n"
                            "    x-bin: a\\x80z"))
        << log;
    // Each entry begins with the milliseconds since the session began.
    for (const std::string& e : s.frameLog()->entries())
        EXPECT_TRUE(std::regex_search(e, std::regex(R"(^ *\d+ ms [<>] )"))) << e;
}

// The log may be read from another thread while the connection runs.
TEST(H2ScriptedTest, FrameLogReadWhileFramesArrive)
{
    std::string frames = head200();
    for (int i = 0; i < 300; ++i)
        frames += f::data(1, std::string(100, 'd'));
    frames += f::data(1, "", true);
    LoopbackServer server(answer(frames));
    H2Client client(server.port());
    const std::shared_ptr<FrameLog> log = client.stream().frameLog();
    std::atomic<bool> done{false};
    std::size_t seen = 0;
    std::thread reader([&] {
        while (!done) {
            const std::size_t size = log->size();
            EXPECT_GE(size, seen) << "entries are only ever added";
            seen = size;
            for (const std::string& e : log->entries(seen > 5 ? seen - 5 : 0))
                EXPECT_FALSE(e.empty());
        }
    });
    const Received r = exchangeWith(server, client);
    done = true;
    reader.join();
    EXPECT_EQ(r.end, 0) << r.error;
    EXPECT_EQ(r.text.size(), std::string("HTTP/2 200\r\n\r\n").size() + 30000);
    EXPECT_GE(log->size(), 300u);
}
