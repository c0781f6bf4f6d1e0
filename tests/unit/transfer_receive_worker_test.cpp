// The receive worker on its own against the loopback server: one chunk per
// start, a stop that ends the wait at once, results that survive a stop, and a
// caller's buffer that only take() writes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include "core/limits.h"
#include "loopback_server.h"
#include "test_data.h"
#include "transfer/plain_stream.h"
#include "transfer/receive_worker.h"
#include "transfer_test_client.h"

namespace {

using Script = LoopbackServer::Script;

// A connected client: its stream is what the worker receives through.
struct Client {
    explicit Client(std::uint16_t port) : c(connectLoopback(port)), stream(c.stream.get())
    {
        connected = c.status == ConnectResult::Status::Connected;
    }
    ConnectResult c;
    ByteStream* stream;
    bool connected = false;
};

std::string textOf(const std::vector<char>& buffer, std::int32_t n)
{
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

} // namespace

class ReceiveWorkerTest : public ::testing::Test {
protected:
    Reports reports;
    std::vector<char> buffer = std::vector<char>(kRcvBufferSize, 'x');
};

TEST_F(ReceiveWorkerTest, AChunkArrivesWithItsZeroByte)
{
    LoopbackServer server(Script().send("HTTP/1.0 200 OK\r\n\r\nbody"));
    Client client(server.port());
    ASSERT_TRUE(client.connected);
    ASSERT_TRUE(server.waitDelivered(0, 23));
    ReceiveWorker worker(reports.callback());
    ASSERT_TRUE(worker.start(client.stream));
    const std::uint64_t g = reports.next();
    ASSERT_NE(g, 0u);
    EXPECT_EQ(worker.take(g, buffer.data()), 23);
    EXPECT_EQ(textOf(buffer, 23), "HTTP/1.0 200 OK\r\n\r\nbody");
    EXPECT_EQ(buffer[23], '\0');
    EXPECT_EQ(buffer[24], 'x');
    EXPECT_FALSE(worker.take(g, buffer.data()).has_value()); // handed over once
    EXPECT_FALSE(worker.hasPending());
    // The bytes were waiting: the receive's wait is short and ends when it took them.
    EXPECT_GE(worker.waitMs(), 0.0);
    EXPECT_LE(worker.arrivedAt(), SteadyClock::now());
}

TEST_F(ReceiveWorkerTest, AChunkOfTheMostBytesFillsTheBufferUpToItsLastByte)
{
    std::string chunk(kMaxReceive, 'a');
    chunk[0] = '\0';
    chunk[kMaxReceive - 1] = 'z';
    LoopbackServer server(Script().send(chunk + "rest"));
    Client client(server.port());
    ASSERT_TRUE(server.waitDelivered(0, chunk.size() + 4));
    ReceiveWorker worker(reports.callback());
    ASSERT_TRUE(worker.start(client.stream));
    const std::uint64_t g = reports.next();
    ASSERT_EQ(worker.take(g, buffer.data()), kMaxReceive);
    EXPECT_EQ(textOf(buffer, kMaxReceive), chunk);
    EXPECT_EQ(buffer[kMaxReceive], '\0');
    // The rest stays on the socket for the next receive.
    ASSERT_TRUE(worker.start(client.stream));
    EXPECT_EQ(worker.take(reports.next(), buffer.data()), 4);
    EXPECT_EQ(textOf(buffer, 4), "rest");
}

TEST_F(ReceiveWorkerTest, ClosedPeerGivesZeroResetGivesFailure)
{
    LoopbackServer server;
    server.setScript(0, Script().close());
    server.setScript(1, Script().reset());
    ReceiveWorker worker(reports.callback());
    {
        Client client(server.port());
        for (int round = 0; round < 2; ++round) { // every further receive: 0 again
            ASSERT_TRUE(worker.start(client.stream));
            EXPECT_EQ(worker.take(reports.next(), buffer.data()), 0);
            EXPECT_EQ(buffer[0], '\0');
        }
    }
    Client client(server.port());
    ASSERT_TRUE(worker.start(client.stream));
    buffer.assign(buffer.size(), 'x');
    EXPECT_EQ(worker.take(reports.next(), buffer.data()), -1);
    EXPECT_EQ(buffer[0], 'x'); // a failure writes nothing
}

TEST_F(ReceiveWorkerTest, NoSocketOrAnUnconnectedOneFailsAtOnce)
{
    ReceiveWorker worker(reports.callback());
    ASSERT_TRUE(worker.start(nullptr));
    EXPECT_EQ(worker.take(reports.next(), buffer.data()), -1);
    ConnectResult refused = connectLoopback(unusedLoopbackPort()); // keeps an unconnected socket
    ASSERT_EQ(refused.status, ConnectResult::Status::Failed);
    ASSERT_TRUE(worker.start(refused.stream.get()));
    EXPECT_EQ(worker.take(reports.next(), buffer.data()), -1);
}

TEST_F(ReceiveWorkerTest, StopEndsAWaitAtOnceAndTheConnectionStaysUsable)
{
    LoopbackServer server(Script().waitRelease().send("late data"));
    Client client(server.port());
    ReceiveWorker worker(reports.callback());
    ASSERT_TRUE(worker.start(client.stream));
    worker.stop(); // returns only once the thread has ended
    EXPECT_EQ(reports.count(), 0u);
    EXPECT_FALSE(worker.hasPending());

    server.release(0);
    ASSERT_TRUE(server.waitDelivered(0, 9));
    ASSERT_TRUE(worker.start(client.stream));
    EXPECT_EQ(worker.take(reports.next(), buffer.data()), 9);
    EXPECT_EQ(textOf(buffer, 9), "late data");
    EXPECT_FALSE(server.peerClosed(0));
}

TEST_F(ReceiveWorkerTest, AResultStoppedBeforeItsHandOverIsKeptForTheNextStart)
{
    LoopbackServer server(Script().send("first").waitRelease().send("second"));
    Client client(server.port());
    ReceiveWorker worker(reports.callback());
    ASSERT_TRUE(worker.start(client.stream));
    const std::uint64_t stale = reports.next();
    ASSERT_NE(stale, 0u);
    worker.stop(); // the report was on its way: it is stale now
    EXPECT_TRUE(worker.hasPending());
    EXPECT_FALSE(worker.take(stale, buffer.data()).has_value());
    EXPECT_EQ(buffer[0], 'x'); // a stale hand-over writes nothing

    // "second" is waiting on the socket; the kept "first" comes before it,
    // without a new receive.
    server.release(0);
    ASSERT_TRUE(server.waitDelivered(0, 11));
    ASSERT_TRUE(worker.start(client.stream));
    const std::uint64_t g = reports.next();
    EXPECT_NE(g, stale);
    EXPECT_EQ(worker.take(g, buffer.data()), 5);
    EXPECT_EQ(textOf(buffer, 5), "first");
    ASSERT_TRUE(worker.start(client.stream));
    EXPECT_EQ(worker.take(reports.next(), buffer.data()), 6);
    EXPECT_EQ(textOf(buffer, 6), "second");
}

TEST_F(ReceiveWorkerTest, AKeptResultStoppedAgainStaysKept)
{
    LoopbackServer server(Script().send("kept"));
    Client client(server.port());
    ReceiveWorker worker(reports.callback());
    ASSERT_TRUE(worker.start(client.stream));
    reports.next();
    worker.stop();
    ASSERT_TRUE(worker.start(client.stream)); // hands the kept result over ...
    const std::uint64_t stale = reports.next();
    worker.stop(); // ... but is stopped before the hand-over
    EXPECT_FALSE(worker.take(stale, buffer.data()).has_value());
    ASSERT_TRUE(worker.hasPending());
    ASSERT_TRUE(worker.start(client.stream));
    EXPECT_EQ(worker.take(reports.next(), buffer.data()), 4);
    EXPECT_EQ(textOf(buffer, 4), "kept");
}

TEST_F(ReceiveWorkerTest, DiscardForgetsAKeptResult)
{
    LoopbackServer server(Script().send("old connection"));
    Client client(server.port());
    ReceiveWorker worker(reports.callback());
    ASSERT_TRUE(worker.start(client.stream));
    reports.next();
    worker.stop();
    ASSERT_TRUE(worker.hasPending());
    worker.discardPending();
    EXPECT_FALSE(worker.hasPending());
    ASSERT_TRUE(worker.start(nullptr)); // a new receive, not the kept bytes
    EXPECT_EQ(worker.take(reports.next(), buffer.data()), -1);
}

TEST_F(ReceiveWorkerTest, DestroyingTheWorkerEndsAWaitingReceive)
{
    LoopbackServer server;
    Client client(server.port());
    {
        ReceiveWorker worker(reports.callback());
        ASSERT_TRUE(worker.start(client.stream));
    }
    EXPECT_EQ(reports.count(), 0u);
    EXPECT_FALSE(server.peerClosed(0)); // the connection is not the worker's to close
}

TEST_F(ReceiveWorkerTest, BytesThatHaveArrivedAreHandedOverWithinStart)
{
    LoopbackServer server(Script().send("waiting"));
    Client client(server.port());
    ASSERT_TRUE(server.waitDelivered(0, 7));
    ReceiveWorker worker(reports.callback());
    ASSERT_TRUE(worker.start(client.stream));
    // Reported before start() returned, from this thread: no thread's hand-over.
    ASSERT_EQ(reports.count(), 1u);
    EXPECT_EQ(reports.threads().front(), std::this_thread::get_id());
    EXPECT_EQ(worker.take(reports.next(), buffer.data()), 7);
    EXPECT_EQ(textOf(buffer, 7), "waiting");
}

TEST_F(ReceiveWorkerTest, ReceivesThatWaitShareOneThreadAndKeepTheirOrder)
{
    constexpr int kRounds = 5;
    Script script;
    for (int round = 0; round < kRounds; ++round)
        script.waitRelease().send(std::string(1, static_cast<char>('a' + round)));
    LoopbackServer server(std::move(script));
    Client client(server.port());
    ReceiveWorker worker(reports.callback());
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(worker.start(client.stream)); // nothing there yet: the receive waits
        EXPECT_EQ(reports.count(), static_cast<std::size_t>(round));
        server.release(0);
        ASSERT_EQ(worker.take(reports.next(), buffer.data()), 1);
        EXPECT_EQ(buffer[0], 'a' + round);
    }
    const std::vector<std::thread::id> threads = reports.threads();
    ASSERT_EQ(threads.size(), static_cast<std::size_t>(kRounds));
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    for (const std::thread::id& t : threads)
        EXPECT_EQ(t, threads.front());
}

TEST_F(ReceiveWorkerTest, AStopBetweenWaitingReceivesLosesNoByte)
{
    // Stop and start again many times while the server trickles bytes: every
    // byte arrives once, in order, whether the receive was under way, finished
    // or not yet begun when the stop came.
    const std::string body = patternBytes(4000);
    LoopbackServer server(Script().sendChunks(body, 7, std::chrono::milliseconds(0)));
    Client client(server.port());
    ReceiveWorker worker(reports.callback());
    std::string got;
    for (int round = 0; got.size() < body.size(); ++round) {
        ASSERT_TRUE(worker.start(client.stream));
        if (round % 3 == 0) {
            worker.stop();
            continue;
        }
        // Reports of stopped receives are stale: take() passes them by.
        std::optional<std::int32_t> n;
        while (!n) {
            const std::uint64_t g = reports.next();
            ASSERT_NE(g, 0u);
            n = worker.take(g, buffer.data());
        }
        ASSERT_GT(*n, 0);
        got.append(buffer.data(), static_cast<std::size_t>(*n));
    }
    EXPECT_EQ(got, body);
}
