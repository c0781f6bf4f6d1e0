// What a request to a plain-HTTP proxy changes: the Basic login, its header
// line after the request line, and the target in absolute form.
#include <gtest/gtest.h>

#include <string>

#include "request/base64.h"
#include "request/proxy_request.h"

using namespace std::string_literals;

TEST(ProxyRequestTest, Base64)
{
    const struct {
        std::string bytes;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\0\0\0"s, "AAAA"},
        {"\xFF\xFF\xFF", "////"},
        {"\xFB\xEF\xBE", "++++"},
        {"\x00\x10\x83\x10\x51\x87\x20\x92\x8B\x30\xD3\x8F\x41\x14\x93\x51\x55\x97\x61\x96\x9B\x71\xD7\x9F\x82\x18\xA3"
         "\x92\x59\xA7\xA2\x9A\xAB\xB2\xDB\xAF\xC3\x1C\xB3\xD3\x5D\xB7\xE3\x9E\xBB\xF3\xDF\xBF"s,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64(c.bytes), c.encoded) << c.encoded;
}

TEST(ProxyRequestTest, BasicCredentials)
{
    EXPECT_EQ(basicCredentials("Aladdin", "open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(basicCredentials("", ""), "Og==");
    EXPECT_EQ(basicCredentials("u", ""), "dTo=");
    EXPECT_EQ(basicCredentials("", "p"), "OnA=");
    EXPECT_EQ(basicCredentials("a:b", "c:d"), base64("a:b:c:d")); // taken as it is
    EXPECT_EQ(basicCredentials("j\xC3\xBCrgen", "\0"s), base64("j\xC3\xBCrgen:\0"s));
}

TEST(ProxyRequestTest, ProxyAuthorizationGoesRightAfterTheRequestLine)
{
    const std::string line = "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==";
    const struct {
        const char* name;
        std::string request;
        std::string expected;
    } cases[] = {
        {"CR LF", "GET http://h/ HTTP/1.1\r\nHost: h\r\n\r\n",
         "GET http://h/ HTTP/1.1\r\n" + line + "\r\nHost: h\r\n\r\n"},
        {"lone LF", "GET / HTTP/1.0\nHost: h\n\n", "GET / HTTP/1.0\n" + line + "\nHost: h\n\n"},
        {"request line alone", "GET / HTTP/1.0\r\n\r\n", "GET / HTTP/1.0\r\n" + line + "\r\n\r\n"},
        {"body kept byte for byte", "POST / HTTP/1.1\r\n\r\nx\ny\r\n\0"s,
         "POST / HTTP/1.1\r\n" + line + "\r\n\r\nx\ny\r\n\0"s},
        {"first line end counts", "GET / HTTP/1.1\nHost: h\r\n\r\n", "GET / HTTP/1.1\n" + line + "\nHost: h\r\n\r\n"},
        {"no line end", "GET / HTTP/1.1", "GET / HTTP/1.1\r\n" + line + "\r\n"},
        {"lone CR is no line end", "GET /\r HTTP/1.1", "GET /\r HTTP/1.1\r\n" + line + "\r\n"},
        {"empty request", "", "\r\n" + line + "\r\n"},
        {"empty request line", "\r\nHost: h\r\n\r\n", "\r\n" + line + "\r\nHost: h\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withProxyAuthorization(c.request, "Aladdin", "open sesame"), c.expected);
    }
}

TEST(ProxyRequestTest, AbsoluteTarget)
{
    const struct {
        std::string server;
        std::uint16_t port;
        std::string target;
        std::string expected;
    } cases[] = {
        {"example.org", 80, "/", "http://example.org/"},
        {"example.org", 80, "/a/b?c=d#e", "http://example.org/a/b?c=d#e"},
        {"example.org", 8080, "/index.html", "http://example.org:8080/index.html"},
        {"example.org", 443, "/", "http://example.org:443/"},
        {"example.org", 80, "", "http://example.org/"},
        {"example.org", 81, "", "http://example.org:81/"},
        {"192.0.2.1", 80, "/x", "http://192.0.2.1/x"},
        {"::1", 80, "/x", "http://[::1]/x"},
        {"::1", 8080, "/x", "http://[::1]:8080/x"},
        {"[::1]", 8080, "/x", "http://[::1]:8080/x"}, // typed in brackets already
        {"example.org", 80, "*", "*"},
        {"example.org", 8080, "http://other.example/a", "http://other.example/a"},
        {"example.org", 80, "HTTPS://other.example/", "HTTPS://other.example/"},
        {"example.org", 80, "ws+x.y-z://h/", "ws+x.y-z://h/"},
        {"example.org", 80, "/go?to=http://other.example/", "http://example.org/go?to=http://other.example/"},
        {"example.org", 80, "//x", "http://example.org//x"},
        {"example.org", 80, "example.org:443", "example.org:443"}, // the authority form of CONNECT
        {"example.org", 80, "index.html", "index.html"},           // typed by hand: not fixed
        {"example.org", 80, "1http://x/", "1http://x/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server + " " + std::to_string(c.port) + " " + c.target);
        EXPECT_EQ(absoluteTarget(c.server, c.port, c.target), c.expected);
    }
}
