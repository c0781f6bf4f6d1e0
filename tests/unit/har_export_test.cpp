// The HAR export: JSON strings that stay valid whatever the bytes, the URL and
// the time of an entry, and whole logs read back by Python's strict JSON
// reader, field by field.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "history/har_export.h"
#include "history/json_text.h"
#include "temp_dir.h"

namespace {

// The appender gets an empty string here, so what comes back is exactly what it adds, the
// surrounding quotes included.
std::string jsonString(std::string_view bytes)
{
    std::string out;
    appendJsonString(out, bytes);
    return out;
}

// An invalid sequence is replaced byte by byte, not as one unit: the three bytes of the surrogate
// give three U+FFFD (EF BF BD), and the two bytes left of a cut euro sign give two. Valid
// multi-byte text passes through unescaped, and so does 0x7F, since JSON asks for escapes only
// below 0x20.
TEST(JsonText, StringsAreEscapedAndAlwaysValidUtf8)
{
    // The bytes are held as std::string with an explicit length where needed, because a NUL would
    // end a plain literal early. Literals are split after a hex escape when the next character is
    // itself a hex digit, as in "a\xff" "b"; unsplit, the b would join the escape.
    const struct {
        std::string bytes, json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\n\r\t", "\"\\n\\r\\t\""},
        {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"a\xff"
         "b",
         "\"a\xef\xbf\xbd"
         "b\""},                                                      // a byte that never starts a sequence
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                 // an overlong form
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""}, // a surrogate
        {"end\xe2\x82", "\"end\xef\xbf\xbd\xef\xbf\xbd\""},           // cut short
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonString(c.bytes), c.json) << c.bytes;
}

// Values are rounded to three decimals and trailing zeros dropped: 1/3 gives 0.333 and 12.5 stays
// 12.5. A large value must not switch to exponent form, and -0.0001 rounds to zero and must lose
// its sign too.
TEST(JsonText, Numbers)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {{0, "0"},      {-1, "-1"}, {12.5, "12.5"}, {0.25, "0.25"}, {1.0 / 3, "0.333"}, {1e12, "1000000000000"},
                 {-0.0001, "0"}};
    for (const auto& c : cases) {
        std::string out;
        appendJsonNumber(out, c.value);
        EXPECT_EQ(out, c.text) << c.value;
    }
}

// The last three digits of the input are the milliseconds: 1766016914123 ends in .123. The third
// case is a leap day in a century year, which exists because 2000 is divisible by 400.
TEST(HarExport, DateTimeInUtcWithMilliseconds)
{
    EXPECT_EQ(harDateTime(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(harDateTime(1766016914123), "2025-12-18T00:15:14.123Z");
    EXPECT_EQ(harDateTime(951782400000), "2000-02-29T00:00:00.000Z");
    // Times before 1970 must round down to the earlier second: -1 ms is second -1 plus 999 ms.
    // Division that truncates towards zero would give second 0 and a negative remainder.
    EXPECT_EQ(harDateTime(-1), "1969-12-31T23:59:59.999Z");
}

// Sets just the fields that the URL depends on; the request, the response and the times keep their
// defaults, which UnparsableRequestStillExports relies on for its status and time of 0.
ExchangeRecord exchangeTo(std::string server, int port, bool tls)
{
    ExchangeRecord x;
    x.server = std::move(server);
    x.port = port;
    x.tls = tls;
    return x;
}

TEST(HarExport, UrlFromTheTargetAndTheServer)
{
    const struct {
        ExchangeRecord exchange;
        const char *method, *target, *url;
    } cases[] = {
        {exchangeTo("example.test", 80, false), "GET", "/a?b=c", "http://example.test/a?b=c"},
        {exchangeTo("example.test", 443, true), "GET", "/", "https://example.test/"},
        {exchangeTo("example.test", 443, false), "GET", "/x", "http://example.test:443/x"},
        {exchangeTo("example.test", 8443, true), "GET", "/x", "https://example.test:8443/x"},
        {exchangeTo("::1", 8080, false), "GET", "/x", "http://[::1]:8080/x"},
        {exchangeTo("proxy.test", 3128, false), "GET", "http://other.test/p", "http://other.test/p"},
        {exchangeTo("proxy.test", 3128, false), "CONNECT", "other.test:443", "http://other.test:443"},
        {exchangeTo("example.test", 80, false), "OPTIONS", "*", "http://example.test/"},
        {exchangeTo("example.test", 80, false), "", "", "http://example.test/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(harUrl(c.exchange, c.method, c.target), c.url) << c.target;
}

// Writes the log to a file and has Python read it strictly (UTF-8, no raw
// control characters, no NaN) and print each expression's value as JSON
// (ASCII only), one a line. In the expressions `e` is the list of entries,
// `d` the whole document, `b64` base64.b64decode.
std::vector<std::string> readBack(const std::string& har, const std::vector<std::string>& expressions)
{
    TempDir dir;
    TempDir::write(dir.file("log.har"), har);
    // One expression goes on each line and the script prints one line for each, so result i
    // belongs to expression i. An expression must therefore contain no line break.
    std::string list;
    for (const std::string& e : expressions)
        list += e + "\n";
    TempDir::write(dir.file("expressions"), list);
    // Python's json module accepts NaN and Infinity by default; parse_constant is called for them,
    // and here it ends the script with a failing status. Bytes that are not UTF-8 raise in
    // decode() before any parsing. json.dumps escapes line breaks inside strings, so a value
    // cannot spill over to a second output line.
    TempDir::write(dir.file("read.py"), R"(import base64, json, sys
text = open(sys.argv[1], 'rb').read().decode('utf-8')
def refuse(c):
    sys.exit('not a JSON number: ' + c)
d = json.loads(text, parse_constant=refuse)
e = d['log']['entries']
b64 = base64.b64decode
for line in open(sys.argv[2]).read().splitlines():
    print(json.dumps(eval(line)))
)");
    // The single quotes keep each path one shell word even when it contains spaces. Only standard
    // output comes through the pipe; Python's error text goes to the test's own standard error.
    std::FILE* pipe = ::popen(
        ("python3 '" + dir.file("read.py") + "' '" + dir.file("log.har") + "' '" + dir.file("expressions") + "'")
            .c_str(),
        "r");
    // ASSERT macros need a function that returns void, so the check is an EXPECT followed by an
    // explicit return. The empty result then fails the size check in the calling test.
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr)
        return {};
    std::string out;
    char buffer[65536];
    // Reads to the end of the output before closing the pipe, so that Python is not cut off while
    // it still prints. The length goes to append() because the buffer has no terminating zero.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    // pclose() waits for the script and returns its exit status, so a refused document or a
    // failing expression shows up here as well as in the number of lines.
    EXPECT_EQ(::pclose(pipe), 0) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    // getline() strips the line break, and the one after the last value adds no empty line, so the
    // count equals the number of expressions.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Goes through the overload of writeHar that takes a whole vector. The version "0.1" is what
// KnownExchangeFieldByField expects in the creator. The error is read only after a failure.
std::string harOf(const std::vector<ExchangeRecord>& exchanges)
{
    std::ostringstream out;
    const Result<void> written = writeHar(exchanges, out, "0.1");
    EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error().message);
    return out.str();
}

// Python's json.dumps of a text: what the expressions print for strings.
std::string quoted(const std::string& ascii)
{
    // Adds the quotes but escapes nothing: the caller writes the text as Python prints it, for
    // example "\\r\\n" for a line break inside a string.
    return "\"" + ascii + "\"";
}

// Gives the same form as Python's bytes.hex(), two lowercase digits a byte without separators, so
// raw bytes can be compared as text.
std::string hexOf(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // Plain char may be signed. Without the cast, byte 0xFF would be -1, and the shift would
        // leave a negative index into kDigits. Byte 0xE9 gives "e9".
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 0xf];
    }
    return out;
}

// A complete exchange whose numbers fit together: the request body with its final line break is 13
// bytes and "hello" is 5, as the two Content-Length lines say. Other tests start from it and
// replace single fields, so a change here moves their expected values as well.
ExchangeRecord knownExchange()
{
    ExchangeRecord x;
    x.startedMs = 1766016914123;
    x.server = "example.test";
    x.port = 8080;
    x.protocol = "HTTP/1.1";
    x.request = "POST /api/items?x=1 HTTP/1.1\r\nHost: example.test:8080\r\nContent-Type: application/json\r\n"
                "Content-Length: 13\r\n\r\n{\"name\":\"a\"}\n";
    x.response = "HTTP/1.1 201 Created\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello";
    x.responseSize = static_cast<std::int64_t>(x.response.size());
    x.durationMs = 12.5;
    // The -1 in third place is exported as an ssl of -1, but the -1 in last place as a receive of
    // 0. The export adds a "blocked" of -1 that has no counterpart here.
    x.timings = {1, 2, -1, 0.25, 7, -1};
    x.ending = "next Send";
    return x;
}

// Each pair is a Python expression and the exact text it should print. Since json.dumps keeps the
// order of keys in the document, comparing whole objects also fixes the order in which the export
// writes their members.
TEST(HarExport, KnownExchangeFieldByField)
{
    const ExchangeRecord x = knownExchange();
    const std::vector<std::pair<std::string, std::string>> checks = {
        {"d['log']['version']", quoted("1.2")},
        {"d['log']['creator']", R"({"name": "Brackenfold", "version": "0.1"})"},
        {"len(e)", "1"},
        {"e[0]['startedDateTime']", quoted("2025-12-18T00:15:14.123Z")},
        {"e[0]['time']", "12.5"},
        {"e[0]['request']['method']", quoted("POST")},
        {"e[0]['request']['url']", quoted("http://example.test:8080/api/items?x=1")},
        {"e[0]['request']['httpVersion']", quoted("HTTP/1.1")},
        {"e[0]['request']['headers']",
         R"([{"name": "Host", "value": "example.test:8080"}, {"name": "Content-Type", "value": "application/json"}, )"
         R"({"name": "Content-Length", "value": "13"}])"},
        {"[e[0]['request'][k] for k in ('queryString', 'cookies', 'headersSize', 'bodySize')]", "[[], [], -1, 13]"},
        {"e[0]['request']['postData']",
         R"({"mimeType": "application/json", "params": [], "text": "{\"name\":\"a\"}\n"})"},
        {"e[0]['response']['status']", "201"},
        {"e[0]['response']['statusText']", quoted("Created")},
        {"e[0]['response']['httpVersion']", quoted("HTTP/1.1")},
        {"[h['name'] for h in e[0]['response']['headers']]", R"(["Content-Type", "Content-Length"])"},
        {"e[0]['response']['content']", R"({"size": 5, "mimeType": "text/plain", "text": "hello"})"},
        {"[e[0]['response'][k] for k in ('cookies', 'redirectURL', 'headersSize', 'bodySize')]", R"([[], "", -1, 5])"},
        {"e[0]['cache']", "{}"},
        {"e[0]['timings']",
         R"({"blocked": -1, "dns": 1, "connect": 2, "ssl": -1, "send": 0.25, "wait": 7, "receive": 0})"},
        {"b64(e[0]['_requestBytes']).hex()", quoted(hexOf(x.request))},
        {"b64(e[0]['_responseBytes']).hex()", quoted(hexOf(x.response))},
        {"[e[0][k] for k in ('_protocol', '_ending', '_responseSize')]",
         R"(["HTTP/1.1", "next Send", )" + std::to_string(x.response.size()) + "]"},
    };
    // The expressions are collected first so that one Python run answers them together.
    std::vector<std::string> expressions;
    for (const auto& check : checks)
        expressions.push_back(check.first);
    const std::vector<std::string> values = readBack(harOf({x}), expressions);
    ASSERT_EQ(values.size(), checks.size());
    for (std::size_t i = 0; i < checks.size(); ++i)
        EXPECT_EQ(values[i], checks[i].second) << checks[i].first;
}

// The body holds each byte value once, which is not valid UTF-8, so the content must be marked as
// base64 and decode to the same 256 bytes. The complete messages are checked separately through
// the fields with the raw bytes.
TEST(HarExport, ResponseBytesComeBackByteForByte)
{
    ExchangeRecord x = knownExchange();
    x.response = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        x.response += static_cast<char>(b);
    // These bytes lie after the 13 that Content-Length announces, yet must appear in the raw
    // request bytes. The length 3 is given because the text starts with a NUL.
    x.request += std::string("\0\xff\r", 3);
    const std::vector<std::string> values =
        readBack(harOf({x}), {"b64(e[0]['_responseBytes']).hex()", "b64(e[0]['_requestBytes']).hex()",
                              "e[0]['response']['content']['encoding']",
                              "b64(e[0]['response']['content']['text']).hex()", "e[0]['response']['content']['size']"});
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[0], quoted(hexOf(x.response)));
    EXPECT_EQ(values[1], quoted(hexOf(x.request)));
    EXPECT_EQ(values[2], quoted("base64"));
    EXPECT_EQ(values[3], quoted(hexOf(x.response.substr(x.response.size() - 256))));
    EXPECT_EQ(values[4], "256");
}

// The content's size counts decoded bytes, while bodySize counts the bytes as received. In the
// first case "hello world" is 11, but the chunks take 10 + 9 + 8 bytes and the last chunk with its
// trailer 19, together 46. Where the framing cannot be read, the bytes are shown as they came.
TEST(HarExport, ResponseBodies)
{
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const struct {
        const char* name;
        std::string response;
        std::string content; // the content's text as Python prints it
        std::string size, bodySize;
    } cases[] = {
        {"chunked", head + "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n", quoted("hello world"), "11",
         "46"},
        {"chunked, cut in the middle", head + "5\r\nhello\r\n6\r\n wo", quoted("hello wo"), "8", "16"},
        {"chunked framing broken", head + "zz\r\nhello", quoted("zz\\r\\nhello"), "9", "9"},
        {"cut to Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", quoted("abc"), "3", "6"},
        {"until the close", "HTTP/1.0 200 OK\r\n\r\nall of it", quoted("all of it"), "9", "9"},
        {"interim response passed over", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         quoted("ok"), "2", "2"},
        {"no status line: all bytes are the content", "SSH-2.0-server\r\n", quoted("SSH-2.0-server\\r\\n"), "16", "16"},
        {"no answer", "", quoted(""), "0", "0"},
    };
    std::vector<ExchangeRecord> exchanges;
    for (const auto& c : cases) {
        ExchangeRecord x = knownExchange();
        x.response = c.response;
        exchanges.push_back(x);
    }
    std::vector<std::string> expressions;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The cases share one log, and the index in the expression picks the entry that belongs to
        // the case.
        const std::string r = "e[" + std::to_string(i) + "]['response']";
        expressions.push_back("[" + r + "['content']['text'], " + r + "['content']['size'], " + r + "['bodySize']]");
    }
    const std::vector<std::string> values = readBack(harOf(exchanges), expressions);
    ASSERT_EQ(values.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(values[i], "[" + cases[i].content + ", " + cases[i].size + ", " + cases[i].bodySize + "]")
            << cases[i].name;
}

// A request without a readable request line must not stop the export. Method, version and headers
// come out empty and postData is left out, the URL falls back to the server, and the ten bytes
// survive in _requestBytes.
TEST(HarExport, UnparsableRequestStillExports)
{
    ExchangeRecord x = exchangeTo("example.test", 443, true);
    x.request = std::string("\x16\x03\x01\x00\x05hello", 10);
    x.response = "";
    const std::vector<std::string> values =
        readBack(harOf({x}), {"[e[0]['request'][k] for k in ('method', 'url', 'httpVersion', 'headers', 'bodySize')]",
                              "'postData' in e[0]['request']", "b64(e[0]['_requestBytes']).hex()",
                              "[e[0]['response']['status'], e[0]['time']]"});
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], R"(["", "https://example.test/", "", [], 0])");
    EXPECT_EQ(values[1], "false");
    EXPECT_EQ(values[2], quoted(hexOf(x.request)));
    EXPECT_EQ(values[3], "[0, 0]");
}

// Covers damaged bytes in places other than a body. Control bytes survive as characters, each
// invalid byte becomes U+FFFD, and a folded header line is joined to its value with one space,
// while the raw bytes stay unchanged.
TEST(HarExport, ControlBytesAndInvalidUtf8InHeaders)
{
    ExchangeRecord x = knownExchange();
    x.request = "GET /\x01\xff HTTP/1.1\r\nX-Odd: a\x01"
                "b\xff"
                "c\x1b\r\nX-Fold: one\r\n two\r\n\r\n";
    x.response = "HTTP/1.1 200 \xe9t\xe9\r\nX-Bin: " + std::string(1, '\0') + "\x7f\r\n\r\n";
    const std::vector<std::string> values =
        readBack(harOf({x}), {"e[0]['request']['url']", "e[0]['request']['headers']", "e[0]['response']['statusText']",
                              "e[0]['response']['headers']", "b64(e[0]['_responseBytes']).hex()"});
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[0], quoted("http://example.test:8080/\\u0001\\ufffd"));
    EXPECT_EQ(values[1],
              R"([{"name": "X-Odd", "value": "a\u0001b\ufffdc\u001b"}, {"name": "X-Fold", "value": "one two"}])");
    EXPECT_EQ(values[2], quoted("\\ufffdt\\ufffd"));
    EXPECT_EQ(values[3], R"([{"name": "X-Bin", "value": "\u0000\u007f"}])");
    EXPECT_EQ(values[4], quoted(hexOf(x.response)));
}

// This overload of writeHar pulls records from a function until it returns an empty optional.
// Record i starts i milliseconds after the first, so the last one is 9999 ms later: 14.123 s
// becomes 24.122 s.
TEST(HarExport, ExchangesFromASourceOneByOne)
{
    constexpr int kCount = 10000;
    int made = 0;
    std::ostringstream out;
    const Result<void> written = writeHar(
        [&]() -> Result<std::optional<ExchangeRecord>> {
            if (made == kCount)
                return std::optional<ExchangeRecord>{};
            ExchangeRecord x = knownExchange();
            x.startedMs += made++;
            return std::optional<ExchangeRecord>{std::move(x)};
        },
        out, "2.0");
    ASSERT_TRUE(written.ok());
    const std::vector<std::string> values = readBack(
        out.str(), {"len(e)", "e[0]['startedDateTime']", "e[-1]['startedDateTime']", "d['log']['creator']['version']"});
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], "10000");
    EXPECT_EQ(values[1], quoted("2025-12-18T00:15:14.123Z"));
    EXPECT_EQ(values[2], quoted("2025-12-18T00:15:24.122Z"));
    EXPECT_EQ(values[3], quoted("2.0"));
}

TEST(HarExport, NoEntriesIsAnEmptyLog)
{
    const std::vector<std::string> values = readBack(harOf({}), {"e", "d['log']['creator']['name']"});
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], "[]");
    EXPECT_EQ(values[1], quoted("Brackenfold"));
}

// A source's error must reach the caller with message and reason unchanged. A stream that refuses
// output gives the export's own message instead.
TEST(HarExport, FailuresEndTheExport)
{
    std::ostringstream out;
    const Result<void> fromSource = writeHar(
        []() -> Result<std::optional<ExchangeRecord>> {
            return Error{"Cannot read the history", "disk I/O error"};
        },
        out, "0.1");
    ASSERT_FALSE(fromSource.ok());
    EXPECT_EQ(fromSource.error().message, "Cannot read the history");
    EXPECT_EQ(fromSource.error().reason, "disk I/O error");

    std::ostringstream refusing;
    // With badbit set beforehand, output to the stream fails from the first byte on.
    refusing.setstate(std::ios::badbit);
    const Result<void> toStream = writeHar(std::vector<ExchangeRecord>{knownExchange()}, refusing, "0.1");
    ASSERT_FALSE(toStream.ok());
    EXPECT_EQ(toStream.error().message, "Could not write the HAR file");
}

} // namespace
