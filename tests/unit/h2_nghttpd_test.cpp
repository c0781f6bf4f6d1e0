// Http2Stream against a real HTTP/2 server: nghttpd (Debian's nghttp2-server)
// with prior knowledge on a loopback port, serving a temporary folder. The
// served files and echoed bodies must come back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "h2_test_client.h"
#include "temp_dir.h"
#include "test_data.h"

#include <poll.h>

namespace {

using namespace std::string_literals;

// nghttpd on 127.0.0.1, its document root a fresh folder. POST and PUT bodies
// are echoed back (--echo-upload).
class Nghttpd {
public:
    static std::string program() { return findProgram({"nghttpd", "/usr/sbin/nghttpd", "/usr/bin/nghttpd"}); }

    explicit Nghttpd(std::vector<std::string> extra = {})
    {
        // The port is free when chosen; should another program take it first,
        // nghttpd ends at once and the next port is tried.
        for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
            const std::uint16_t port = unusedLoopbackPort();
            std::vector<std::string> argv{program(), "--no-tls",   "-a",           "127.0.0.1",
                                          "-d",      docs_.path(), "--echo-upload"};
            argv.insert(argv.end(), extra.begin(), extra.end());
            argv.push_back(std::to_string(port));
            auto child = std::make_unique<ChildProcess>(argv);
            if (child->started() && listening(*child, port)) {
                process_ = std::move(child);
                port_ = port;
            }
        }
    }

    std::uint16_t port() const { return port_; }
    void serve(const std::string& name, const std::string& bytes) const { TempDir::write(docs_.file(name), bytes); }

private:
    // Connects until the server takes the connection, or it has ended.
    static bool listening(ChildProcess& child, std::uint16_t port)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (child.running() && std::chrono::steady_clock::now() < deadline) {
            if (connectLoopback(port).status == ConnectResult::Status::Connected)
                return true;
            ::poll(nullptr, 0, 20); // a listener's start gives nothing to wait on
        }
        return false;
    }

    TempDir docs_;
    std::unique_ptr<ChildProcess> process_;
    std::uint16_t port_ = 0;
};

class H2NghttpdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Nghttpd::program().empty())
            GTEST_SKIP() << "nghttpd is not installed (Debian: nghttp2-server)";
    }

    // The response's status line and body, after checking the head's form.
    static void expectResponse(const Received& r, const std::string& status, const std::string& body)
    {
        ASSERT_EQ(r.end, 0) << r.error;
        const auto [head, rest] = splitResponse(r.text);
        EXPECT_EQ(head.substr(0, head.find("\r\n") + 2), "HTTP/2 " + status + "\r\n");
        EXPECT_TRUE(rest == body) << "body of " << rest.size() << " bytes, expected " << body.size();
    }
};

std::string get(const std::string& path, std::uint16_t port)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAccept: */*\r\n\r\n";
}

std::string post(const std::string& path, const std::string& body)
{
    return "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nContent-Type: application/octet-stream\r\n\r\n" + body;
}

} // namespace

TEST_F(H2NghttpdTest, GetGivesTheServedFileByteForByte)
{
    Nghttpd server;
    ASSERT_NE(server.port(), 0) << "nghttpd did not start";
    const std::string file = noiseBytes(100000, 7);
    server.serve("file.bin", file);
    H2Client client(server.port());
    const std::string request = get("/file.bin", server.port());
    std::size_t sent = 0;
    ASSERT_EQ(client.send(request, sent), 0) << client.stream().lastError();
    EXPECT_EQ(sent, request.size());
    const Received r = client.receiveAll(1000);
    expectResponse(r, "200", file);
    EXPECT_NE(r.text.find("\r\ncontent-length: 100000\r\n"), std::string::npos) << splitResponse(r.text).first;
    // The Host line went as :authority: no notes but that one.
    EXPECT_EQ(client.stream().notes().size(), 1u);
}

TEST_F(H2NghttpdTest, PostBodyIsEchoed)
{
    Nghttpd server;
    ASSERT_NE(server.port(), 0) << "nghttpd did not start";
    H2Client client(server.port());
    const std::string body = "line one\r\n\r\nbinary \x00\x01\xff and more"s + noiseBytes(30000, 3);
    const Received r = client.exchange(post("/anything", body));
    expectResponse(r, "200", body);
    EXPECT_NE(r.text.find("\r\nnghttpd-response: echo\r\n"), std::string::npos);
}

// Several megabytes both ways. The server's windows (64 KiB until it opens
// them) hold the upload back: sendAll takes the windows the server opens
// meanwhile, and what is left goes out while the response is received.
TEST_F(H2NghttpdTest, SeveralMegabytesEachWay)
{
    Nghttpd server;
    ASSERT_NE(server.port(), 0) << "nghttpd did not start";
    const std::string file = noiseBytes(6 * 1024 * 1024 + 123, 11);
    server.serve("big.bin", file);
    H2Client client(server.port());
    expectResponse(client.exchange(get("/big.bin", server.port())), "200", file);

    const std::string upload = noiseBytes(5 * 1024 * 1024 + 7, 13);
    const std::string request = post("/echo", upload);
    std::size_t sent = 0;
    Watchdog watchdog;
    ASSERT_EQ(client.send(request, sent, watchdog.fd()), 0) << client.stream().lastError();
    EXPECT_LE(sent, request.size());
    EXPECT_GT(sent, request.size() - upload.size() + 60000) << "the head and the first window's bytes are out";
    expectResponse(client.receiveAll(), "200", upload);
    EXPECT_TRUE(client.stream().session().requestComplete());
}

TEST_F(H2NghttpdTest, RequestsOneAfterTheOtherShareTheConnection)
{
    Nghttpd server;
    ASSERT_NE(server.port(), 0) << "nghttpd did not start";
    server.serve("a.txt", "first file\n");
    server.serve("b.txt", "second file\n");
    H2Client client(server.port());
    expectResponse(client.exchange(get("/a.txt", server.port())), "200", "first file\n");
    expectResponse(client.exchange(post("/p", "posted")), "200", "posted");
    expectResponse(client.exchange(get("/b.txt", server.port())), "200", "second file\n");
    // Stream 1, 3 and 5 of one connection: one preface only.
    const std::string log = client.stream().frameLog()->text();
    EXPECT_NE(log.find("> HEADERS stream 5 "), std::string::npos) << log;
    std::size_t settingsSent = 0;
    for (std::size_t at = 0; (at = log.find("> SETTINGS stream 0 flags - ", at)) != std::string::npos; ++at)
        ++settingsSent;
    EXPECT_EQ(settingsSent, 1u);
}

TEST_F(H2NghttpdTest, HeadHasNoBody)
{
    Nghttpd server;
    ASSERT_NE(server.port(), 0) << "nghttpd did not start";
    server.serve("page.html", std::string(5000, 'x'));
    H2Client client(server.port());
    const Received r = client.exchange("HEAD /page.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    expectResponse(r, "200", "");
    EXPECT_NE(r.text.find("\r\ncontent-length: 5000\r\n"), std::string::npos);
    // The response's end came with its HEADERS frame.
    EXPECT_NE(client.stream().frameLog()->text().find("< HEADERS stream 1 flags END_STREAM|END_HEADERS"),
              std::string::npos);
    // The connection goes on.
    expectResponse(client.exchange(get("/page.html", server.port())), "200", std::string(5000, 'x'));
}

TEST_F(H2NghttpdTest, NotFoundAndNotModified)
{
    Nghttpd server;
    ASSERT_NE(server.port(), 0) << "nghttpd did not start";
    server.serve("page.html", "page");
    H2Client client(server.port());
    const Received missing = client.exchange(get("/missing.html", server.port()));
    ASSERT_EQ(missing.end, 0) << missing.error;
    EXPECT_EQ(missing.text.substr(0, 12), "HTTP/2 404\r\n");
    // A date after the file's: 304 without a body.
    const Received notModified =
        client.exchange("GET /page.html HTTP/1.1\r\nIf-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n\r\n");
    expectResponse(notModified, "304", "");
}

TEST_F(H2NghttpdTest, TrailersFollowTheBody)
{
    Nghttpd server({"--trailer", "x-checksum: 1234"});
    ASSERT_NE(server.port(), 0) << "nghttpd did not start";
    server.serve("t.txt", "body text");
    H2Client client(server.port());
    const Received r = client.exchange(get("/t.txt", server.port()));
    ASSERT_EQ(r.end, 0) << r.error;
    const std::string tail = "body textx-checksum: 1234\r\n";
    ASSERT_GE(r.text.size(), tail.size());
    EXPECT_EQ(r.text.substr(r.text.size() - tail.size()), tail);
}

// The log of a whole exchange: every frame both ways, in order, with the
// fields of each kind.
TEST_F(H2NghttpdTest, FrameLogOfAnExchange)
{
    Nghttpd server;
    ASSERT_NE(server.port(), 0) << "nghttpd did not start";
    server.serve("f.txt", "abc");
    H2Client client(server.port());
    expectResponse(client.exchange(get("/f.txt", server.port())), "200", "abc");
    const std::vector<std::string> entries = client.stream().frameLog()->entries();
    const std::string time = R"( *\d+ ms )";
    const std::vector<std::string> expected{
        time + R"(> SETTINGS stream 0 flags - length 18\n    ENABLE_PUSH = 0\n    INITIAL_WINDOW_SIZE = 16777216\n)"
               R"(    MAX_HEADER_LIST_SIZE = 262144)",
        time + R"(> WINDOW_UPDATE stream 0 flags - length 4\n    increment 33488897)",
        time + R"(> HEADERS stream 1 flags END_STREAM\|END_HEADERS length \d+\n    :method: GET\n    :scheme: http\n)"
               R"(    :authority: 127\.0\.0\.1:\d+\n    :path: /f\.txt\n    accept: \*/\*)",
        time + R"(< SETTINGS stream 0 flags - length \d+(\n    [A-Z_0-9x]+ = \d+)*)",
        time + R"(< SETTINGS stream 0 flags ACK length 0)",
        time + R"(> SETTINGS stream 0 flags ACK length 0)",
        time +
            R"(< HEADERS stream 1 flags END_HEADERS length \d+\n    :status: 200\n(    .*\n)*    content-length: 3(\n    .*)*)",
        time + R"(< DATA stream 1 flags END_STREAM length 3)",
    };
    // The server's frames may come in another order among themselves; each
    // expected entry is there, and the sent ones in this order.
    for (const std::string& pattern : expected) {
        const std::regex re(pattern);
        EXPECT_TRUE(
            std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return std::regex_match(e, re); }))
            << pattern << "\nnot in:\n"
            << client.stream().frameLog()->text();
    }
    // The preface's SETTINGS goes first of all; its WINDOW_UPDATE before the
    // request (a SETTINGS ACK may come between, when the server's SETTINGS
    // was read first).
    std::vector<std::string> sent;
    for (const std::string& e : entries)
        if (std::regex_search(e, std::regex(R"(^ *\d+ ms > )")))
            sent.push_back(e);
    const auto firstOf = [&](const std::string& what) {
        return std::find_if(sent.begin(), sent.end(), [&](const std::string& e) { return e.find(what) != e.npos; }) -
               sent.begin();
    };
    ASSERT_GE(sent.size(), 3u);
    EXPECT_NE(sent[0].find("> SETTINGS stream 0 flags - "), std::string::npos);
    EXPECT_LT(firstOf("> WINDOW_UPDATE stream 0"), firstOf("> HEADERS stream 1"));
    EXPECT_LT(firstOf("> HEADERS stream 1"), static_cast<std::ptrdiff_t>(sent.size()));
}
