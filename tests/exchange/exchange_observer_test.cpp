// What the session tells its observer of each exchange: the bytes as sent,
// the bytes received after them, and how the exchange ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session_harness.h"

namespace {

class RecordingObserver final : public ExchangeObserver {
public:
    std::vector<ExchangeRecord> started;
    std::vector<std::string> received; // per exchange
    std::vector<ExchangeRecord> ended;
    void exchangeStarted(const ExchangeRecord& head) override
    {
        started.push_back(head);
        received.emplace_back();
    }
    void exchangeBytes(std::string_view bytes) override { received.back() += bytes; }
    void exchangeEnded(const ExchangeRecord& end) override { ended.push_back(end); }
};

bool send(SessionHarness& h, OutgoingRequest request)
{
    h.session->sendClicked([&] { return request; });
    return waitUntil([&] { return !h.session->sending(); });
}

TEST(ExchangeObserver, HearsEachSendItsBytesAndItsEnd)
{
    SessionHarness h;
    RecordingObserver o;
    h.session->setObserver(&o);
    const std::string file = h.dir.file("content.bin");
    TempDir::write(file, std::string("\0\x01\xff", 3));
    ASSERT_TRUE(send(h, OutgoingRequest{"POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\n", true, file}));
    ASSERT_EQ(o.started.size(), 1u);
    // The bytes as sent, the content file's included.
    EXPECT_EQ(o.started[0].request, "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\n" + std::string("\0\x01\xff", 3));
    EXPECT_EQ(o.started[0].protocol, "HTTP/1.1");
    EXPECT_GT(o.started[0].startedMs, 1'700'000'000'000);

    h.peer->add("HTTP/1.1 200 OK\r\n");
    h.peer->add(std::string("Content-Length: 2\r\n\r\n\0z", 23));
    ASSERT_TRUE(h.retrieve());
    ASSERT_TRUE(h.retrieve());
    EXPECT_EQ(o.received[0], "HTTP/1.1 200 OK\r\n" + std::string("Content-Length: 2\r\n\r\n\0z", 23));
    EXPECT_TRUE(o.ended.empty());

    // The next Send ends the one before.
    ASSERT_TRUE(send(h, OutgoingRequest{"GET /b HTTP/1.1\r\n\r\n", false, {}}));
    ASSERT_EQ(o.ended.size(), 1u);
    EXPECT_EQ(o.ended[0].ending, "next Send");
    EXPECT_GE(o.ended[0].durationMs, 0);
    EXPECT_GE(o.ended[0].timings.send, 0);
    EXPECT_GE(o.ended[0].timings.receive, 0);
    ASSERT_EQ(o.started.size(), 2u);
    EXPECT_EQ(o.started[1].request, "GET /b HTTP/1.1\r\n\r\n");
    EXPECT_GE(o.started[1].startedMs, o.started[0].startedMs);

    // The server's close ends it; later Retrieves add nothing.
    h.peer->add("");
    ASSERT_TRUE(h.retrieve());
    ASSERT_EQ(o.ended.size(), 2u);
    EXPECT_EQ(o.ended[1].ending, "closed by the server");
    EXPECT_EQ(o.received[1], "");
    EXPECT_EQ(o.ended[1].timings.receive, -1); // nothing came
}

TEST(ExchangeObserver, NothingIsHeardWithoutAnObserverOrAfterItIsRemoved)
{
    SessionHarness h;
    RecordingObserver o;
    ASSERT_TRUE(send(h, OutgoingRequest{"GET /1 HTTP/1.1\r\n\r\n", false, {}}));
    h.session->setObserver(&o);
    h.peer->add("HTTP/1.1 204 No Content\r\n\r\n");
    ASSERT_TRUE(h.retrieve());
    EXPECT_TRUE(o.started.empty()); // the Send before it is not heard of

    ASSERT_TRUE(send(h, OutgoingRequest{"GET /2 HTTP/1.1\r\n\r\n", false, {}}));
    ASSERT_EQ(o.started.size(), 1u);
    h.session->setObserver(nullptr);
    ASSERT_EQ(o.ended.size(), 1u);
    EXPECT_EQ(o.ended[0].ending, "recording switched off");
    h.peer->add("HTTP/1.1 204 No Content\r\n\r\n");
    ASSERT_TRUE(h.retrieve());
    EXPECT_EQ(o.received[0], "");
    // What was sent is as it was with nobody listening.
    EXPECT_EQ(h.peer->sent(), "GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n");
}

TEST(ExchangeObserver, TheWindowsCloseEndsTheOpenExchange)
{
    SessionHarness h;
    RecordingObserver o;
    h.session->setObserver(&o);
    ASSERT_TRUE(send(h, OutgoingRequest{"GET / HTTP/1.1\r\n\r\n", false, {}}));
    h.session->shutdown();
    ASSERT_EQ(o.ended.size(), 1u);
    EXPECT_EQ(o.ended[0].ending, "the window closed");
}

} // namespace
