// The request text as HTTP/2 fields: pseudo-headers from the request line,
// Host and the target; fields in lower case and in order; what is left out;
// the body's exact bytes; and each text that cannot be sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/h2_request.h"
#include "protocol/protocol_messages.h"

namespace {

namespace msg = protocol_messages;
using Fields = std::vector<H2Field>;
using Notes = std::vector<std::string>;
using namespace std::string_literals;

// No TLS and port 80, the default for http, so the derived :authority is the bare "example.org"
// without a port.
const H2Target kPlain{false, "example.org", 80};

// One row of the translation table: text and target go in; fields, body and notes are what must
// come out, compared whole and in order.
struct Case {
    const char* name;
    // A std::string and not a char pointer, so that a row can hold a zero byte, given with an s
    // literal.
    std::string text;
    // Used for what the text doesn't say. The first row sets other.server:8080 against a typed
    // Host to show that Host wins and the target's port is not added to it. The port is dropped
    // only when it is the default of the scheme in use: TLS on 443 gives "example.org", TLS on 80
    // gives "example.org:80". An IPv6 address gets brackets, as in "[::1]:8443".
    H2Target target;
    // Derived pseudo-headers come first, in the order :method, :scheme, :authority, :path, with
    // those that don't apply absent: CONNECT has neither :scheme nor :path. A typed pseudo-header
    // takes the place of the derived one wherever its line stood, and a new one such as :protocol
    // goes after them. Ordinary fields follow in the order typed, because HTTP/2 wants
    // pseudo-headers ahead of them.
    Fields fields;
    // Everything after the first empty line, untouched. In the Content-Length row the body is 9
    // bytes, starting with its own CR LF and holding a zero byte, while the field still says 99:
    // the length is neither checked nor corrected.
    std::string body;
    // One note for each thing left out or changed, in a fixed order and with the name as typed,
    // for example "UPGRADE". A typed pseudo-header is noted with the derived value it replaced,
    // but not when both are equal, as with the typed :method CONNECT. Lower-casing a name or
    // trimming a value gives no note.
    Notes notes;
};

std::vector<Case> cases()
{
    const std::string getLine = "GET /index.html HTTP/1.1\r\n";
    const Fields getFields{
        {":method", "GET"}, {":scheme", "http"}, {":authority", "example.org"}, {":path", "/index.html"}};
    // The TE rows fix how the list is read: "deflate;q=0.5, Trailers ;q=1" counts as naming
    // trailers, since case, blanks and parameters don't matter, but "trailersx" is another word
    // and the field is dropped. In the rows for blanks, a target such as "/a b" stays whole up to
    // the version, and an absolute target with a blank inside is not taken apart, so :authority
    // comes from kPlain.
    return {
        {"Host becomes :authority, CR LF",
         getLine + "Host: example.org\r\nAccept: */*\r\n\r\n",
         {false, "other.server", 8080},
         {{":method", "GET"},
          {":scheme", "http"},
          {":authority", "example.org"},
          {":path", "/index.html"},
          {"accept", "*/*"}},
         "",
         {msg::hostAsAuthority("Host")}},
        {"lone LF line ends",
         "GET /index.html HTTP/1.1\nHost: example.org\nAccept: */*\n\n",
         kPlain,
         {{":method", "GET"},
          {":scheme", "http"},
          {":authority", "example.org"},
          {":path", "/index.html"},
          {"accept", "*/*"}},
         "",
         {msg::hostAsAuthority("Host")}},
        {"no Host: the server box and a port that is not the default",
         getLine + "\r\n",
         {false, "example.org", 8080},
         {{":method", "GET"}, {":scheme", "http"}, {":authority", "example.org:8080"}, {":path", "/index.html"}},
         "",
         {}},
        {"no Host, plain on port 80: no port", getLine + "\r\n", kPlain, getFields, "", {}},
        {"TLS on 443: https, no port",
         getLine + "\r\n",
         {true, "example.org", 443},
         {{":method", "GET"}, {":scheme", "https"}, {":authority", "example.org"}, {":path", "/index.html"}},
         "",
         {}},
        {"TLS on port 80: the port is not the scheme's default",
         getLine + "\r\n",
         {true, "example.org", 80},
         {{":method", "GET"}, {":scheme", "https"}, {":authority", "example.org:80"}, {":path", "/index.html"}},
         "",
         {}},
        {"IPv6 server in brackets",
         "GET / HTTP/1.1\r\n\r\n",
         {true, "::1", 8443},
         {{":method", "GET"}, {":scheme", "https"}, {":authority", "[::1]:8443"}, {":path", "/"}},
         "",
         {}},
        {"no Host and no server: no :authority",
         "GET / HTTP/1.1\r\n\r\n",
         {false, "", 80},
         {{":method", "GET"}, {":scheme", "http"}, {":path", "/"}},
         "",
         {msg::kNoAuthority}},
        {"absolute target: scheme, authority and path from it; Host left out",
         "GET http://other.test:8080/a?b=1 HTTP/1.1\r\nHost: example.org\r\n\r\n",
         {true, "example.org", 443},
         {{":method", "GET"}, {":scheme", "http"}, {":authority", "other.test:8080"}, {":path", "/a?b=1"}},
         "",
         {msg::hostLeftOutForTarget("Host")}},
        {"absolute target without a path gets /",
         "GET HTTPS://h.test HTTP/1.1\r\n\r\n",
         kPlain,
         {{":method", "GET"}, {":scheme", "https"}, {":authority", "h.test"}, {":path", "/"}},
         "",
         {}},
        {"absolute target with only a query",
         "GET http://h.test?q HTTP/1.1\r\n\r\n",
         kPlain,
         {{":method", "GET"}, {":scheme", "http"}, {":authority", "h.test"}, {":path", "/?q"}},
         "",
         {}},
        {"absolute target's user name left out",
         "GET http://user:pw@h.test/x HTTP/1.1\r\n\r\n",
         kPlain,
         {{":method", "GET"}, {":scheme", "http"}, {":authority", "h.test"}, {":path", "/x"}},
         "",
         {msg::kUserInfoLeftOut}},
        {"names in lower case, in the order typed, values trimmed",
         "GET / HTTP/1.1\r\nX-B: 2\r\nx-a:1\r\nCONTENT-TYPE: \t text/plain; charset=x \t\r\nX-Empty:\r\n\r\n",
         kPlain,
         {{":method", "GET"},
          {":scheme", "http"},
          {":authority", "example.org"},
          {":path", "/"},
          {"x-b", "2"},
          {"x-a", "1"},
          {"content-type", "text/plain; charset=x"},
          {"x-empty", ""}},
         "",
         {}},
        {"fields of one connection left out, each noted",
         "GET / HTTP/1.1\r\nConnection: keep-alive\r\nKeep-Alive: 5\r\nX-A: 1\r\nProxy-Connection: close\r\n"
         "Transfer-Encoding: chunked\r\nUPGRADE: h2c\r\n\r\n",
         kPlain,
         {{":method", "GET"}, {":scheme", "http"}, {":authority", "example.org"}, {":path", "/"}, {"x-a", "1"}},
         "",
         {msg::leftOutConnectionField("Connection"), msg::leftOutConnectionField("Keep-Alive"),
          msg::leftOutConnectionField("Proxy-Connection"), msg::leftOutConnectionField("Transfer-Encoding"),
          msg::leftOutConnectionField("UPGRADE")}},
        {"te: trailers goes as it is",
         "GET / HTTP/1.1\r\nte: trailers\r\n\r\n",
         kPlain,
         {{":method", "GET"}, {":scheme", "http"}, {":authority", "example.org"}, {":path", "/"}, {"te", "trailers"}},
         "",
         {}},
        {"TE naming trailers among others goes as te: trailers",
         "GET / HTTP/1.1\r\nTE: deflate;q=0.5, Trailers ;q=1\r\n\r\n",
         kPlain,
         {{":method", "GET"}, {":scheme", "http"}, {":authority", "example.org"}, {":path", "/"}, {"te", "trailers"}},
         "",
         {msg::teAsTrailers("TE")}},
        {"TE without trailers left out",
         "GET / HTTP/1.1\r\nTE: gzip, trailersx\r\n\r\n",
         kPlain,
         {{":method", "GET"}, {":scheme", "http"}, {":authority", "example.org"}, {":path", "/"}},
         "",
         {msg::leftOutTe("TE")}},
        {"typed pseudo-headers replace the derived ones in place",
         "GET /a HTTP/1.1\r\nX-A: 1\r\n:path: /typed path\r\n:scheme: ftp\r\n\r\n",
         kPlain,
         {{":method", "GET"},
          {":scheme", "ftp"},
          {":authority", "example.org"},
          {":path", "/typed path"},
          {"x-a", "1"}},
         "",
         {msg::pseudoAsTyped(":path", "/a"), msg::pseudoAsTyped(":scheme", "http")}},
        {"a new pseudo-header goes after the derived ones, a typed :method wins",
         "CONNECT h.test:443 HTTP/1.1\r\nX-A: 1\r\n:protocol: websocket\r\n:method: CONNECT\r\n\r\n",
         kPlain,
         {{":method", "CONNECT"}, {":authority", "h.test:443"}, {":protocol", "websocket"}, {"x-a", "1"}},
         "",
         {}},
        {"typed :authority: Host goes as a field",
         "GET / HTTP/1.1\r\nHost: example.org\r\n:authority: a.test\r\n\r\n",
         kPlain,
         {{":method", "GET"}, {":scheme", "http"}, {":authority", "a.test"}, {":path", "/"}, {"host", "example.org"}},
         "",
         {msg::hostAsField("Host"), msg::pseudoAsTyped(":authority", "example.org")}},
        {"a second Host is left out",
         "GET / HTTP/1.1\r\nHost: a.test\r\nhost: b.test\r\n\r\n",
         kPlain,
         {{":method", "GET"}, {":scheme", "http"}, {":authority", "a.test"}, {":path", "/"}},
         "",
         {msg::hostAsAuthority("Host"), msg::secondHostLeftOut("host")}},
        {"Content-Length as typed, the body after the first empty line exactly",
         "POST /f HTTP/1.1\r\nContent-Length: 99\r\n\r\n\r\nx\0y\r\n\r\n"s,
         kPlain,
         {{":method", "POST"},
          {":scheme", "http"},
          {":authority", "example.org"},
          {":path", "/f"},
          {"content-length", "99"}},
         "\r\nx\0y\r\n\r\n"s,
         {}},
        {"a body after a lone LF empty line keeps its CR LF",
         "PUT / HTTP/1.1\n\nline\r\n",
         kPlain,
         {{":method", "PUT"}, {":scheme", "http"}, {":authority", "example.org"}, {":path", "/"}},
         "line\r\n",
         {}},
        {"no empty line: no body",
         "GET / HTTP/1.1\r\nX-A: 1",
         kPlain,
         {{":method", "GET"}, {":scheme", "http"}, {":authority", "example.org"}, {":path", "/"}, {"x-a", "1"}},
         "",
         {}},
        {"CONNECT: its target as :authority, no :scheme or :path",
         "CONNECT h.test:443 HTTP/1.1\r\nHost: h.test:443\r\n\r\n",
         kPlain,
         {{":method", "CONNECT"}, {":authority", "h.test:443"}},
         "",
         {msg::hostLeftOutForTarget("Host")}},
        {"OPTIONS *, request line without a version, extra blanks",
         "OPTIONS  \t*\r\n\r\n",
         kPlain,
         {{":method", "OPTIONS"}, {":scheme", "http"}, {":authority", "example.org"}, {":path", "*"}},
         "",
         {}},
        {"an absolute target with a blank inside goes whole as :path",
         "GET http://h.test/a b HTTP/1.1\r\n\r\n",
         kPlain,
         {{":method", "GET"}, {":scheme", "http"}, {":authority", "example.org"}, {":path", "http://h.test/a b"}},
         "",
         {}},
        {"a target with a blank inside stays whole",
         "GET /a b HTTP/1.1\r\n\r\n",
         kPlain,
         {{":method", "GET"}, {":scheme", "http"}, {":authority", "example.org"}, {":path", "/a b"}},
         "",
         {}},
    };
}

} // namespace

TEST(H2RequestTest, Translation)
{
    for (const Case& c : cases()) {
        // Names the row in a failure message, as all rows fail on the same lines.
        SCOPED_TRACE(c.name);
        const Result<H2Request> r = translateH2Request(c.text, c.target);
        // Must come before r-> is used, which needs a value. A failed ASSERT leaves the whole
        // test, so later rows don't run, whereas the EXPECT lines below let the loop go on.
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->fields, c.fields);
        EXPECT_EQ(r->body, c.body);
        EXPECT_EQ(r->notes, c.notes);
        // The head and the body make up the text.
        EXPECT_EQ(r->headBytes + r->body.size(), c.text.size());
        // headBytes counts the empty line too, so the body starts exactly there. For "PUT /
        // HTTP/1.1\n\nline\r\n" the head is 14 + 2 = 16 bytes and the body 6, together the text's
        // 22. Without an empty line the head is the whole text and the rest is "".
        EXPECT_EQ(c.text.substr(r->headBytes), c.body);
    }
}

TEST(H2RequestTest, TextsThatCannotBeSent)
{
    // This local array hides the cases() function above within the test.
    const struct {
        const char* name;
        // The rows for an empty path differ in how they get there: in "GET HTTP/1.1" the last word
        // is taken as the version, which leaves no target, while CONNECT needs no :path but may
        // not be given an empty one. Pseudo-header names are compared in lower case, so :Method
        // and :METHOD are the same one typed twice; ordinary fields may repeat.
        std::string text;
        // The full message, compared exactly. The quoted name keeps its blanks, as in "Host " or "
        // more", so the user can see what is wrong.
        std::string error;
    } cases[] = {
        {"empty text", "", msg::kNoRequestLine},
        {"empty first line", "\r\nGET / HTTP/1.1\r\n\r\n", msg::kNoRequestLine},
        {"blank first line", " \t\r\nGET / HTTP/1.1\r\n", msg::kNoRequestLine},
        {"blank in a name", "GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", msg::blankInName(2, "Bad Name")},
        {"blank before the colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", msg::blankInName(2, "Host ")},
        {"folded line", "GET / HTTP/1.1\r\nX-A: 1\r\n  more: 2\r\n\r\n", msg::blankInName(3, "  more")},
        {"blank in a pseudo-header's name", "GET / HTTP/1.1\r\n:pa th: /\r\n\r\n", msg::blankInName(2, ":pa th")},
        {"colon inside a pseudo-header's name", "GET / HTTP/1.1\r\n::path: /x\r\n\r\n", msg::colonInName(2, "::path:")},
        {"pseudo-header typed twice", "GET / HTTP/1.1\r\n:path: /a\r\nX: 1\r\n:path: /b\r\n\r\n",
         msg::pseudoTwice(":path")},
        {"pseudo-header typed twice in other cases", "GET / HTTP/1.1\r\n:Method: A\r\n:METHOD: B\r\n\r\n",
         msg::pseudoTwice(":method")},
        {"no target", "GET HTTP/1.1\r\n\r\n", msg::kEmptyPath},
        {"method alone", "GET\r\n\r\n", msg::kEmptyPath},
        {"typed empty :path", "GET / HTTP/1.1\r\n:path:\r\n\r\n", msg::kEmptyPath},
        {"typed empty :path on CONNECT", "CONNECT h:1 HTTP/1.1\r\n:path: \r\n\r\n", msg::kEmptyPath},
        {"line without a colon", "GET / HTTP/1.1\r\nHost: a\r\nNoColonHere\r\n\r\n", msg::noColon(3, "NoColonHere")},
        {"pseudo-header line without a second colon", "GET / HTTP/1.1\r\n:path /x\r\n\r\n",
         msg::noColon(2, ":path /x")},
        {"lone LF lines are counted too", "GET / HTTP/1.1\nA: 1\nB: 2\nbad\n\n", msg::noColon(4, "bad")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same valid target for each row, so that an error can come only from the text.
        const Result<H2Request> r = translateH2Request(c.text, kPlain);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, c.error);
    }
}

// Past the first empty line nothing is read as a field, whatever it holds.
TEST(H2RequestTest, BodyIsNeverParsed)
{
    // Each line would show if it were read as a field: the first two would be refused, for a blank
    // in the name and for a missing colon, and the third would replace :path. The empty line at
    // the end belongs to the body as well, since only the first one in the text divides.
    const std::string body = "::bad line\r\nno colon\r\n:path: /x\r\n\r\n";
    const Result<H2Request> r = translateH2Request("POST / HTTP/1.1\r\n\r\n" + body, kPlain);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->body, body);
    // The derived :path is still the last field and still "/", so the body has neither added a
    // field nor replaced this one.
    EXPECT_EQ(r->fields.back(), (H2Field{":path", "/"}));
}
