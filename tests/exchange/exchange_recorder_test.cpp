// The recorder writing the session's exchanges into a real history file.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

#include "exchange/exchange_recorder.h"
#include "session_harness.h"

namespace {

// Adds a recorder with its history file to the session harness. Opening, writing and reading
// finish later than the call that asks for them, so the helpers wait with waitUntil before they
// return.
struct RecorderHarness : SessionHarness {
    // Declared before the recorder, whose callback appends to it, so it is destroyed after the
    // recorder.
    std::vector<std::string> failures;
    ExchangeRecorder recorder{[this](const std::string& why) { failures.push_back(why); }};
    std::string path = dir.file("history.sqlite");

    // The session (the base's) goes after the recorder: it must hear of it no more.
    ~RecorderHarness() { session->setObserver(nullptr); }

    bool open(std::int64_t limit = HistoryStore::kDefaultResponseLimit)
    {
        // Stays empty until the callback has run, which tells "no answer yet" from an answer that
        // reports a failure.
        std::optional<Result<void>> opened;
        recorder.open(
            path, [&](Result<void> r) { opened = std::move(r); }, limit);
        if (!waitUntil([&] { return opened.has_value(); }) || !*opened)
            return false;
        // The session gets its observer only once the file is open; after a failed open it goes on
        // unrecorded.
        session->setObserver(&recorder);
        return true;
    }
    bool send(std::string text)
    {
        // The text is moved into the request, so the maker can serve only one call.
        session->sendClicked([&] { return OutgoingRequest{std::move(text), false, {}}; });
        return waitUntil([&] { return !session->sending(); });
    }
    // An exchange begun by the test itself, not by a Send.
    void startByHand()
    {
        // Skips session and peer: the test then passes exchangeBytes itself and so decides the
        // size and timing of each read.
        ExchangeRecord head;
        head.server = "x";
        head.request = "GET / HTTP/1.1\r\n\r\n";
        recorder.exchangeStarted(head);
    }
    // Reads the history on the recorder's thread, after every write before.
    std::vector<ExchangeRecord> records()
    {
        std::optional<std::vector<ExchangeRecord>> got;
        recorder.read<std::vector<ExchangeRecord>>(
            [](HistoryStore* store) {
                std::vector<ExchangeRecord> all;
                // Without an open store the list is empty, which is what the test with the damaged
                // file expects.
                if (store == nullptr)
                    return all;
                auto rows = store->list("", 1000);
                if (!rows)
                    return all;
                // The rows are walked backwards so that the oldest exchange comes first and all[0]
                // is the first one sent.
                for (auto it = rows->rbegin(); it != rows->rend(); ++it)
                    if (auto r = store->get(it->id))
                        all.push_back(std::move(r.value()));
                return all;
            },
            [&](std::vector<ExchangeRecord> r) { got = std::move(r); });
        // If no answer comes in time, got is still empty and the caller sees an empty list, so
        // tests check the size before they index.
        waitUntil([&] { return got.has_value(); });
        return got.value_or(std::vector<ExchangeRecord>{});
    }
};

TEST(ExchangeRecorder, RecordsEachExchangeByteForByte)
{
    RecorderHarness h;
    ASSERT_TRUE(h.open());
    ASSERT_TRUE(h.send("GET /one HTTP/1.1\r\nHost: x\r\n\r\n"));
    // The explicit length keeps the zero byte; a plain literal would end there. Zero, 0xff and a
    // newline show that the body is stored as bytes, not as text.
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n" + std::string("\0\xff\n", 3);
    h.peer->add(answer);
    ASSERT_TRUE(h.retrieve());
    ASSERT_TRUE(h.send("GET /two HTTP/1.1\r\n\r\n"));
    // An empty piece stands for the server's close.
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
    // The mask drops the file type bits. What remains must be reading and writing for the owner
    // alone.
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
    // Head and blank line take 19 of the 20 bytes allowed, so just the "0" of the body is kept.
    // The size still counts both reads in full, 29 + 50000 = 50029, although nothing of the second
    // is stored.
    EXPECT_EQ(all[0].response, std::string("HTTP/1.1 200 OK\r\n\r\n0"));
    EXPECT_EQ(all[0].responseSize, 29 + 50000);
    EXPECT_EQ(all[0].ending, "the window closed");
}

// How many pieces the file holds a response in, read by a connection of its own.
int storedPieces(const std::string& path)
{
    sqlite3* db = nullptr;
    // Stays -1 when the file cannot be opened or queried, which keeps a failure apart from a count
    // of 0.
    int pieces = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM response_piece", -1, &count, nullptr) == SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW)
            pieces = sqlite3_column_int(count, 0);
        sqlite3_finalize(count);
    }
    // SQLite can hand out a handle even when opening fails, so it is closed on both paths.
    sqlite3_close(db);
    return pieces;
}

TEST(ExchangeRecorder, ManySmallReadsAreWrittenAsFewLargePiecesByteForByte)
{
    RecorderHarness h;
    ASSERT_TRUE(h.open());
    h.startByHand();
    std::string all;
    // 768 reads of 4096 bytes make 3145728, which is 3 << 20. The pattern shifts by 31 from one
    // read to the next, so swapped or lost neighbours would change the result.
    for (int read = 0; read < 768; ++read) { // 3 MiB in 4 KiB reads
        std::string bytes(4096, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((read * 31 + i * 7) & 0xff);
        all += bytes;
        h.recorder.exchangeBytes(bytes);
    }
    ExchangeRecord end;
    end.ending = "next Send";
    h.recorder.exchangeEnded(end);
    const std::vector<ExchangeRecord> records = h.records();
    ASSERT_EQ(records.size(), 1u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 3 MiB.
    EXPECT_TRUE(records[0].response == all);
    EXPECT_EQ(records[0].responseSize, 3 << 20);
    const int pieces = storedPieces(h.path);
    EXPECT_GE(pieces, 1);
    EXPECT_LE(pieces, 4); // 1 MiB or more each, not one per read
    // Once quiet, the log is copied into the file itself.
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::file_size(h.path) >= (3u << 20); }, 5000))
        << std::filesystem::file_size(h.path);
    EXPECT_TRUE(h.failures.empty());
}

TEST(ExchangeRecorder, AFewBytesAreWrittenSoonWhileTheExchangeGoesOn)
{
    RecorderHarness h;
    ASSERT_TRUE(h.open());
    h.startByHand();
    h.recorder.exchangeBytes("HTTP/1.1 200 OK\r\n");
    // No end yet: a program killed now keeps what came.
    EXPECT_TRUE(waitUntil([&] {
        // Every round reads the history anew, until the write that follows the pause has happened.
        // No end is ever reported, so the end cannot be what caused it.
        const std::vector<ExchangeRecord> r = h.records();
        return r.size() == 1 && r[0].response == "HTTP/1.1 200 OK\r\n";
    }));
    EXPECT_EQ(storedPieces(h.path), 1);
}

TEST(ExchangeRecorder, BytesThatNeverPauseAreWrittenWithinTheLatestDelay)
{
    RecorderHarness h;
    ASSERT_TRUE(h.open());
    h.startByHand();
    QElapsedTimer since;
    since.start();
    std::string sent;
    // A trickle with gaps shorter than the pause that writes.
    while (!since.hasExpired(ExchangeRecorder::kLatestMs + 500)) {
        // Each piece is the offset at which it starts: "0,", "2,", "4," and, from 10 on, "10,",
        // "13,". A missing piece would therefore show in the comparison.
        const std::string bytes = std::to_string(sent.size()) + ",";
        sent += bytes;
        h.recorder.exchangeBytes(bytes);
        // The condition is never true, so this is a plain wait of a quarter of kFlushMs. The pause
        // that triggers a write is never reached, which leaves kLatestMs as the limit under test.
        waitUntil([] { return false; }, ExchangeRecorder::kFlushMs / 4);
    }
    const std::vector<ExchangeRecord> records = h.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].response.empty());
    // The latest bytes may not be written yet, so the stored response has to be a beginning of
    // what was sent, not all of it.
    EXPECT_EQ(sent.substr(0, records[0].response.size()), records[0].response);
}

TEST(ExchangeRecorder, ADamagedFileIsSaidAndNothingIsRecorded)
{
    RecorderHarness h;
    // A page of 'J' does not start with the SQLite header, so it cannot be taken for a database.
    TempDir::write(h.path, std::string(4096, 'J'));
    std::optional<Result<void>> opened;
    // Opened directly, because the helper's open() returns only false and would drop the error
    // message checked below.
    h.recorder.open(h.path, [&](Result<void> r) { opened = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }));
    ASSERT_FALSE(*opened);
    EXPECT_NE(opened->error().message.find(".damaged-"), std::string::npos) << opened->error().message;
    EXPECT_FALSE(h.recorder.recording());
    // Attached in spite of the failed open, to show that the recorder then ignores the exchange
    // and the request still goes out unchanged.
    h.session->setObserver(&h.recorder);
    ASSERT_TRUE(h.send("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(h.records().empty());
    EXPECT_EQ(h.peer->sent(), "GET / HTTP/1.1\r\n\r\n");
}

} // namespace
