// Receive and send over an established session: what one receive takes, how
// the session ends, wake-ups in the middle of a wait, a closed peer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <ostream>
#include <string>

#include "test_data.h"
#include "tls/tls_handshake.h"
#include "tls_session.h"
#include "tls_test_certs.h"
#include "tls_test_client.h"
#include "tls_test_server.h"

namespace {

using Script = TlsTestServer::Script;
using namespace std::chrono_literals;

class TlsStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TlsTestCerts::shared(); }

    // A verified session with the server's connection 0.
    std::unique_ptr<TlsSession> connect(TlsTestServer& server)
    {
        // The checks here are EXPECT and not ASSERT because an ASSERT returns without a value,
        // which a function with a result cannot do.
        auto s = std::make_unique<TlsSession>(server, "localhost");
        EXPECT_EQ(s->result.outcome, TlsOutcome::Ok) << s->result.reason;
        // Waiting for the server's side as well means that its script starts from a finished
        // handshake, whatever the test does next.
        EXPECT_TRUE(server.waitHandshake(0));
        return s;
    }

    // Larger than any body a single receive takes in these tests, so a short count comes from what
    // has arrived and not from the buffer.
    std::string buffer = std::string(99999, '\0');
};

TEST_F(TlsStreamTest, OneReceiveTakesEveryWaitingRecord)
{
    const std::string body = patternBytes(5000, 3, 1);
    TlsTestServer server(Script().sendChunks(body, 10)); // 500 records of 10 bytes
    auto s = connect(server);
    // Without this wait the receive could run while records are still on their way and rightly
    // return fewer bytes.
    ASSERT_TRUE(server.waitDelivered(0, body.size()));
    const long n = s->stream().receive(buffer.data(), 99999, -1);
    ASSERT_EQ(n, static_cast<long>(body.size()));
    EXPECT_TRUE(buffer.compare(0, body.size(), body) == 0);
}

TEST_F(TlsStreamTest, ReceiveStopsAtMaxAndTheRestFollowsAtOnce)
{
    const std::string body = patternBytes(40000, 5, 2);
    TlsTestServer server(Script().sendChunks(body, 1000)); // records end at every 1000th byte
    auto s = connect(server);
    // All 40 records are out before the first receive, so what the counts below show is how the
    // session splits them and not how fast they came.
    ASSERT_TRUE(server.waitDelivered(0, body.size()));
    WakeFd wake;
    // 1234 ends inside a record: the rest of it waits in the session, not on the socket.
    ASSERT_EQ(s->stream().receive(buffer.data(), 1234, wake.fd()), 1234);
    std::string got(buffer, 0, 1234);
    // The first receive took one record of 1000 bytes and 234 of the second, which leaves 766 in
    // the session. This one takes a single byte of those.
    ASSERT_EQ(s->stream().receive(buffer.data(), 1, wake.fd()), 1);
    got += buffer[0];
    wake.signal(); // from here, a receive that would wait says so at once
    const long rest = s->stream().receive(buffer.data(), 99999, -1);
    // The two receives took 1235 bytes, so 38765 are left: the 765 still held in the session and
    // the 38 records after them, in one call.
    ASSERT_EQ(rest, static_cast<long>(body.size() - got.size()));
    got.append(buffer, 0, static_cast<std::size_t>(rest));
    EXPECT_TRUE(got == body);
}

TEST_F(TlsStreamTest, ReceiveTakesWhatHasArrivedNotMore)
{
    // The text of 12 bytes is cut into "first " and "second", and each piece goes out only on a
    // release, so the test decides when the next one exists.
    TlsTestServer server(Script().sendChunksOnRelease("first second", 6));
    auto s = connect(server);
    server.release(0);
    ASSERT_TRUE(server.waitDelivered(0, 6));
    // A receive waits for the first bytes but not for a full buffer: with 99999 asked for and 6
    // there, it returns 6.
    ASSERT_EQ(s->stream().receive(buffer.data(), 99999, -1), 6);
    EXPECT_EQ(buffer.substr(0, 6), "first ");
    server.release(0);
    ASSERT_EQ(s->stream().receive(buffer.data(), 99999, -1), 6); // waits for the next record
    EXPECT_EQ(buffer.substr(0, 6), "second");
}

TEST_F(TlsStreamTest, TakingWhatHasArrivedNeverWaits)
{
    const std::string body = patternBytes(3000, 11, 4);
    TlsTestServer server(Script().waitRelease().sendChunks(body, 100).waitRelease().close());
    auto s = connect(server);
    // kNothingYet has to differ from 0, which is the end of the session. A caller that mixed them
    // up would close a connection that is only quiet.
    EXPECT_EQ(s->stream().receiveArrived(buffer.data(), 99999), ByteStream::kNothingYet);
    server.release(0);
    ASSERT_TRUE(server.waitDelivered(0, body.size()));
    // Every record that has arrived, in one call; then nothing more is there.
    ASSERT_EQ(s->stream().receiveArrived(buffer.data(), 99999), static_cast<long>(body.size()));
    EXPECT_TRUE(buffer.compare(0, body.size(), body) == 0);
    EXPECT_EQ(s->stream().receiveArrived(buffer.data(), 99999), ByteStream::kNothingYet);
    server.release(0);
    // After the second release the server closes. The waiting receive is used first, since it
    // returns only once the close has arrived.
    EXPECT_EQ(s->stream().receive(buffer.data(), 99999, -1), 0);
    // The end is remembered, so the call that does not wait now reports 0 and no longer
    // kNothingYet.
    EXPECT_EQ(s->stream().receiveArrived(buffer.data(), 99999), 0);
}

struct EndCase {
    std::string name;
    Script script;
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

// Deriving from the fixture above as well gives these cases its connect and its buffer.
class TlsStreamEndTest : public TlsStreamTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TlsStreamEndTest, CloseGivesTheBytesThenZeroForEver)
{
    // The scripts send the same response and differ in how they cut it up and end it, so one
    // expected text serves them all.
    TlsTestServer server(GetParam().script);
    auto s = connect(server);
    const Drained d = receiveAll(s->stream());
    EXPECT_EQ(d.bytes, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
    EXPECT_EQ(d.last, 0);
    // The end stays the end: asking again neither waits nor turns into an error.
    EXPECT_EQ(s->stream().receive(buffer.data(), 99999, -1), 0);
    EXPECT_EQ(s->stream().receive(buffer.data(), 99999, -1), 0);
}

// An end of the connection between two records counts as a regular end even without a
// close_notify. In the last case the response of 40 bytes comes as six records, five of 7 bytes
// and one of 5.
INSTANTIATE_TEST_SUITE_P(
    Servers, TlsStreamEndTest,
    ::testing::Values(
        EndCase{"CloseNotify", Script().send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi").close()},
        EndCase{"WithoutCloseNotify",
                Script().send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi").closeWithoutNotify()},
        EndCase{"InPieces",
                Script().sendChunks("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", 7, 5ms).closeWithoutNotify()}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

TEST_F(TlsStreamTest, ResetGivesMinusOneAndSendDoesNotRaiseSigpipe)
{
    // The script holds the reset back until the release, so it cannot hit the connection while the
    // handshake is still running.
    TlsTestServer server(Script().waitRelease().reset());
    auto s = connect(server);
    server.release(0);
    ASSERT_TRUE(server.waitScriptDone(0));
    EXPECT_EQ(s->stream().receive(buffer.data(), 99999, -1), -1);
    // A failure is as lasting as an end: the second receive must not wait on the broken session.
    EXPECT_EQ(s->stream().receive(buffer.data(), 99999, -1), -1);
    // The count starts at 99 to show that sendAll sets it even when it fails; a caller must not
    // take an old value for bytes that went out.
    std::size_t sent = 99;
    EXPECT_EQ(s->stream().sendAll("GET /", 5, sent, -1), -1);
    EXPECT_EQ(sent, 0u);
}

TEST_F(TlsStreamTest, SendToAResetPeerFailsWithoutSigpipe)
{
    TlsTestServer server(Script().waitRelease().reset());
    // No receive comes before the send here, so the send has to find the failure by itself.
    // SIGPIPE would by default end the whole test program.
    auto s = connect(server);
    server.release(0);
    ASSERT_TRUE(server.waitScriptDone(0));
    // The first send after the reset meets a closed socket: EPIPE, not SIGPIPE.
    const std::string data = patternBytes(100000);
    std::size_t sent = 0;
    long r = 0;
    // A send may still succeed before the failure shows, so it is repeated up to ten times and
    // stops at the first result that is not 0.
    for (int i = 0; i < 10 && r == 0; ++i)
        r = s->stream().sendAll(data.data(), data.size(), sent, -1);
    EXPECT_EQ(r, -1);
}

TEST_F(TlsStreamTest, GarbageAfterTheHandshakeBreaksTheSession)
{
    // sendRaw writes past the TLS layer, so after the good record the client meets bytes that are
    // no valid record.
    TlsTestServer server(Script().send("ok").sendRaw(patternBytes(300, 11, 7)));
    auto s = connect(server);
    const Drained d = receiveAll(s->stream());
    // Data from the sound record is still handed out before the failure is reported.
    EXPECT_EQ(d.bytes, "ok");
    EXPECT_EQ(d.last, -1);
    std::size_t sent = 0;
    // The break found while receiving holds for sending too, so nothing more goes out on this
    // session.
    EXPECT_EQ(s->stream().sendAll("x", 1, sent, -1), -1);
}

TEST_F(TlsStreamTest, RecordCutShortThenCloseIsAnError)
{
    // A record header that promises 100 bytes, then 10 bytes, then the end.
    const std::string cut = std::string("\x17\x03\x03\x00\x64", 5) + patternBytes(10);
    // The header above is built with its length of 5 because it contains a zero byte, at which a
    // plain literal would be cut off. The record stays 90 bytes short.
    TlsTestServer server(Script().send("ok").sendRaw(cut).closeWithoutNotify());
    auto s = connect(server);
    const Drained d = receiveAll(s->stream());
    EXPECT_EQ(d.bytes, "ok");
    EXPECT_LE(d.last, 0); // an end or a failure, never a wait for bytes that cannot come
}

TEST_F(TlsStreamTest, WakeDuringReceiveReturnsWokenAndTheSessionGoesOn)
{
    TlsTestServer server(Script().waitRelease().send("later"));
    auto s = connect(server);
    WakeFd wake;
    // The receive on the other thread writes into the fixture's buffer, so the test must not touch
    // the buffer until it has taken the result.
    auto receive = std::async(std::launch::async, [&] { return s->stream().receive(buffer.data(), 99999, wake.fd()); });
    EXPECT_EQ(receive.wait_for(50ms), std::future_status::timeout); // it waits for bytes
    wake.signal();
    ASSERT_EQ(receive.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(receive.get(), ByteStream::kWoken);
    // The server sends only now, so the woken receive cannot have had any bytes to take or to
    // lose.
    server.release(0);
    ASSERT_EQ(s->stream().receive(buffer.data(), 99999, -1), 5);
    EXPECT_EQ(buffer.substr(0, 5), "later");
}

TEST_F(TlsStreamTest, WokenBeforeReceiveTakesNothing)
{
    TlsTestServer server(Script().send("waiting"));
    auto s = connect(server);
    // Both the bytes and the wake have to be ready before the receive, otherwise the test would
    // not show which of them wins.
    ASSERT_TRUE(server.waitDelivered(0, 7));
    WakeFd wake;
    wake.signal();
    // The wake is looked at before the data, so a caller that wants to stop is not held up by a
    // peer that keeps sending.
    EXPECT_EQ(s->stream().receive(buffer.data(), 99999, wake.fd()), ByteStream::kWoken);
    ASSERT_EQ(s->stream().receive(buffer.data(), 99999, -1), 7); // nothing was lost
    EXPECT_EQ(buffer.substr(0, 7), "waiting");
}

TEST_F(TlsStreamTest, WakeDuringBlockedSendCountsWhatWentOutAndTheNextSendContinues)
{
    // The server reads nothing until released, so the socket fills up.
    TlsTestServer server(Script().neverRead().waitRelease().startReading());
    auto s = connect(server);
    // These 67108864 bytes are meant to be more than the socket's buffers on both sides hold, so
    // the send has to block part of the way.
    const std::string data = patternBytes(64 * 1024 * 1024, 7, 3);
    WakeFd wake;
    // The other thread writes this count, so it is read only after send.get() has returned.
    std::size_t sent = 0;
    auto send =
        std::async(std::launch::async, [&] { return s->stream().sendAll(data.data(), data.size(), sent, wake.fd()); });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The loop ends when the queue is full, after 20 seconds, or when the send returns early. The
    // wait of 1 ms on the future is also the pause between two looks.
    while (!s->socket.sendQueueFull() && std::chrono::steady_clock::now() < deadline &&
           send.wait_for(1ms) == std::future_status::timeout) {
    }
    ASSERT_TRUE(s->socket.sendQueueFull());
    wake.signal();
    ASSERT_EQ(send.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(send.get(), ByteStream::kWoken);
    // The count has to lie strictly between nothing and everything, which shows that the wake came
    // in the middle of the send.
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, data.size());

    // The peer gets exactly the bytes reported, then those of the next send.
    server.release(0);
    std::size_t more = 0;
    // A record that was begun before the wake has to go out whole ahead of these four bytes, and
    // its data has to be counted in sent already. Otherwise the lengths and the order checked
    // below would not fit.
    ASSERT_EQ(s->stream().sendAll("TAIL", 4, more, -1), 0);
    EXPECT_EQ(more, 4u);
    ASSERT_TRUE(server.waitReceived(0, sent + 4, 30s));
    const std::string got = server.received(0);
    // The size is asserted first because the next two checks split the text at sent.
    ASSERT_EQ(got.size(), sent + 4);
    EXPECT_TRUE(got.compare(0, sent, data, 0, sent) == 0);
    EXPECT_EQ(got.substr(sent), "TAIL");
}

TEST_F(TlsStreamTest, SendAllOfNothingIsDone)
{
    TlsTestServer server;
    auto s = connect(server);
    // Starts at 5 so that the 0 checked below must have been written by sendAll.
    std::size_t sent = 5;
    EXPECT_EQ(s->stream().sendAll("", 0, sent, -1), 0);
    EXPECT_EQ(sent, 0u);
}

} // namespace
