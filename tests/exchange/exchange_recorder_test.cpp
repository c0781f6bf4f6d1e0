// The recorder writing the session's exchanges into a real history file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "exchange/exchange_recorder.h"
#include "session_harness.h"

namespace {

struct RecorderHarness : SessionHarness {
    std::vector<std::string> failures;
    ExchangeRecorder recorder{[this](const std::string& why) { failures.push_back(why); }};
    std::string path = dir.file("history.sqlite");

    // The session (the base's) goes after the recorder: it must hear of it no more.
    ~RecorderHarness() { session->setObserver(nullptr); }

    bool open(std::int64_t limit = HistoryStore::kDefaultResponseLimit)
    {
        std::optional<Result<void>> opened;
        recorder.open(
            path, [&](Result<void> r) { opened = std::move(r); }, limit);
        if (!waitUntil([&] { return opened.has_value(); }) || !*opened)
            return false;
        session->setObserver(&recorder);
        return true;
    }
    bool send(std::string text)
    {
        session->sendClicked([&] { return OutgoingRequest{std::move(text), false, {}}; });
        return waitUntil([&] { return !session->sending(); });
    }
    // Reads the history on the recorder's thread, after every write before.
    std::vector<ExchangeRecord> records()
    {
        std::optional<std::vector<ExchangeRecord>> got;
        recorder.read<std::vector<ExchangeRecord>>(
            [](HistoryStore* store) {
                std::vector<ExchangeRecord> all;
                if (store == nullptr)
                    return all;
                auto rows = store->list("", 1000);
                if (!rows)
                    return all;
                for (auto it = rows->rbegin(); it != rows->rend(); ++it)
                    if (auto r = store->get(it->id))
                        all.push_back(std::move(r.value()));
                return all;
            },
            [&](std::vector<ExchangeRecord> r) { got = std::move(r); });
        waitUntil([&] { return got.has_value(); });
        return got.value_or(std::vector<ExchangeRecord>{});
    }
};

TEST(ExchangeRecorder, RecordsEachExchangeByteForByte)
{
    RecorderHarness h;
    ASSERT_TRUE(h.open());
    ASSERT_TRUE(h.send("GET /one HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n" + std::string("\0\xff\n", 3);
    h.peer->add(answer);
    ASSERT_TRUE(h.retrieve());
    ASSERT_TRUE(h.send("GET /two HTTP/1.1\r\n\r\n"));
    h.peer->add("");
    ASSERT_TRUE(h.retrieve()); // closed by the server

    const std::vector<ExchangeRecord> all = h.records();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].request, "GET /one HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(all[0].response, answer);
    EXPECT_EQ(all[0].responseSize, static_cast<std::int64_t>(answer.size()));
    EXPECT_EQ(all[0].ending, "next Send");
    EXPECT_EQ(all[0].protocol, "HTTP/1.1");
    EXPECT_GE(all[0].durationMs, 0);
    EXPECT_EQ(all[1].request, "GET /two HTTP/1.1\r\n\r\n");
    EXPECT_EQ(all[1].response, "");
    EXPECT_EQ(all[1].ending, "closed by the server");
    EXPECT_TRUE(h.failures.empty());
    // Nothing sent changed for the recording.
    EXPECT_EQ(h.peer->sent(), "GET /one HTTP/1.1\r\nHost: x\r\n\r\nGET /two HTTP/1.1\r\n\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(h.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ExchangeRecorder, AResponseBeyondTheLimitIsCutAndCountedWhole)
{
    RecorderHarness h;
    ASSERT_TRUE(h.open(20));
    ASSERT_TRUE(h.send("GET / HTTP/1.1\r\n\r\n"));
    h.peer->add("HTTP/1.1 200 OK\r\n\r\n0123456789");
    h.peer->add(std::string(50000, 'x'));
    ASSERT_TRUE(h.retrieve());
    ASSERT_TRUE(h.retrieve());
    h.session->shutdown(); // ends the exchange: "the window closed"
    const std::vector<ExchangeRecord> all = h.records();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].response, std::string("HTTP/1.1 200 OK\r\n\r\n0"));
    EXPECT_EQ(all[0].responseSize, 29 + 50000);
    EXPECT_EQ(all[0].ending, "the window closed");
}

TEST(ExchangeRecorder, ADamagedFileIsSaidAndNothingIsRecorded)
{
    RecorderHarness h;
    TempDir::write(h.path, std::string(4096, 'J'));
    std::optional<Result<void>> opened;
    h.recorder.open(h.path, [&](Result<void> r) { opened = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }));
    ASSERT_FALSE(*opened);
    EXPECT_NE(opened->error().message.find(".damaged-"), std::string::npos) << opened->error().message;
    EXPECT_FALSE(h.recorder.recording());
    h.session->setObserver(&h.recorder);
    ASSERT_TRUE(h.send("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(h.records().empty());
    EXPECT_EQ(h.peer->sent(), "GET / HTTP/1.1\r\n\r\n");
}

} // namespace
