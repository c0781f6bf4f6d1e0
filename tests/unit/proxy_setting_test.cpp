// The proxy setting's line: what each text gives, the text each setting is
// written as, and the texts that cannot be used.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "transfer/proxy_setting.h"

namespace {

using Kind = ProxySetting::Kind;
using namespace std::string_literals;

ProxySetting setting(Kind kind, std::string host, std::uint16_t port, std::string user = "", bool remoteNames = true)
{
    ProxySetting p;
    p.kind = kind;
    p.host = std::move(host);
    p.port = port;
    p.user = std::move(user);
    p.remoteNames = remoteNames;
    return p;
}

std::string describe(const ProxySetting& p)
{
    return std::to_string(static_cast<int>(p.kind)) + " host=" + p.host + " port=" + std::to_string(p.port) +
           " user=" + p.user + " remote=" + (p.remoteNames ? "1" : "0");
}

} // namespace

// Failures name the setting's parts instead of its bytes.
void PrintTo(const ProxySetting& p, std::ostream* out)
{
    *out << describe(p);
}

TEST(ProxySettingTest, TextsAndTheSettingsTheyGive)
{
    const struct {
        std::string text;
        ProxySetting expected;
        std::string written; // proxySettingText of the result
    } cases[] = {
        {"", ProxySetting{}, ""},
        {"http://proxy:3128", setting(Kind::Http, "proxy", 3128), "http://proxy:3128"},
        {"HTTP://Proxy.Example:3128/", setting(Kind::Http, "Proxy.Example", 3128), "http://Proxy.Example:3128"},
        {"socks5://10.0.0.1:1080", setting(Kind::Socks5, "10.0.0.1", 1080, "", false), "socks5://10.0.0.1:1080"},
        {"Socks5://h:1080", setting(Kind::Socks5, "h", 1080, "", false), "socks5://h:1080"},
        {"socks5h://proxy:1080", setting(Kind::Socks5, "proxy", 1080), "socks5h://proxy:1080"},
        {"SOCKS5H://proxy:1080/", setting(Kind::Socks5, "proxy", 1080), "socks5h://proxy:1080"},
        {"http://[::1]:3128", setting(Kind::Http, "::1", 3128), "http://[::1]:3128"},
        {"socks5://[2001:db8::7]:1", setting(Kind::Socks5, "2001:db8::7", 1, "", false), "socks5://[2001:db8::7]:1"},
        {"http://[fe80::1%eth0]:8080", setting(Kind::Http, "fe80::1%eth0", 8080), "http://[fe80::1%eth0]:8080"},
        {"http://proxy:65535", setting(Kind::Http, "proxy", 65535), "http://proxy:65535"},
        {"http://proxy:00080", setting(Kind::Http, "proxy", 80), "http://proxy:80"},
        {"http://bob@proxy:8080", setting(Kind::Http, "proxy", 8080, "bob"), "http://bob@proxy:8080"},
        {"socks5h://bob@[::1]:1080", setting(Kind::Socks5, "::1", 1080, "bob"), "socks5h://bob@[::1]:1080"},
        {"http://a%40b%3Ac%2Fd%25e%20f%0A@proxy:1", setting(Kind::Http, "proxy", 1, "a@b:c/d%e f\n"),
         "http://a%40b%3Ac%2Fd%25e%20f%0A@proxy:1"},
        {"http://%61lice@proxy:1", setting(Kind::Http, "proxy", 1, "alice"), "http://alice@proxy:1"},
        {"http://x%2fy@proxy:1", setting(Kind::Http, "proxy", 1, "x/y"), "http://x%2Fy@proxy:1"},
        {"http://j\xC3\xBCrgen@proxy:1", setting(Kind::Http, "proxy", 1, "j\xC3\xBCrgen"),
         "http://j\xC3\xBCrgen@proxy:1"},
        {"http://%00%7F@proxy:1", setting(Kind::Http, "proxy", 1, "\0\x7F"s), "http://%00%7F@proxy:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Result<ProxySetting> parsed = parseProxySetting(c.text);
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        EXPECT_EQ(*parsed, c.expected) << describe(*parsed);
        EXPECT_EQ(proxySettingText(*parsed), c.written);
        // The written text gives the same setting back.
        const Result<ProxySetting> again = parseProxySetting(c.written);
        ASSERT_TRUE(again.ok()) << again.error().message;
        EXPECT_EQ(*again, c.expected);
    }
}

TEST(ProxySettingTest, EverySettingIsWrittenSoThatItComesBack)
{
    std::string everyByte;
    for (int b = 1; b < 256; ++b)
        everyByte += static_cast<char>(b);
    const struct {
        ProxySetting setting;
        std::string text;
    } cases[] = {
        {ProxySetting{}, ""},
        {setting(Kind::Socks5, "proxy", 1080, "", false), "socks5://proxy:1080"},
        {setting(Kind::Socks5, "::1", 1080, "u"), "socks5h://u@[::1]:1080"},
        {setting(Kind::Http, "proxy", 1, "% @:/\t\r\n"), "http://%25%20%40%3A%2F%09%0D%0A@proxy:1"},
        {setting(Kind::Http, "proxy", 1, "a?b#c[d]e"), "http://a?b#c[d]e@proxy:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(proxySettingText(c.setting), c.text);
        const Result<ProxySetting> back = parseProxySetting(c.text);
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(*back, c.setting) << describe(*back);
    }
    // Where names are looked up is SOCKS5's choice only: an HTTP line does not say.
    EXPECT_EQ(proxySettingText(setting(Kind::Http, "proxy", 3128, "", false)), "http://proxy:3128");

    // A user of every byte value survives the line.
    const ProxySetting p = setting(Kind::Socks5, "proxy", 1080, everyByte);
    const std::string text = proxySettingText(p);
    EXPECT_EQ(text.find_first_of("\r\n\t "), std::string::npos);
    const Result<ProxySetting> back = parseProxySetting(text);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(back->user, everyByte);
}

TEST(ProxySettingTest, TextsThatCannotBeUsed)
{
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"ftp://x:1", "The proxy setting \"ftp://x:1\" cannot be used: unknown scheme \"ftp\"."},
        {"socks4://x:1", "The proxy setting \"socks4://x:1\" cannot be used: unknown scheme \"socks4\"."},
        {"://x:1", "The proxy setting \"://x:1\" cannot be used: unknown scheme \"\"."},
        {"proxy:3128",
         "The proxy setting \"proxy:3128\" cannot be used: it does not start with http://, socks5:// or socks5h://."},
        {" ", "The proxy setting \" \" cannot be used: it does not start with http://, socks5:// or socks5h://."},
        {"http://", "The proxy setting \"http://\" cannot be used: no host."},
        {"http://:80", "The proxy setting \"http://:80\" cannot be used: no host."},
        {"http://[]:80", "The proxy setting \"http://[]:80\" cannot be used: no host."},
        {"http://proxy", "The proxy setting \"http://proxy\" cannot be used: no port."},
        {"http://proxy:", "The proxy setting \"http://proxy:\" cannot be used: no port."},
        {"http://proxy:/", "The proxy setting \"http://proxy:/\" cannot be used: no port."},
        {"http://[::1]", "The proxy setting \"http://[::1]\" cannot be used: no port."},
        {"http://proxy:0", "The proxy setting \"http://proxy:0\" cannot be used: the port \"0\" is not a number from 1 "
                           "to 65535."},
        {"http://proxy:65536", "The proxy setting \"http://proxy:65536\" cannot be used: the port \"65536\" is not a "
                               "number from 1 to 65535."},
        {"http://proxy:123456",
         "The proxy setting \"http://proxy:123456\" cannot be used: the port \"123456\" is not a number from 1 to "
         "65535."},
        {"http://proxy:-1",
         "The proxy setting \"http://proxy:-1\" cannot be used: the port \"-1\" is not a number from 1 to 65535."},
        {"http://proxy:+80",
         "The proxy setting \"http://proxy:+80\" cannot be used: the port \"+80\" is not a number from 1 to 65535."},
        {"http://proxy:80 ",
         "The proxy setting \"http://proxy:80 \" cannot be used: the port \"80 \" is not a number from 1 to 65535."},
        {"http://proxy:8o",
         "The proxy setting \"http://proxy:8o\" cannot be used: the port \"8o\" is not a number from 1 to 65535."},
        {"http://proxy:80/path",
         "The proxy setting \"http://proxy:80/path\" cannot be used: a path follows the port (only a lone \"/\" may)."},
        {"http://proxy:80//",
         "The proxy setting \"http://proxy:80//\" cannot be used: a path follows the port (only a lone \"/\" may)."},
        {"http://[::1:80", "The proxy setting \"http://[::1:80\" cannot be used: the \"[\" before the host is not "
                           "closed."},
        {"http://::1]:80", "The proxy setting \"http://::1]:80\" cannot be used: its brackets are not balanced around "
                           "an IPv6 host."},
        {"http://[::1]80",
         "The proxy setting \"http://[::1]80\" cannot be used: \"]\" is not followed by \":\" and the port."},
        {"http://[proxy]:80",
         "The proxy setting \"http://[proxy]:80\" cannot be used: \"proxy\" in brackets is no IPv6 address."},
        {"http://::1:80", "The proxy setting \"http://::1:80\" cannot be used: an IPv6 host must be written in "
                          "brackets, as in http://[::1]:3128."},
        {"http://pro xy:80", "The proxy setting \"http://pro xy:80\" cannot be used: the host \"pro xy\" has a byte "
                             "that no host name has."},
        {"http://pro\txy:80",
         "The proxy setting \"http://pro\\x09xy:80\" cannot be used: the host \"pro\\x09xy\" has a "
         "byte that no host name has."},
        {"http://user:secret@proxy:80",
         "The proxy setting \"http://user:***@proxy:80\" cannot be used: it holds a password, which is never stored "
         "(the password is asked for when needed)."},
        {"socks5://user:@proxy:80",
         "The proxy setting \"socks5://user:***@proxy:80\" cannot be used: it holds a password, which is never stored "
         "(the password is asked for when needed)."},
        {"http://@proxy:80", "The proxy setting \"http://@proxy:80\" cannot be used: the user name before \"@\" is "
                             "empty."},
        {"http://a@b@proxy:80", "The proxy setting \"http://a@b@proxy:80\" cannot be used: it has more than one \"@\" "
                                "(one in the user name is written %40)."},
        {"http://a%4@proxy:80", "The proxy setting \"http://a%4@proxy:80\" cannot be used: a \"%\" in the user name "
                                "is not followed by two hexadecimal digits."},
        {"http://a%zz@proxy:80", "The proxy setting \"http://a%zz@proxy:80\" cannot be used: a \"%\" in the user name "
                                 "is not followed by two hexadecimal digits."},
        {"http://a%@proxy:80", "The proxy setting \"http://a%@proxy:80\" cannot be used: a \"%\" in the user name is "
                               "not followed by two hexadecimal digits."},
        {"ftp://x\r\n:1", "The proxy setting \"ftp://x\\x0D\\x0A:1\" cannot be used: unknown scheme \"ftp\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Result<ProxySetting> parsed = parseProxySetting(c.text);
        ASSERT_FALSE(parsed.ok()) << describe(*parsed);
        EXPECT_EQ(parsed.error().message, c.message);
        EXPECT_EQ(parsed.error().reason, "");
    }
}
