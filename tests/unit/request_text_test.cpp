/*
 * Checks how requestText() puts a whole HTTP request together from a RequestInputs: the request
 * line, the included headers, a blank line and the typed content. A table of named cases is copied
 * field by field into the inputs and compared with the exact bytes expected. A separate test
 * follows one example through the total size, requestLine() and requestQuery().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request/request_text.h"

namespace {

struct Case {
    const char* name;
    std::string method, file, params;
    bool useParams;
    std::string http;
    // The third member of a record decides whether it is sent: 0 leaves it out, and any other
    // value, such as the 7 in the table, keeps it.
    std::vector<Hee> headers;
    std::string content;
    // The content appears in the text only with use true and useFile false.
    bool use, useFile;
    std::string expected;
};

const std::vector<Hee> kNone;

// The s suffix keeps the zero byte in the last case; a plain literal would end there. Line breaks
// in the content become CR LF, so "a\nb" is expected as "a\r\nb".
std::vector<Case> cases()
{
    using namespace std::string_literals;
    return {
        {"worked example",
         "POST",
         "/form",
         "x=1",
         true,
         "HTTP/1.0",
         {{"Content-Length", "3", 1}},
         "a=b",
         true,
         false,
         "POST /form?x=1 HTTP/1.0\r\nContent-Length: 3\r\n\r\na=b"},
        {"all parts empty", "", "", "", false, "", kNone, "", false, false, "  \r\n\r\n"},
        {"params used but empty", "GET", "/", "", true, "HTTP/1.1", kNone, "", false, false, "GET /? HTTP/1.1\r\n\r\n"},
        {"params not used", "GET", "/", "q=1", false, "HTTP/1.1", kNone, "", false, false, "GET / HTTP/1.1\r\n\r\n"},
        {"texts go in untrimmed", " GET", "/a b ", " x ", true, "HTTP/1.1 ", kNone, "", false, false,
         " GET /a b ? x  HTTP/1.1 \r\n\r\n"},
        {"excluded records left out, order kept, duplicates kept",
         "GET",
         "/",
         "",
         false,
         "HTTP/1.1",
         {{"Host", "a", 1}, {"User-Agent", "Brackenfold", 0}, {"X", "", 7}, {"Host", "b", 1}},
         "",
         false,
         false,
         "GET / HTTP/1.1\r\nHost: a\r\nX: \r\nHost: b\r\n\r\n"},
        {"content not used", "PUT", "/", "", false, "HTTP/1.1", kNone, "data", false, false, "PUT / HTTP/1.1\r\n\r\n"},
        {"content not used even without file", "PUT", "/", "", false, "HTTP/1.1", kNone, "data", false, true,
         "PUT / HTTP/1.1\r\n\r\n"},
        {"content from the file is not in the text", "PUT", "/", "", false, "HTTP/1.1", kNone, "data", true, true,
         "PUT / HTTP/1.1\r\n\r\n"},
        {"typed content with a final break", "PUT", "/", "", false, "HTTP/1.1", kNone, "a\r\nb\r\n", true, false,
         "PUT / HTTP/1.1\r\n\r\na\r\nb\r\n"},
        {"lone LF in content", "PUT", "/", "", false, "HTTP/1.1", kNone, "a\nb", true, false,
         "PUT / HTTP/1.1\r\n\r\na\r\nb"},
        {"lone CR in content", "PUT", "/", "", false, "HTTP/1.1", kNone, "a\rb\r", true, false,
         "PUT / HTTP/1.1\r\n\r\na\r\nb\r\n"},
        {"every other byte goes through", "GET", "/\x01\xa0\xff", "", false, "\t", kNone,
         "\x7f\xa0"s
         "\x00"s,
         true, false,
         "GET /\x01\xa0\xff \t\r\n\r\n\x7f\xa0"s
         "\x00"s},
    };
}

} // namespace

TEST(RequestText, TableOfCases)
{
    // The vector returned by cases() lives until the loop ends, so the reference c stays valid.
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        RequestInputs in;
        in.method = c.method;
        in.file = c.file;
        in.params = c.params;
        in.useParams = c.useParams;
        in.http = c.http;
        in.headers = c.headers;
        in.content = c.content;
        in.use = c.use;
        in.useFile = c.useFile;
        EXPECT_EQ(requestText(in), c.expected);
    }
}

TEST(RequestText, WorkedExampleIsFortyNineBytes)
{
    const std::vector<Hee> headers = {{"Content-Length", "3", 1}};
    RequestInputs in;
    in.method = "POST";
    in.file = "/form";
    in.params = "x=1";
    in.useParams = true;
    in.http = "HTTP/1.0";
    in.headers = headers;
    in.content = "a=b";
    in.use = true;
    // 23 bytes of request line and 17 of header, each with CR LF, make 44; the blank line adds 2
    // and the content 3.
    EXPECT_EQ(requestText(in).size(), 49u);
    EXPECT_EQ(requestLine(in), "POST /form?x=1 HTTP/1.0");
    EXPECT_EQ(requestQuery(in), "?x=1");
    // The params still hold "x=1", but the question mark goes away along with them.
    in.useParams = false;
    EXPECT_EQ(requestQuery(in), "");
}
