// The connect and send workers: reports that come once, stops that end every
// wait at once, and a look-up that is never waited for.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <poll.h>

#include "loopback_server.h"
#include "test_data.h"
#include "transfer/connect_worker.h"
#include "transfer/exchange_times.h"
#include "transfer/plain_stream.h"
#include "transfer/send_worker.h"
#include "transfer_test_client.h"

namespace {

using Script = LoopbackServer::Script;
using Status = ConnectResult::Status;
using namespace std::chrono_literals;

// A look-up that hangs until the test lets it go, as one meeting a silent
// name server would. Its state is shared with the look-up's thread, which may
// outlive the test.
class HangingLookUp {
    // The mutex guards both flags, and one condition variable serves both waits: the look-up waits
    // for released, the test for entered. A wake-up meant for one side may reach the other, so
    // each wait tests its own flag.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();

public:
    Resolver resolver()
    {
        // The lambda copies the shared_ptr instead of capturing this, so a look-up still blocked
        // after the HangingLookUp is destroyed waits on living state.
        return [state = state_](const std::string&, std::uint16_t port) {
            std::unique_lock lock(state->mutex);
            state->entered = true;
            state->changed.notify_all();
            // This wait has no time limit: a test that does not call release() leaves the
            // look-up's thread blocked here.
            state->changed.wait(lock, [&state] { return state->released; });
            return std::vector<SocketAddress>{numericAddress("127.0.0.1", port)};
        };
    }
    bool waitEntered()
    {
        std::unique_lock lock(state_->mutex);
        // Returns false when the look-up has not begun within 10 s. The predicate is tested before
        // sleeping, so a look-up that began earlier is not missed.
        return state_->changed.wait_for(lock, 10s, [this] { return state_->entered; });
    }
    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }
};

ConnectRequest requestFor(std::uint16_t port)
{
    ConnectRequest r;
    r.server = "127.0.0.1";
    r.port = port;
    return r;
}

} // namespace

TEST(ConnectWorkerTest, ReportsOnceAndHandsTheConnectionOver)
{
    LoopbackServer server;
    Reports reports;
    ConnectWorker worker(reports.callback());
    ASSERT_TRUE(worker.start(requestFor(server.port())));
    EXPECT_TRUE(worker.busy());
    const std::uint64_t g = reports.next();
    ASSERT_NE(g, 0u);
    EXPECT_FALSE(worker.take(g + 1).has_value()); // not this attempt's report
    std::optional<ConnectResult> r = worker.take(g);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, Status::Connected);
    EXPECT_FALSE(worker.busy());
    EXPECT_FALSE(worker.take(g).has_value()); // handed over once
    EXPECT_TRUE(server.waitConnections(1));
    EXPECT_FALSE(server.peerClosed(0));
}

TEST(ConnectWorkerTest, AbandonedAttemptsReportNothingAndKeepNothing)
{
    FullListener full;
    Reports reports;
    ConnectWorker worker(reports.callback());
    ASSERT_TRUE(worker.start(requestFor(full.port())));
    worker.abandon();
    EXPECT_FALSE(worker.busy());

    // A new attempt supersedes a report that was already on its way.
    LoopbackServer server;
    ASSERT_TRUE(worker.start(requestFor(server.port())));
    // The number is fetched but take() is not called, so a finished result, open connection
    // included, sits in the worker when the next start() comes.
    const std::uint64_t stale = reports.next();
    ASSERT_NE(stale, 0u);
    ASSERT_TRUE(worker.start(requestFor(server.port())));
    EXPECT_FALSE(worker.take(stale).has_value());
    EXPECT_TRUE(server.waitPeerClosed(0)); // the superseded connection is closed
    const std::uint64_t g = reports.next();
    ASSERT_TRUE(worker.take(g).has_value());
    // Two reports: the stale one and the last. The attempt on full was abandoned and must not be
    // counted.
    EXPECT_EQ(reports.count(), 2u);
}

TEST(ConnectWorkerTest, AHangingLookUpIsNeverWaitedFor)
{
    HangingLookUp lookUp;
    LoopbackServer server;
    Reports reports;
    {
        // The inner block makes the worker's destructor run while the look-up still hangs;
        // release() comes only after it.
        ConnectWorker worker(reports.callback());
        ConnectRequest request = requestFor(server.port());
        request.resolve = lookUp.resolver();
        ASSERT_TRUE(worker.start(std::move(request)));
        ASSERT_TRUE(lookUp.waitEntered());
        // The look-up waits without limit and release() comes later on this same thread, so an
        // abandon() that waited for it would hang the test for good, not just miss the 1 s limit.
        const auto start = SteadyClock::now();
        worker.abandon(); // returns at once, the look-up still hangs
        EXPECT_LT(SteadyClock::now() - start, 1s);
    } // and so does the destructor
    // Once released, the look-up returns an address the server listens on. A worker thread that
    // ignored the abandonment would therefore connect, and the 300 ms wait would see it.
    lookUp.release();
    // The late look-up sees it was abandoned and connects nowhere.
    EXPECT_FALSE(server.waitConnections(1, 300ms));
    EXPECT_EQ(reports.count(), 0u);
}

TEST(SendWorkerTest, SendsEveryByteReportsOnceAndWatchesForTheAnswer)
{
    const std::string request = patternBytes(40960, 3, 1);
    // The server reads the whole request, then holds its answer until release(0). That gap lets
    // the test check that no first byte is seen before one is sent.
    LoopbackServer server(Script().waitForBytes(request.size()).waitRelease().send("answer"));
    ConnectResult c = connectLoopback(server.port());
    ASSERT_EQ(c.status, Status::Connected);
    Reports reports;
    // The worker gets a raw pointer to c's stream. c is declared first, so it is destroyed after
    // the worker.
    SendWorker worker(reports.callback());
    ASSERT_TRUE(worker.start(c.stream.get(), request));
    EXPECT_TRUE(worker.busy());
    const std::uint64_t g = reports.next();
    std::optional<SendWorker::Result> r = worker.take(g);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->end, SendWorker::Result::End::Sent);
    EXPECT_EQ(r->sent, request.size());
    EXPECT_EQ(r->total, request.size());
    EXPECT_GE(r->sendMs, 0.0);
    EXPECT_FALSE(worker.busy());
    ASSERT_TRUE(server.waitReceived(0, request.size()));
    EXPECT_EQ(server.received(0), request);

    EXPECT_FALSE(worker.firstByteAt().has_value()); // nothing answered yet
    server.release(0);
    // The arrival of the first byte is polled for, at most 10 s; the assertion after the loop
    // tells an arrival from a time-out.
    const auto deadline = SteadyClock::now() + 10s;
    while (!worker.firstByteAt() && SteadyClock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(worker.firstByteAt().has_value());
    EXPECT_GE(*worker.firstByteAt(), r->doneAt);
    // The watch took nothing: the answer waits for the receive.
    char buffer[16];
    EXPECT_EQ(c.stream->receive(buffer, sizeof buffer, -1), 6);
    EXPECT_FALSE(worker.stop().has_value()); // nothing was under way
}

TEST(SendWorkerTest, StopEndsAStuckSendWithTheCountSentSoFar)
{
    LoopbackServer server(Script().neverRead());
    ConnectResult c = connectLoopback(server.port());
    ASSERT_EQ(c.status, Status::Connected);
    Reports reports;
    SendWorker worker(reports.callback());
    // Each send takes 40 KiB; the kernel's buffers fill after some of them.
    const std::string request = patternBytes(40960);
    bool stuck = false;
    // At most 2000 sends of 40 KiB, about 78 MiB in all, are tried; if the kernel takes even that,
    // stuck stays false and the test fails.
    for (int i = 0; i < 2000 && !stuck; ++i) {
        ASSERT_TRUE(worker.start(c.stream.get(), request));
        // next() gives 0 when no report comes within 2 s. The loop then leaves with this last send
        // still under way, which is what stop() has to end.
        const std::uint64_t g = reports.next(2s);
        if (g == 0) {
            stuck = true;
            break;
        }
        ASSERT_EQ(worker.take(g)->end, SendWorker::Result::End::Sent);
    }
    ASSERT_TRUE(stuck);
    const auto start = SteadyClock::now();
    const std::optional<SendWorker::Result> r = worker.stop();
    EXPECT_LT(SteadyClock::now() - start, 1s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->end, SendWorker::Result::End::Stopped);
    // sent counts this request's bytes only, not those of the sends before it, so it stays below
    // 40960.
    EXPECT_LT(r->sent, request.size());
    EXPECT_EQ(r->total, request.size());
    EXPECT_FALSE(worker.busy());
}

TEST(SendWorkerTest, NoStreamOrAFailedOneReportsFailure)
{
    Reports reports;
    SendWorker worker(reports.callback());
    ASSERT_TRUE(worker.start(nullptr, "GET"));
    std::optional<SendWorker::Result> r = worker.take(reports.next());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->end, SendWorker::Result::End::Failed);

    ConnectResult refused = connectLoopback(unusedLoopbackPort());
    ASSERT_TRUE(worker.start(refused.stream.get(), "GET"));
    r = worker.take(reports.next());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->end, SendWorker::Result::End::Failed);
    EXPECT_EQ(r->sent, 0u);
}

TEST(ExchangeTimesTest, TheHintNamesEachKnownFigureWithOneDecimal)
{
    ExchangeTimes t;
    EXPECT_EQ(timingsHint(t), "");
    // 0.04 rounds to 0.0 and still gets its line: a figure is left out for being unset, not for
    // being small.
    t.lookUp = 0.04;
    t.connect = 1.26;
    t.address = "[::1]:8080";
    EXPECT_EQ(timingsHint(t), "Look-up: 0.0 ms\nConnect: 1.3 ms to [::1]:8080");
    t.requestSent = 12;
    t.firstByte = 1000.06;
    t.chunkWait = 3.96;
    EXPECT_EQ(timingsHint(t), "Look-up: 0.0 ms\nConnect: 1.3 ms to [::1]:8080\nRequest sent: 12.0 ms\n"
                              "First byte after the request: 1000.1 ms\nThis chunk's wait: 4.0 ms");
    // Proxy and handshake are set last but appear between connect and request sent: the order of
    // the lines is fixed, not that of the assignments.
    t.proxy = 2.26;
    t.handshake = 8;
    EXPECT_EQ(timingsHint(t),
              "Look-up: 0.0 ms\nConnect: 1.3 ms to [::1]:8080\nProxy: 2.3 ms\nTLS handshake: 8.0 ms\n"
              "Request sent: 12.0 ms\nFirst byte after the request: 1000.1 ms\nThis chunk's wait: 4.0 ms");
    EXPECT_EQ(millisecondsText(-3), "0.0 ms");
}
