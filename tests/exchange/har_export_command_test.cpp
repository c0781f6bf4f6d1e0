// brackenfold --export-har: the history as HAR without a window.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "child_process.h"
#include "history/history_store.h"
#include "temp_dir.h"

namespace {

// Gives two lower-case digits per byte, the form bytes.fromhex reads. The response holds a zero
// byte, which would cut a program argument short if it were passed raw.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: as a negative char, 0xfe would index outside the table, while
    // here it gives 15 and 14, thus "fe".
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Checks the HAR with python3's strict JSON reader: two entries, oldest
// first, and the exact bytes of the second response.
int checkHar(const std::string& har, const std::string& secondResponse)
{
    // With -c, sys.argv[1] is the HAR's path and sys.argv[2] the expected bytes in hex. A failed
    // assert or a parse error ends python3 with a non-zero status, which run() hands back; a
    // python3 that cannot be started gives -1, so that fails the test too.
    const std::string script =
        "import json,sys,base64\n"
        "h=json.load(open(sys.argv[1],encoding='utf-8'))\n"
        "e=h['log']['entries']\n"
        "assert h['log']['version']=='1.2'\n"
        "assert len(e)==2\n"
        "assert e[0]['request']['url']=='http://example.test:8080/first', e[0]['request']['url']\n"
        "assert e[1]['request']['method']=='POST'\n"
        "assert e[1]['response']['status']==201\n"
        "assert base64.b64decode(e[1]['_responseBytes'])==bytes.fromhex(sys.argv[2])\n";
    return ChildProcess::run({"python3", "-c", script, har, hex(secondResponse)});
}

TEST(HarExportCommand, WritesTheHistoryOldestFirstAndNothingElse)
{
    TempDir dir;
    const std::string history = dir.file("h.sqlite");
    // The three body bytes include a zero and 0xfe, which is not valid UTF-8, so the response
    // survives only if it is exported as bytes and not as text.
    const std::string second = "HTTP/1.1 201 Created\r\nContent-Length: 3\r\n\r\n" + std::string("\0\xfe\n", 3);
    {
        // The inner scope closes the store before the program opens the same file.
        auto store = HistoryStore::open(history);
        ASSERT_TRUE(store.ok());
        ExchangeRecord r;
        r.server = "example.test";
        r.port = 8080;
        r.startedMs = 1'800'000'000'000;
        r.request = "GET /first HTTP/1.1\r\n\r\n";
        auto id = (*store)->begin(r);
        ASSERT_TRUE(id.ok());
        // This exchange is never finished, unlike the second, yet it must appear in the export.
        ASSERT_TRUE((*store)->appendResponse(*id, "HTTP/1.1 204 No Content\r\n\r\n").ok());
        // One second later, so that the order of the two entries is settled by their start times.
        r.startedMs += 1000;
        r.request = "POST /second HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
        id = (*store)->begin(r);
        ASSERT_TRUE(id.ok());
        ASSERT_TRUE((*store)->appendResponse(*id, second).ok());
        ASSERT_TRUE((*store)->finish(*id, 12.5, {}, "", "closed by the server").ok());
    }
    const std::string har = dir.file("out.har");
    EXPECT_EQ(ChildProcess::run({BRACKENFOLD_PROGRAM, "--history", history, "--export-har", har}), 0);
    EXPECT_EQ(checkHar(har, second), 0);
    struct stat st {};
    ASSERT_EQ(::stat(har.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // it holds what was sent
    // No partly written file may stay beside the finished one.
    EXPECT_NE(::stat((har + ".part").c_str(), &st), 0);
}

TEST(HarExportCommand, FailsWithoutAHistoryOrAPlaceToWrite)
{
    TempDir dir;
    const std::string har = dir.file("out.har");
    // No history file: nothing made, not even an empty history.
    EXPECT_EQ(ChildProcess::run({BRACKENFOLD_PROGRAM, "--history", dir.file("none.sqlite"), "--export-har", har}), 1);
    struct stat st {};
    EXPECT_NE(::stat(dir.file("none.sqlite").c_str(), &st), 0);
    EXPECT_NE(::stat(har.c_str(), &st), 0);

    const std::string history = dir.file("h.sqlite");
    // The store is a temporary, closed again at the end of this statement; what stays is a history
    // without exchanges.
    ASSERT_TRUE(HistoryStore::open(history).ok());
    // The history is good here, so the missing folder of the target is what makes the export fail.
    EXPECT_EQ(ChildProcess::run({BRACKENFOLD_PROGRAM, "--history", history, "--export-har", dir.file("no/such/x.har")}),
              1);
    // An empty history is a valid, empty log.
    EXPECT_EQ(ChildProcess::run({BRACKENFOLD_PROGRAM, "--history", history, "--export-har", har}), 0);
    EXPECT_EQ(ChildProcess::run(
                  {"python3", "-c", "import json,sys\nassert json.load(open(sys.argv[1]))['log']['entries']==[]", har}),
              0);
}

} // namespace
