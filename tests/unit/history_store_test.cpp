// The history store on a real SQLite file: recording piece by piece and
// reading back byte for byte, the response limit, listing and filtering,
// removing and clearing, damaged files, two writers, file rights, a program
// killed mid-exchange and a disk that fills up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "history/history_file.h"
#include "history/history_store.h"
#include "small_disk.h"
#include "temp_dir.h"
#include "test_data.h"

using namespace std::string_literals;

namespace {

// Opens the store or records a test failure and returns null. The failure doesn't stop the calling
// test, so callers follow up with ASSERT_TRUE before they use the pointer.
std::unique_ptr<HistoryStore> openStore(const std::string& path,
                                        std::int64_t limit = HistoryStore::kDefaultResponseLimit)
{
    auto store = HistoryStore::open(path, limit);
    EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message + " / " + store.error().reason);
    return store.ok() ? std::move(*store) : nullptr;
}

// Fills in what is known when a request is sent. The id, the response, the durations and the
// ending keep their defaults, so a test that compares a whole record sets those itself. startedMs
// is the time that list() sorts by.
ExchangeRecord head(std::int64_t startedMs, const std::string& server, const std::string& request)
{
    ExchangeRecord r;
    r.startedMs = startedMs;
    r.server = server;
    r.port = 8443;
    r.tls = true;
    r.protocol = "HTTP/1.1";
    r.proxy = "http://proxy.example:3128";
    r.request = request;
    return r;
}

// Records a whole exchange: the Send, the response in pieces, the end. Its id.
std::int64_t record(HistoryStore& store, const ExchangeRecord& h, const std::vector<std::string>& pieces,
                    const std::string& ending = "closed by the server")
{
    auto id = store.begin(h);
    EXPECT_TRUE(id.ok());
    // gtest's ASSERT macros return without a value, so they can't be used in a function that
    // returns an id. Zero stands for a failed begin here, as real ids are above zero;
    // recordUntilKilled relies on that.
    if (!id)
        return 0;
    for (const auto& piece : pieces)
        EXPECT_TRUE(store.appendResponse(*id, piece).ok());
    EXPECT_TRUE(store.finish(*id, 12.5, ExchangeTimings{1, 2, 3, 4, 5, 6}, "", ending).ok());
    return *id;
}

// The size in bytes, or -1 when stat fails, for example because there is no such file.
off_t fileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The permission bits without the file type that st_mode also holds. A file that can't be looked
// at gives 0, which fails a comparison with 0600.
mode_t fileMode(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The names in a folder that begin with prefix.
std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // rfind with start 0 can match at the very beginning only, so this is a starts-with test
        // that doesn't search the rest of the name.
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    // directory_iterator promises no order, so the names are sorted to give the same result on
    // each run.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test a folder of its own and a path in it where no file exists yet. path is built
// from dir, so dir has to be declared first. Stores are locals of the tests and are therefore
// closed before the fixture's folder goes.
class HistoryStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("history.sqlite");
};

TEST_F(HistoryStoreTest, RecordsAndReadsBackEveryByte)
{
    auto store = openStore(path);
    ASSERT_TRUE(store);
    // The s suffix keeps the bytes after the zero; made from a plain literal, the string would end
    // at "POST /up".
    const std::string request = "POST /up\0load HTTP/1.1\r\nHost: a\r\n\r\n"s + patternBytes(3000);
    // The blank line that ends the headers is split between the first two pieces, a single zero
    // byte makes up the third, and the last is longer than one 65536-byte database page. Joining
    // the stored pieces has to give back the same bytes wherever the cuts fall.
    const std::vector<std::string> pieces{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"s, "\r\n\0\xff\x80"s,
                                          std::string(1, '\0'), noiseBytes(70000, 7)};
    ExchangeRecord expected = head(1'700'000'000'123, "ex\xc3\xa4mple.test", request);
    auto id = store->begin(expected);
    ASSERT_TRUE(id.ok());
    EXPECT_GT(*id, 0);
    for (const auto& piece : pieces)
        ASSERT_TRUE(store->appendResponse(*id, piece).ok());
    // Fractions, a zero and a -1 in one set: each has to come back as it was, with zero and -1
    // kept apart.
    const ExchangeTimings timings{0.5, 1.25, 30, 0, 210.75, -1};
    ASSERT_TRUE(store->finish(*id, 250.5, timings, "TLSv1.3\0AES"s, "next Send").ok());

    expected.id = *id;
    for (const auto& piece : pieces)
        expected.response += piece;
    // The size equals the stored length only because the response is below the default limit; past
    // the limit the two differ.
    expected.responseSize = static_cast<std::int64_t>(expected.response.size());
    expected.durationMs = 250.5;
    expected.timings = timings;
    expected.tlsDetails = "TLSv1.3\0AES"s;
    expected.ending = "next Send";
    auto got = store->get(*id);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(*got, expected);

    // And the same from a fresh connection to the file.
    store.reset();
    store = openStore(path);
    ASSERT_TRUE(store);
    got = store->get(*id);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, expected);
    auto rows = store->list("", 10);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 1u);
    // A listed row holds just the first lines, without their CR LF, and not the request or the
    // response. The zero byte inside the request line doesn't end it; the line break does.
    EXPECT_EQ((*rows)[0],
              (HistoryStore::Row{*id, 1'700'000'000'123, "ex\xc3\xa4mple.test", 8443, true, "POST /up\0load HTTP/1.1"s,
                                 "HTTP/1.1 200 OK", expected.responseSize, 250.5}));
}

// begin and appendResponse alone make an exchange readable, with no finish needed.
TEST_F(HistoryStoreTest, AnExchangeUnderWayReadsAsBegun)
{
    auto store = openStore(path);
    ASSERT_TRUE(store);
    auto id = store->begin(head(5, "s", "GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(store->appendResponse(*id, "HTTP/1.1 200 OK\r\nA").ok());
    auto got = store->get(*id);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->response, "HTTP/1.1 200 OK\r\nA");
    // 15 bytes of status line, 2 of CR LF and the A: 15 + 2 + 1 = 18.
    EXPECT_EQ(got->responseSize, 18);
    // A duration of -1 marks an exchange that finish was never called for. The test with the
    // killed program relies on the same mark.
    EXPECT_EQ(got->durationMs, -1);
    EXPECT_EQ(got->timings, ExchangeTimings{});
    EXPECT_EQ(got->ending, "");
}

TEST_F(HistoryStoreTest, ALargeResponseIsCutAtTheLimitAndCountedWhole)
{
    constexpr std::int64_t limit = 100'000;
    auto store = openStore(path, limit);
    ASSERT_TRUE(store);
    const std::string body = noiseBytes(10'000'000, 11);
    auto id = store->begin(head(1, "big", "GET /big HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(id.ok());
    // Pieces that cross the limit in the middle of one, and then one whole large piece.
    const std::size_t piece = 30'001;
    // Three pieces make 90,003 bytes, so the fourth crosses the limit and only its first 9,997
    // bytes are kept. The loop stops after 167 pieces at 5,010,167, and the remaining 4,989,833
    // bytes go in as one piece that lies wholly past the limit.
    std::size_t at = 0;
    for (; at < 5'000'000; at += piece)
        ASSERT_TRUE(store->appendResponse(*id, std::string_view(body).substr(at, piece)).ok());
    ASSERT_TRUE(store->appendResponse(*id, std::string_view(body).substr(at)).ok());
    ASSERT_TRUE(store->finish(*id, 1, {}, "", "closed by the server").ok());

    auto got = store->get(*id);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->response, body.substr(0, limit));
    EXPECT_EQ(got->responseSize, 10'000'000);
    auto rows = store->list("", 1);
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows->at(0).size, 10'000'000);
    // Closing a database's last connection normally moves SQLite's write-ahead log into the main
    // file. The size is therefore taken after the store is gone, when that one file holds what was
    // written.
    store.reset();
    EXPECT_LT(fileSize(path), 1'000'000); // what is beyond the limit was never written
}

// Bytes past the limit that were only counted (never handed over) add to
// the size alone; an exchange that is not there is said so.
TEST_F(HistoryStoreTest, BytesCountedBeyondTheLimitAddToTheSizeOnly)
{
    auto store = openStore(path, 10);
    ASSERT_TRUE(store);
    auto id = store->begin(head(1, "big", "GET /big HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(id.ok());
    // These are 17 bytes against a limit of 10, so "HTTP/1.1 2" is kept and all 17 are counted.
    // Adding 5,000,000,000 gives the 5,000,000,017 below, a number that doesn't fit into 32 bits.
    ASSERT_TRUE(store->appendResponse(*id, "HTTP/1.1 200 OK\r\n").ok());
    ASSERT_TRUE(store->countResponse(*id, 5'000'000'000).ok());
    auto got = store->get(*id);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->response, "HTTP/1.1 2");
    EXPECT_EQ(got->responseSize, 5'000'000'017);
    EXPECT_FALSE(store->countResponse(*id + 1, 1).ok());
}

// Each case lists the newest row twice, before and after finish, because the status line may
// become known at either moment: once its line end has arrived, or at the end of an exchange that
// stopped inside it.
TEST_F(HistoryStoreTest, StatusLineIsTheResponsesFirstLine)
{
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::int64_t limit;
        std::string statusBeforeFinish;
        std::string statusAfterFinish;
    };
    const std::string longLine = "HTTP/1.1 200 " + std::string(2 * HistoryStore::kFirstLineLimit, 'x') + "\r\n";
    // "HTTP/1.1 50" and "3 Unav" hold no line end, so the line stays empty until finish takes what
    // there is. With a limit of 8 the line is settled before finish, as no further byte will be
    // kept. A line with no end within kFirstLineLimit is cut there.
    const std::vector<Case> cases{
        {"whole", {"HTTP/1.1 404 Not Found\r\nA: b\r\n\r\n"}, 1000, "HTTP/1.1 404 Not Found", "HTTP/1.1 404 Not Found"},
        {"split over pieces", {"HTTP/1.1 2", "00 OK\r", "\nX"}, 1000, "HTTP/1.1 200 OK", "HTTP/1.1 200 OK"},
        {"bare LF", {"HTTP/2 204\nx: y\n"}, 1000, "HTTP/2 204", "HTTP/2 204"},
        {"ended inside it", {"HTTP/1.1 50", "3 Unav"}, 1000, "", "HTTP/1.1 503 Unav"},
        {"nothing came", {}, 1000, "", ""},
        {"longer than the limit", {"HTTP/1.1 200 OK\r\n"}, 8, "HTTP/1.1", "HTTP/1.1"},
        {"longer than is looked at",
         {longLine},
         1'000'000,
         longLine.substr(0, HistoryStore::kFirstLineLimit),
         longLine.substr(0, HistoryStore::kFirstLineLimit)},
        {"binary", {"\0\x01\xfe\r\n"s}, 1000, "\0\x01\xfe"s, "\0\x01\xfe"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is given when a store is opened, so each case has a file of its own. The
        // vector's elements lie side by side, which makes the address difference the case's index.
        const std::string file = dir.file(std::string("status-") + std::to_string(&c - cases.data()));
        auto store = openStore(file, c.limit);
        ASSERT_TRUE(store);
        auto id = store->begin(head(1, "s", "GET / HTTP/1.1\r\n\r\n"));
        ASSERT_TRUE(id.ok());
        for (const auto& piece : c.pieces)
            ASSERT_TRUE(store->appendResponse(*id, piece).ok());
        auto rows = store->list("", 1);
        ASSERT_TRUE(rows.ok());
        EXPECT_EQ(rows->at(0).statusLine, c.statusBeforeFinish);
        ASSERT_TRUE(store->finish(*id, 3, {}, "", "closed by the server").ok());
        rows = store->list("", 1);
        ASSERT_TRUE(rows.ok());
        EXPECT_EQ(rows->at(0).statusLine, c.statusAfterFinish);
    }
}

TEST_F(HistoryStoreTest, ARequestLineIsKeptUpToItsEndOrTheLimit)
{
    auto store = openStore(path);
    ASSERT_TRUE(store);
    const std::string noLineEnd = "GET /" + std::string(3 * HistoryStore::kFirstLineLimit, 'a');
    struct Case {
        std::string request, requestLine;
    };
    // CR LF and a bare LF both end the line, an empty request gives an empty line, and a request
    // without a line end is cut at kFirstLineLimit.
    const std::vector<Case> cases{
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "GET / HTTP/1.1"},
        {"GET / HTTP/1.0\nHost: x\n\n", "GET / HTTP/1.0"},
        {"", ""},
        {noLineEnd, noLineEnd.substr(0, HistoryStore::kFirstLineLimit)},
    };
    for (const auto& c : cases) {
        auto id = store->begin(head(1, "s", c.request));
        ASSERT_TRUE(id.ok());
        // All these exchanges start at time 1. Of equal times the later id comes first, so a page
        // of one row is the exchange just begun.
        auto rows = store->list("", 1);
        ASSERT_TRUE(rows.ok());
        EXPECT_EQ(rows->at(0).requestLine, c.requestLine);
        auto got = store->get(*id);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got->request, c.request); // the request itself is kept whole
    }
}

TEST_F(HistoryStoreTest, ListIsNewestFirstInPages)
{
    auto store = openStore(path);
    ASSERT_TRUE(store);
    // Started times out of recording order, and two equal ones (the later id first).
    const std::vector<std::int64_t> started{300, 100, 500, 200, 500, 400};
    std::vector<std::int64_t> ids;
    for (std::int64_t t : started)
        ids.push_back(record(*store, head(t, "s", "GET /" + std::to_string(t) + " HTTP/1.1\r\n\r\n"), {}));
    const std::vector<std::int64_t> newestFirst{ids[4], ids[2], ids[5], ids[0], ids[3], ids[1]};

    auto all = store->list("", 100);
    ASSERT_TRUE(all.ok());
    std::vector<std::int64_t> order;
    for (const auto& row : *all)
        order.push_back(row.id);
    EXPECT_EQ(order, newestFirst);

    std::vector<std::int64_t> paged;
    // Six rows in pages of four: the first page has four, the second the remaining two. The order
    // has to be fixed even for equal times, or a row could show up on both pages or on neither.
    for (std::size_t offset = 0; offset < 8; offset += 4) {
        auto page = store->list("", 4, offset);
        ASSERT_TRUE(page.ok());
        for (const auto& row : *page)
            paged.push_back(row.id);
    }
    EXPECT_EQ(paged, newestFirst);
    auto none = store->list("", 0);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

TEST_F(HistoryStoreTest, FilterFindsPlainTextInRequestLineStatusLineAndServer)
{
    auto store = openStore(path);
    ASSERT_TRUE(store);
    // The filter with this text matches only if the kept request line holds "GET /" and all 10,000
    // letters, so kFirstLineLimit has to be at least 10,005.
    const std::string longText(10000, 'q');
    struct Entry {
        std::string server, request, response;
    };
    // The word needle stands in a header and in a body but in no first line or server name, which
    // lets a case below show that neither is searched. The fourth entry has zero bytes in both its
    // server and its request.
    const std::vector<Entry> entries{
        {"alpha.test", "GET /a%25b HTTP/1.1\r\nX-Hidden: needle\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\nbody needle"},
        {"beta.test", "GET /under_score HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n\r\n"},
        {"gamma.test", "GET /it's \"quoted\" HTTP/1.1\r\n\r\n", "HTTP/1.1 500 Oops\r\n\r\n"},
        {"delta\0zero"s, "GET /nul\0byte HTTP/1.1\r\n\r\n"s, "HTTP/1.1 201 Created\r\n\r\n"},
        {"epsilon.test", "GET /" + longText + " HTTP/1.1\r\n\r\n", "HTTP/1.1 301 Moved\r\n\r\n"},
    };
    std::vector<std::int64_t> ids;
    // The index serves as the start time, so newest first means from the last entry to the first.
    for (std::size_t i = 0; i < entries.size(); ++i)
        ids.push_back(record(*store, head(static_cast<std::int64_t>(i), entries[i].server, entries[i].request),
                             {entries[i].response}));

    struct Case {
        std::string filter;
        std::vector<std::size_t> matches; // indexes into entries, newest first
    };
    // The filter is matched as bytes taken literally, apart from the case of letters. For example
    // ".test" finds four entries and passes over the server "delta\0zero", while "zero" finds that
    // one although it comes after the zero byte. The long text with one more q is longer than the
    // run in the entry and finds nothing.
    const std::vector<Case> cases{
        {"", {4, 3, 2, 1, 0}},
        {"%", {0}}, // a LIKE wildcard is a plain character
        {"_", {1}}, // likewise
        {"%25", {0}},
        {"'", {2}}, // quotes are no SQL
        {"\"quoted\"", {2}},
        {"' OR 1=1 --", {}},
        {"\0"s, {3}}, // a zero byte is a byte
        {"nul\0byte"s, {3}},
        {"nul"s, {3}},
        {"zero", {3}},      // in the server
        {"not found", {1}}, // in the status line, letters in either case
        {"OOPS", {2}},
        {"get /UNDER", {1}},
        {"needle", {}}, // only the first lines and the server are searched
        {"body", {}},
        {".test", {4, 2, 1, 0}},
        {longText, {4}},
        {longText + "q", {}},
        {"\xff", {}},
    };
    for (const auto& c : cases) {
        // PrintToString writes unprintable bytes as escapes, and the cut to 40 keeps the
        // 10,000-letter filters from flooding a failure's output.
        SCOPED_TRACE(testing::PrintToString(c.filter.substr(0, 40)));
        auto rows = store->list(c.filter, 100);
        ASSERT_TRUE(rows.ok()) << rows.error().message;
        std::vector<std::int64_t> got;
        for (const auto& row : *rows)
            got.push_back(row.id);
        std::vector<std::int64_t> want;
        for (std::size_t i : c.matches)
            want.push_back(ids[i]);
        EXPECT_EQ(got, want);
        // count has to apply the same filter as list, or a total would not agree with the rows.
        auto counted = store->count(c.filter);
        ASSERT_TRUE(counted.ok());
        EXPECT_EQ(*counted, want.size());
    }
}

TEST_F(HistoryStoreTest, ListingWithoutFilterWalksTheIndex)
{
    auto store = openStore(path);
    ASSERT_TRUE(store);
    // Fifty exchanges share seven start times, so the order depends on the id as well as the time.
    for (int i = 0; i < 50; ++i)
        record(*store, head(i % 7, "s", "GET / HTTP/1.1\r\n\r\n"), {"HTTP/1.1 200 OK\r\n\r\n"});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* plan = nullptr;
    // The statement is spelled out here and not taken from the store, so a change to the columns
    // or the order of list() has to be carried over by hand. EXPLAIN QUERY PLAN returns the
    // planned steps without running the query.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "EXPLAIN QUERY PLAN SELECT id, started_ms, server, port, tls, request_line, "
                                 "status_line, response_size, duration_ms FROM exchange ORDER BY started_ms DESC, id "
                                 "DESC LIMIT 200",
                                 -1, &plan, nullptr),
              SQLITE_OK);
    std::string steps;
    // Column 3 is the readable description of a step; the columns before it are numbers.
    while (sqlite3_step(plan) == SQLITE_ROW)
        steps += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)) + "\n"s;
    sqlite3_finalize(plan);
    sqlite3_close(db);
    EXPECT_NE(steps.find("exchange_newest"), std::string::npos) << steps;
    EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps; // no sort of every row
}

TEST_F(HistoryStoreTest, ANewFileHasLargePagesAndACheckpointMovesTheLogIntoIt)
{
    auto store = openStore(path);
    ASSERT_TRUE(store);
    // 2 MiB, or 32 pages of 64 KiB. The main file stays below 1 MiB while the body is in the log
    // and reaches at least 2 MiB once the checkpoint has copied it over.
    const std::string body(2 << 20, 'b');
    const std::int64_t id = record(*store, head(1, "s", "GET / HTTP/1.1\r\n\r\n"), {"HTTP/1.1 200 OK\r\n\r\n", body});
    ASSERT_NE(id, 0);
    // Written into the log, not yet into the file.
    EXPECT_LT(fileSize(path), 1 << 20);
    ASSERT_TRUE(store->checkpoint().ok());
    EXPECT_GE(fileSize(path), 2 << 20);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* page = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &page, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(page), SQLITE_ROW);
    // 65536 is the largest page SQLite allows. It has to be set before the database has content,
    // since a database in write-ahead mode can't change its page size.
    EXPECT_EQ(sqlite3_column_int(page, 0), 65536);
    sqlite3_finalize(page);
    sqlite3_close(db);
    auto back = store->get(id);
    ASSERT_TRUE(back);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two strings of 2 MiB.
    EXPECT_TRUE(back->response == "HTTP/1.1 200 OK\r\n\r\n" + body);
}

TEST_F(HistoryStoreTest, RemoveForgetsTheGivenExchangesOnly)
{
    auto store = openStore(path);
    ASSERT_TRUE(store);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(record(*store, head(i, "s", "GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n"),
                             {"HTTP/1.1 200 OK\r\n\r\n", patternBytes(1000, 1, static_cast<unsigned>(i))}));
    // The last id was never recorded: an unknown id among the others is no error, and the others
    // are still removed.
    ASSERT_TRUE(store->remove({ids[1], ids[3], 999'999}).ok());
    auto rows = store->list("", 10);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ(rows->at(0).id, ids[4]);
    EXPECT_EQ(rows->at(1).id, ids[2]);
    EXPECT_EQ(rows->at(2).id, ids[0]);
    EXPECT_FALSE(store->get(ids[1]).ok());
    EXPECT_FALSE(store->get(ids[3]).ok());
    auto kept = store->get(ids[2]);
    ASSERT_TRUE(kept.ok());
    // The exchange between the two removed ones keeps its own bytes; the 2 is the i it was
    // recorded with.
    EXPECT_EQ(kept->response, "HTTP/1.1 200 OK\r\n\r\n" + patternBytes(1000, 1, 2));
    // An empty list is a success that removes nothing.
    EXPECT_TRUE(store->remove({}).ok());

    // No piece of a removed exchange is left behind.
    sqlite3* db = nullptr;
    // get() failing for an id says nothing about rows left in the table of pieces, so that table
    // is asked directly through a second, read-only connection.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* pieces = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "SELECT count(*) FROM response_piece WHERE exchange_id IN (?, ?)", -1, &pieces, nullptr),
        SQLITE_OK);
    sqlite3_bind_int64(pieces, 1, ids[1]);
    sqlite3_bind_int64(pieces, 2, ids[3]);
    ASSERT_EQ(sqlite3_step(pieces), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(pieces, 0), 0);
    sqlite3_finalize(pieces);
    sqlite3_close(db);
}

TEST_F(HistoryStoreTest, ClearForgetsEverythingAndTheFileShrinks)
{
    auto store = openStore(path);
    ASSERT_TRUE(store);
    for (int i = 0; i < 40; ++i)
        record(*store, head(i, "s", "GET / HTTP/1.1\r\n\r\n"), {noiseBytes(100'000, static_cast<std::uint32_t>(i))});
    ASSERT_TRUE(store->clear().ok());
    auto counted = store->count("");
    ASSERT_TRUE(counted.ok());
    EXPECT_EQ(*counted, 0u);
    // 4 MB before; the empty tables' few pages after (64 KiB each).
    EXPECT_LT(fileSize(path), 512 * 1024);
    // The log may be gone altogether, in which case fileSize gives -1 and counts as 0 here. The
    // log is measured too, because otherwise the old bytes could have moved there instead of going
    // away.
    EXPECT_LT(std::max<off_t>(0, fileSize(path + "-wal")), 512 * 1024);

    // It records on afterwards.
    const auto id = record(*store, head(1, "after", "GET / HTTP/1.1\r\n\r\n"), {"HTTP/1.1 200 OK\r\n"});
    auto got = store->get(id);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->server, "after");
}

// No exchange was ever recorded in this file, so 42 is an id that doesn't exist. Writing to it has
// to report an error instead of passing silently or making a new exchange.
TEST_F(HistoryStoreTest, AnExchangeNoLongerThereIsAnErrorNotACrash)
{
    auto store = openStore(path);
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->appendResponse(42, "x").ok());
    EXPECT_FALSE(store->finish(42, 1, {}, "", "x").ok());
    auto got = store->get(42);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message, "This exchange is no longer in the history.");
}

TEST(HistoryFile, DamagedNameCarriesTheLocalTime)
{
    // tm counts years from 1900 and months from 0, so month 2 is March and the name gets 0304.
    // With tm_isdst at -1, mktime works out summer time itself. It reads the fields as local time,
    // which makes the expected name the same in any time zone.
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 4;
    when.tm_hour = 5;
    when.tm_min = 6;
    when.tm_sec = 7;
    when.tm_isdst = -1;
    EXPECT_EQ(damagedName("/x/h.sqlite", std::mktime(&when)), "/x/h.sqlite.damaged-20260304-050607");
}

// SQLite finds a database's log by name, as the file's name plus -wal. All three files therefore
// have to move together and keep their suffixes after the new name.
TEST(HistoryFile, ADamagedFileGoesAsideWithItsLogUnderOneName)
{
    TempDir folder;
    const std::string file = folder.file("h.sqlite");
    TempDir::write(file, "main");
    TempDir::write(file + "-wal", "log");
    TempDir::write(file + "-shm", "index");
    auto aside = moveDamagedAside(file);
    ASSERT_TRUE(aside.ok()) << aside.error().message;
    EXPECT_EQ(aside->rfind(file + ".damaged-", 0), 0u);
    EXPECT_EQ(TempDir::read(*aside), "main");
    EXPECT_EQ(TempDir::read(*aside + "-wal"), "log"); // a fresh file must not take in the old log
    EXPECT_EQ(TempDir::read(*aside + "-shm"), "index");
    // The empty suffix stands for the database file itself.
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_FALSE(TempDir::exists(file + suffix)) << suffix;

    // A second one never replaces the first.
    TempDir::write(file, "second");
    // This may fall in the same second as the first move, where the time alone would give the same
    // name. The names have to differ anyway, and both contents have to survive.
    auto again = moveDamagedAside(file);
    ASSERT_TRUE(again.ok());
    EXPECT_NE(*again, *aside);
    EXPECT_EQ(TempDir::read(*aside), "main");
    EXPECT_EQ(TempDir::read(*again), "second");
}

TEST(HistoryFile, AFileThatCannotBeMadeIsAnError)
{
    TempDir folder;
    // Neither this call nor open makes a missing folder, so a caller has to create it beforehand.
    // The system's reason is passed on in the error, and open names the file in its message.
    auto made = makeOwnerOnlyFile(folder.file("missing-folder/h.sqlite"));
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().reason, std::strerror(ENOENT));
    auto opened = HistoryStore::open(folder.file("missing-folder/h.sqlite"));
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.error().message.find("missing-folder/h.sqlite"), std::string::npos);
}

// How a file is spoilt before the store opens it.
struct Damage {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*spoil)(const std::string& path);
};

// Makes a sound history of 300 exchanges. The store is a local and is closed on return, which
// normally brings the log into the main file, so the callers then spoil a file that has the data
// in it.
void fillHistory(const std::string& path)
{
    auto store = HistoryStore::open(path);
    ASSERT_TRUE(store.ok());
    for (int i = 0; i < 300; ++i)
        record(**store, head(i, "server" + std::to_string(i), "GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n"),
               {"HTTP/1.1 200 OK\r\n\r\n" + patternBytes(300)});
}

// Replaces bytes in place. The file is opened without O_TRUNC, so whatever lies outside the given
// range stays as it was.
void overwrite(const std::string& path, off_t at, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

const Damage kDamages[] = {
    {"random bytes", [](const std::string& path) { TempDir::write(path, noiseBytes(50'000, 3)); }},
    {"text", [](const std::string& path) { TempDir::write(path, "[Settings]\nServer=x\n"); }},
    {"header overwritten",
     [](const std::string& path) {
         fillHistory(path);
         // SQLite's file header is exactly the first 100 bytes, so nothing of it survives while
         // the tables behind it do.
         overwrite(path, 0, noiseBytes(100, 5));
     }},
    {"pages overwritten",
     [](const std::string& path) {
         fillHistory(path);
         // The page size from the file's header: 2 bytes at 16, big-endian, 1 for 65536.
         const std::string header = TempDir::read(path).substr(16, 2);
         // The casts matter: a plain char can be negative, and its sign would spread into the
         // higher bits of the result.
         const int stored = (static_cast<unsigned char>(header[0]) << 8) | static_cast<unsigned char>(header[1]);
         const off_t page = stored == 1 ? 65536 : stored;
         // Starts at the second page and covers three. The first page with the header stays whole,
         // so the file still looks like a database and the damage shows only when its contents are
         // examined.
         overwrite(path, page, noiseBytes(static_cast<std::size_t>(page) * 3, 9));
     }},
    {"truncated",
     [](const std::string& path) {
         fillHistory(path);
         // Half of a whole number of 65536-byte pages plus 1000 bytes is never a page boundary, so
         // the cut goes through the middle of a page.
         ASSERT_EQ(::truncate(path.c_str(), fileSize(path) / 2 + 1000), 0);
     }},
    {"another program's database",
     [](const std::string& path) {
         // This file is a sound database, only with a table that isn't the history's. The store
         // treats it like a damaged one: moved aside with its contents, not added to or emptied.
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
         EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('mine');", nullptr, nullptr,
                                nullptr),
                   SQLITE_OK);
         sqlite3_close(db);
     }},
};

TEST_F(HistoryStoreTest, ADamagedFileIsRenamedAsideWithItsBytesAndAFreshOneFollows)
{
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        // A new folder for each kind of damage, so exactly one file set aside can be expected.
        TempDir folder;
        const std::string file = folder.file("history.sqlite");
        damage.spoil(file);
        const std::string bytes = TempDir::read(file);

        auto opened = HistoryStore::open(file);
        // open reports the damage even though it has dealt with it by renaming the file. The fresh
        // history is made by the next open, which is why openStore below succeeds on the same
        // path.
        ASSERT_FALSE(opened.ok());
        const auto aside = filesStartingWith(folder.path(), "history.sqlite.damaged-");
        ASSERT_EQ(aside.size(), 1u) << opened.error().message;
        EXPECT_EQ(aside[0].size(), std::string("history.sqlite.damaged-YYYYMMDD-HHMMSS").size());
        EXPECT_NE(opened.error().message.find("renamed to " + folder.file(aside[0])), std::string::npos)
            << opened.error().message;
        EXPECT_FALSE(opened.error().reason.empty());
        // The bytes were read before open, so this shows that looking at the file didn't write to
        // it.
        EXPECT_TRUE(TempDir::read(folder.file(aside[0])) == bytes) << "its bytes changed";
        EXPECT_FALSE(TempDir::exists(file));

        auto fresh = openStore(file);
        ASSERT_TRUE(fresh);
        auto counted = fresh->count("");
        ASSERT_TRUE(counted.ok());
        EXPECT_EQ(*counted, 0u);
        EXPECT_TRUE(fresh->begin(head(1, "s", "GET / HTTP/1.1\r\n\r\n")).ok());
    }
}

TEST_F(HistoryStoreTest, TwoDamagedFilesInOneSecondKeepBoth)
{
    TempDir::write(path, noiseBytes(5000, 1));
    EXPECT_FALSE(HistoryStore::open(path).ok());
    // The first open moved the file away, so this makes a new one at the same path. Its different
    // seed lets the two be told apart afterwards.
    TempDir::write(path, noiseBytes(5000, 2));
    EXPECT_FALSE(HistoryStore::open(path).ok());
    const auto aside = filesStartingWith(dir.path(), "history.sqlite.damaged-");
    ASSERT_GE(aside.size(), 2u); // two names whether the second fell in the same second or not
    std::vector<std::string> contents;
    // Contents are looked up without regard to order, since which name belongs to which file
    // depends on the clock.
    for (const auto& name : aside)
        contents.push_back(TempDir::read(dir.file(name)));
    EXPECT_NE(std::find(contents.begin(), contents.end(), noiseBytes(5000, 1)), contents.end());
    EXPECT_NE(std::find(contents.begin(), contents.end(), noiseBytes(5000, 2)), contents.end());
}

TEST_F(HistoryStoreTest, AFileOfALaterLayoutIsLeftAlone)
{
    {
        // The inner scope closes the store, so the file is complete and unused when the next
        // connection changes it.
        auto store = openStore(path);
        ASSERT_TRUE(store);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // user_version is a number that SQLite keeps in the file for the application's own use. The
    // store reads an unfamiliar value as another layout, which is not damage: open fails, but the
    // file keeps its name and its data.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    auto opened = HistoryStore::open(path);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().message, "The history file was made by another version of the program.");
    EXPECT_TRUE(TempDir::exists(path));
    EXPECT_TRUE(filesStartingWith(dir.path(), "history.sqlite.damaged-").empty());
}

// SQLite lets one connection write at a time, so the two stores keep running into each other's
// writes. Each has to wait its turn and not report an error.
TEST_F(HistoryStoreTest, TwoStoresOnOneFileRecordAtOnce)
{
    auto first = openStore(path);
    auto second = openStore(path);
    ASSERT_TRUE(first && second);
    constexpr int perWriter = 150;
    // Both threads add to this count, hence the atomic; the verdict is given after they have been
    // joined.
    std::atomic<int> failures{0};
    auto writer = [&](HistoryStore& store, const std::string& server) {
        for (int i = 0; i < perWriter; ++i) {
            auto id = store.begin(head(i, server, "GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n"));
            if (!id) {
                ++failures;
                continue;
            }
            for (int piece = 0; piece < 3; ++piece)
                if (!store.appendResponse(*id, server + std::to_string(i) + "/" + std::to_string(piece) + ";"))
                    ++failures;
            if (!store.finish(*id, 1, {}, "", "next Send"))
                ++failures;
        }
    };
    // std::thread copies its arguments, and std::ref is what makes it hand over the store itself.
    std::thread a(writer, std::ref(*first), "one");
    std::thread b(writer, std::ref(*second), "two");
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);

    for (auto [server, store] : {std::pair{"one", first.get()}, std::pair{"two", second.get()}}) {
        // The first store counts and the second reads for both servers, so each also sees what the
        // other one wrote.
        auto counted = first->count(server);
        ASSERT_TRUE(counted.ok());
        EXPECT_EQ(*counted, static_cast<std::size_t>(perWriter));
        auto rows = store->list(server, perWriter);
        ASSERT_TRUE(rows.ok());
        for (const auto& row : *rows) {
            auto got = second->get(row.id);
            ASSERT_TRUE(got.ok());
            // Takes the number out of the request line: in "GET /12 HTTP/1.1" the first space from
            // position 5 on is at 7, and 7 - 5 = 2 characters from there give "12". The response
            // must then be that exchange's three pieces, in order and with none from another.
            const std::string n = got->request.substr(5, got->request.find(' ', 5) - 5);
            EXPECT_EQ(got->response, server + n + "/0;" + server + n + "/1;" + server + n + "/2;");
        }
    }
}

TEST_F(HistoryStoreTest, CopiesStartingAtOnceOnANewFileAllOpenIt)
{
    constexpr int copies = 4;
    // Both vectors get their full size before a thread starts. Each thread touches only its own
    // element and nothing is moved by growth, so no lock is needed.
    std::vector<std::unique_ptr<HistoryStore>> stores(copies);
    std::vector<std::string> failures(copies);
    std::vector<std::thread> threads;
    for (int i = 0; i < copies; ++i)
        threads.emplace_back([&, i] {
            // Every thread may find the file missing or only partly set up by another. All have to
            // end up with one usable file, and none may take a half-made one for damaged.
            auto opened = HistoryStore::open(path);
            if (!opened) {
                failures[static_cast<std::size_t>(i)] = opened.error().message + " / " + opened.error().reason;
                return;
            }
            stores[static_cast<std::size_t>(i)] = std::move(*opened);
            if (!stores[static_cast<std::size_t>(i)]->begin(head(i, "copy" + std::to_string(i), "GET / HTTP/1.1\r\n")))
                failures[static_cast<std::size_t>(i)] = "begin failed";
        });
    for (auto& thread : threads)
        thread.join();
    // Comparing with a list of empty strings prints the message of any copy that failed.
    EXPECT_EQ(failures, std::vector<std::string>(copies));
    ASSERT_TRUE(stores[0]);
    auto counted = stores[0]->count("copy");
    ASSERT_TRUE(counted.ok());
    EXPECT_EQ(*counted, static_cast<std::size_t>(copies));
}

TEST_F(HistoryStoreTest, ClearWhileAnotherCopyHasTheFileOpen)
{
    auto first = openStore(path);
    auto second = openStore(path);
    ASSERT_TRUE(first && second);
    for (int i = 0; i < 20; ++i)
        record(*second, head(i, "s", "GET / HTTP/1.1\r\n\r\n"), {noiseBytes(50'000, static_cast<std::uint32_t>(i))});
    // In SQLite, a statement left unfinished keeps its read open and can hold up another
    // connection's work on the file. The listing therefore has to be over when it returns, or the
    // clear below could fail.
    auto before = second->list("", 5); // the other copy has just read
    ASSERT_TRUE(before.ok());
    ASSERT_TRUE(first->clear().ok());
    // The second store was open throughout and has to see the emptied tables without being
    // reopened.
    auto counted = second->count("");
    ASSERT_TRUE(counted.ok());
    EXPECT_EQ(*counted, 0u);
    EXPECT_TRUE(second->begin(head(1, "s", "GET / HTTP/1.1\r\n\r\n")).ok());
}

// The process's umask for a scope.
class Umask {
public:
    // umask() sets the new mask and returns the previous one, which is kept for the destructor.
    // The mask belongs to the whole process, so other threads making files in this scope are
    // affected too.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    // A copy would put the old mask back a second time, possibly after someone else had changed
    // it.
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};

TEST_F(HistoryStoreTest, FilesAreTheOwnersOnlyWhateverTheUmask)
{
    // 022 is a usual mask and 0 takes nothing away. 0277 takes even the owner's write permission,
    // so a file created with 0600 would end up as 0400; the mode has to be set explicitly after
    // creation to come out as 0600.
    for (mode_t mask : {mode_t{022}, mode_t{0}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        const std::string file = dir.file("umask-" + std::to_string(mask));
        // Declared before the store, so the store is closed first and every file it makes falls
        // under this mask.
        Umask umask(mask);
        auto store = openStore(file);
        ASSERT_TRUE(store);
        record(*store, head(1, "s", "GET / HTTP/1.1\r\nAuthorization: Basic c2VjcmV0\r\n\r\n"),
               {"HTTP/1.1 200 OK\r\n"});
        EXPECT_EQ(fileMode(file), 0600u);
        // The log is there while the store is open. It holds the same requests as the main file,
        // headers included, so it needs the same rights.
        ASSERT_TRUE(TempDir::exists(file + "-wal"));
        EXPECT_EQ(fileMode(file + "-wal"), 0600u);
        if (TempDir::exists(file + "-shm")) {
            EXPECT_EQ(fileMode(file + "-shm"), 0600u);
        }
    }
}

TEST_F(HistoryStoreTest, AnExistingFileOpenToOthersIsMadeTheOwnersOnly)
{
    {
        auto store = openStore(path);
        ASSERT_TRUE(store);
    }
    // Lets the group and others read the file, as a copy or a restored backup might. Opening has
    // to narrow the rights of an existing file, not just set them on a new one.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    auto store = openStore(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(fileMode(path), 0600u);
}

// The child's side of the kill test: records `whole` exchanges, begins one more
// with part of its response, says so through the pipe and waits to be killed.
[[noreturn]] void recordUntilKilled(const std::string& path, int whole, int ready)
{
    auto store = HistoryStore::open(path);
    // _exit ends the child without running exit handlers or flushing buffers copied from the
    // parent. Each failure has its own code, which shows in the status the parent prints.
    if (!store)
        ::_exit(2);
    for (int i = 1; i <= whole; ++i)
        if (record(**store, head(i, "s", "GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n"),
                   {"HTTP/1.1 200 OK\r\n\r\n", std::to_string(i)}) == 0)
            ::_exit(3);
    // Starts at whole + 1, later than all the others, so the parent finds it as the first row.
    auto id = (*store)->begin(head(whole + 1, "s", "GET /partial HTTP/1.1\r\n\r\n"));
    if (!id || !(*store)->appendResponse(*id, "HTTP/1.1 200 OK\r\n") || !(*store)->appendResponse(*id, "par"))
        ::_exit(4);
    // Sent only after both appends have returned. Whatever the parent checks was therefore
    // reported as recorded before the kill.
    const char done = 'r';
    if (::write(ready, &done, 1) != 1)
        ::_exit(5);
    // The store is never closed, so nothing gets tidied up on the way out. pause returns after a
    // handled signal, hence the loop.
    for (;;)
        ::pause();
}

TEST_F(HistoryStoreTest, AProgramKilledMidExchangeLosesNothingRecorded)
{
    constexpr int whole = 25;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // The parent has no store open at this point. A SQLite connection must not be carried over a
    // fork.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        recordUntilKilled(path, whole, fds[1]);
    }
    ::close(fds[1]);
    // The parent has closed its own writing end, so a child that ends early closes the last one.
    // poll then returns at once, read gives 0 bytes and signalled stays false, without waiting out
    // the 60 seconds.
    pollfd ready{fds[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, 60'000);
    char byte = 0;
    const bool signalled = polled == 1 && ::read(fds[0], &byte, 1) == 1;
    ::close(fds[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting also makes sure that the child is gone, and its file locks with it, before the
    // parent opens the history.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // This is waitpid's raw status; on Linux an _exit(4) shows up as 1024.
    ASSERT_TRUE(signalled) << "the child ended with " << status;
    ASSERT_TRUE(WIFSIGNALED(status));

    // Nobody closed the database, so its last writes may be in the log alone; SQLite recovers them
    // on opening.
    auto store = openStore(path);
    ASSERT_TRUE(store);
    auto rows = store->list("", 100);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), static_cast<std::size_t>(whole + 1));
    auto partial = store->get(rows->at(0).id);
    ASSERT_TRUE(partial.ok());
    EXPECT_EQ(partial->request, "GET /partial HTTP/1.1\r\n\r\n");
    EXPECT_EQ(partial->response, "HTTP/1.1 200 OK\r\npar");
    EXPECT_EQ(partial->durationMs, -1);
    EXPECT_EQ(rows->at(0).statusLine, "HTTP/1.1 200 OK");
    for (int i = 1; i <= whole; ++i) {
        // Row 0 is the partial exchange and the rest run from newest to oldest: i = 25 is at index
        // 1 and i = 1 at index 25.
        const auto& row = rows->at(static_cast<std::size_t>(whole - i + 1));
        auto got = store->get(row.id);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got->startedMs, i);
        EXPECT_EQ(got->response, "HTTP/1.1 200 OK\r\n\r\n" + std::to_string(i));
        EXPECT_EQ(got->ending, "closed by the server");
    }
}

TEST_F(HistoryStoreTest, AFullDiskIsAClearErrorAndEarlierExchangesStay)
{
    // Declared before the store, so the store is closed while its disk still exists.
    SmallDisk disk(2'000'000);
    auto store = openStore(disk.file("history.sqlite"));
    ASSERT_TRUE(store);
    const auto first = record(*store, head(1, "s", "GET /first HTTP/1.1\r\n\r\n"), {"HTTP/1.1 200 OK\r\n\r\nfirst"});
    auto id = store->begin(head(2, "s", "GET /big HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(id.ok());
    std::optional<Error> failure;
    // Offers up to 100 pieces of 100,000 bytes, five times what the disk holds, and stops at the
    // first append that fails.
    for (int i = 0; i < 100 && !failure; ++i) {
        auto appended = store->appendResponse(*id, noiseBytes(100'000, static_cast<std::uint32_t>(i)));
        if (!appended)
            failure = appended.error();
    }
    ASSERT_TRUE(failure.has_value()) << "10 MB went onto a 2 MB disk";
    // A real small file system makes SQLite report a full disk. With a file size limit instead,
    // the wording comes from a different error, so only the beginning of the message is fixed.
    if (disk.isTmpfs())
        EXPECT_EQ(failure->message, "The history could not be written: database or disk is full.");
    else // the file size limit: the system's "File too large"
        EXPECT_EQ(failure->message.rfind("The history could not be written: ", 0), 0u) << failure->message;
    EXPECT_NE(failure->reason, "");

    disk.freeSpace();
    // Read through the same store without reopening it: the failed write must leave the connection
    // usable and the finished exchange whole.
    auto got = store->get(first);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got->response, "HTTP/1.1 200 OK\r\n\r\nfirst");
}

} // namespace
