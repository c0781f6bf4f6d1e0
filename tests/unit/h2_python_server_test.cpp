// The request as another HTTP/2 implementation decodes it: a server on
// python3-h2 sends back every field it received, in order, and the body.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "child_process.h"
#include "h2_test_client.h"

namespace {

using namespace std::string_literals;

// The scripted server, started with the first python3 that has the h2 module.
class PythonH2Server {
public:
    // Tries each candidate by really importing h2.connection, since a python3 that is found may
    // still lack the module; the next candidate then gets its turn. The result is the program's
    // path, or an empty string when neither will do, which SetUp() turns into a skip.
    static std::string python()
    {
        for (const std::string& candidate : {"python3"s, "/usr/bin/python3"s}) {
            const std::string program = findProgram({candidate});
            if (!program.empty() && ChildProcess::run({program, "-c", "import h2.connection"}) == 0)
                return program;
        }
        return {};
    }

    // Starts the server, then waits for its first line of output, which holds the port it listens
    // on in decimal. Reading that line also makes the constructor wait until the server has got
    // that far. If no line comes within 20 seconds, port_ stays 0, and each test asserts on that
    // before it connects.
    PythonH2Server() : process_({python(), BRACKENFOLD_H2_TEST_SERVER})
    {
        if (const auto line = process_.readLine(std::chrono::seconds(20)))
            port_ = static_cast<std::uint16_t>(std::stoi(*line));
    }

    std::uint16_t port() const { return port_; }

private:
    ChildProcess process_;
    std::uint16_t port_ = 0;
};

class H2PythonServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp() keeps the test body from running, so a PythonH2Server is not started
        // with an empty program path.
        if (PythonH2Server::python().empty())
            GTEST_SKIP() << "no python3 with the h2 module (Debian: python3-h2)";
    }
};

} // namespace

TEST_F(H2PythonServerTest, FieldsArriveAsTranslated)
{
    PythonH2Server server;
    ASSERT_NE(server.port(), 0) << "the server did not start";
    // The target is given because the request below has no Host line: :authority must then be
    // built from it, as localhost and the port, which is kept unless it is the scheme's default.
    H2Client client(server.port(), H2Target{false, "localhost", server.port()});
    // The s suffix keeps the bytes after \x00, where a plain literal would end. The length is 6
    // for "a=1&b=" and 4 for the escapes, 10 in all, which must agree with the Content-Length
    // typed below.
    const std::string body = "a=1&b=\x00\xff\r\n"s;
    ASSERT_EQ(body.size(), 10u);
    const Received r = client.exchange("POST /fields HTTP/1.1\r\n"
                                       "X-First: 1\r\n"
                                       "Connection: keep-alive\r\n"
                                       "Content-Type: application/x-www-form-urlencoded\r\n"
                                       "TE: trailers, gzip\r\n"
                                       "x-first: again\r\n"
                                       "Content-Length: 10\r\n"
                                       "\r\n" +
                                       body);
    ASSERT_EQ(r.end, 0) << r.error;
    const auto [head, echoed] = splitResponse(r.text);
    EXPECT_EQ(head.substr(0, 12), "HTTP/2 200\r\n");
    // The echo is one "name: value" line for each field, an empty line, then the body. Connection
    // is gone, TE is cut down to trailers, and the two x-first fields stay apart in their typed
    // places rather than being joined.
    EXPECT_EQ(echoed, ":method: POST\n"
                      ":scheme: http\n"
                      ":authority: localhost:" +
                          std::to_string(server.port()) +
                          "\n"
                          ":path: /fields\n"
                          "x-first: 1\n"
                          "content-type: application/x-www-form-urlencoded\n"
                          "te: trailers\n"
                          "x-first: again\n"
                          "content-length: 10\n"
                          "\n" +
                          body);
}

TEST_F(H2PythonServerTest, TypedPseudoHeadersArriveAsTyped)
{
    PythonH2Server server;
    ASSERT_NE(server.port(), 0) << "the server did not start";
    H2Client client(server.port());
    const Received r = client.exchange("GET /ignored HTTP/1.1\r\n"
                                       "Host: example.test\r\n"
                                       ":path: /fields\r\n"
                                       ":scheme: https\r\n"
                                       ":x-own: mine\r\n"
                                       "\r\n");
    ASSERT_EQ(r.end, 0) << r.error;
    // The typed :path and :scheme stand where the derived /ignored and http would have been, and
    // :x-own follows the derived four. The closing empty line with nothing after it shows that no
    // body arrived.
    EXPECT_EQ(splitResponse(r.text).second, ":method: GET\n"
                                            ":scheme: https\n"
                                            ":authority: example.test\n"
                                            ":path: /fields\n"
                                            ":x-own: mine\n"
                                            "\n");
}

TEST_F(H2PythonServerTest, NoContentThenMoreOnTheSameConnection)
{
    PythonH2Server server;
    ASSERT_NE(server.port(), 0) << "the server did not start";
    H2Client client(server.port());
    const Received none = client.exchange("GET /no-content HTTP/1.1\r\n\r\n");
    ASSERT_EQ(none.end, 0) << none.error;
    EXPECT_EQ(none.text.substr(0, 12), "HTTP/2 204\r\n");
    // A 204 has no body, so its end must be recognised without any DATA to wait for; otherwise the
    // next exchange on this client could not begin.
    EXPECT_EQ(splitResponse(none.text).second, "");
    const Received fields = client.exchange("GET /fields HTTP/1.1\r\n\r\n");
    ASSERT_EQ(fields.end, 0) << fields.error;
    EXPECT_NE(fields.text.find(":path: /fields\n"), std::string::npos);
}
