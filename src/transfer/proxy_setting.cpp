/*
 * Turns a proxy settings line into a ProxySetting and back. parseProxySetting cuts the line from
 * the outside in: the scheme, a lone trailing slash, the user before "@", then host and port,
 * where a leading bracket decides how those two are split. The first broken rule ends the parse
 * with an Error from bad(), which passes the line through shownSetting before quoting it.
 * proxySettingText writes the pieces back, percent-encoding the user so that the parser's searches
 * for separators still find the right ones.
 */
#include "transfer/proxy_setting.h"

#include <algorithm>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "transfer/proxy_messages.h"
#include "transfer/shown_bytes.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The setting's text for a message: a password typed into it is hidden, so an
// error box never shows one.
std::string shownSetting(std::string_view text)
{
    std::string shown(text);
    const std::size_t start = shown.find("://");
    if (start != std::string::npos) {
        const std::size_t authorityEnd = std::min(shown.find('/', start + 3), shown.size());
        const std::size_t at = shown.rfind('@', authorityEnd);
        const std::size_t colon = shown.find(':', start + 3);
        // A first colon after "@" belongs to the host and port, and npos is not below at, so such
        // lines stay as they are.
        if (at != std::string::npos && at > start && colon < at)
            shown.replace(colon + 1, at - colon - 1, "***");
    }
    return shownBytes(shown, 200);
}

Error bad(std::string_view text, const std::string& why)
{
    return Error{proxy_messages::badSetting(shownSetting(text), why), ""};
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes the user's name is written with in the line: the ones that would
// end or split a part of it, and those a settings file cannot keep.
bool encodedInUser(unsigned char b)
{
    // "%" is in the list because percentDecoded would otherwise read a literal one as the start of
    // an escape; bytes from 0x80 up are written unchanged.
    return b < 0x21 || b == 0x7F || b == '%' || b == '@' || b == ':' || b == '/';
}

std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the "%": for "%4", i + 2 is 2, which equals the size, so the
        // escape is cut short.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%40" gives 4 * 16 + 0 = 64, an "@".
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string percentEncoded(std::string_view user)
{
    std::string out;
    for (const char c : user) {
        const auto b = static_cast<unsigned char>(c);
        if (encodedInUser(b)) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

bool isIPv6Literal(const std::string& host)
{
    // inet_pton takes no zone name, so "fe80::1%eth0" is tested as "fe80::1"; the caller's host
    // keeps its zone.
    const std::string address = host.substr(0, host.find('%')); // a zone may follow
    in6_addr parsed{};
    // c_str() is read only up to its first zero byte, so without the search "::1" followed by a
    // zero byte and more text would pass.
    return address.find('\0') == std::string::npos && ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

// A name or IPv4 address: bytes that would split the line or the setting are not in one.
bool fitsHostName(std::string_view host)
{
    return std::none_of(host.begin(), host.end(), [](char c) {
        // Compared as unsigned: where char is signed, the bytes of a UTF-8 name would be negative,
        // count as below 0x21 and be refused.
        const auto b = static_cast<unsigned char>(c);
        return b < 0x21 || b == 0x7F || b == '%' || b == '?' || b == '#' || b == '\\';
    });
}

std::optional<std::uint16_t> portNumber(std::string_view text)
{
    // Five digits keep value at or below 99999, so it cannot overflow. Leading zeros count as
    // digits: "00080" is 80, "000080" is refused.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

Result<ProxySetting> parseProxySetting(std::string_view text)
{
    ProxySetting p;
    if (text.empty())
        return p;
    const std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos)
        return bad(text, "it does not start with http://, socks5:// or socks5h://");
    std::string scheme(text.substr(0, schemeEnd));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), lower);
    if (scheme == "http") {
        p.kind = ProxySetting::Kind::Http;
    } else if (scheme == "socks5" || scheme == "socks5h") {
        p.kind = ProxySetting::Kind::Socks5;
        p.remoteNames = scheme == "socks5h";
    } else {
        return bad(text, "unknown scheme \"" + shownBytes(text.substr(0, schemeEnd), 20) + "\"");
    }

    const std::string_view rest = text.substr(schemeEnd + 3);
    const std::size_t slash = rest.find('/');
    std::string_view hostPort = rest.substr(0, slash);
    if (slash != std::string_view::npos && rest.substr(slash) != "/")
        return bad(text, "a path follows the port (only a lone \"/\" may)");

    const std::size_t at = hostPort.find('@');
    if (at != std::string_view::npos) {
        const std::string_view userPart = hostPort.substr(0, at);
        hostPort = hostPort.substr(at + 1);
        if (hostPort.find('@') != std::string_view::npos)
            return bad(text, "it has more than one \"@\" (one in the user name is written %40)");
        // Tested before decoding: an encoded colon, "%3A", is part of the name and passes, while a
        // bare one marks a password.
        if (userPart.find(':') != std::string_view::npos)
            return bad(text, "it holds a password, which is never stored (the password is asked for when needed)");
        if (userPart.empty())
            return bad(text, "the user name before \"@\" is empty");
        const std::optional<std::string> user = percentDecoded(userPart);
        if (!user)
            return bad(text, "a \"%\" in the user name is not followed by two hexadecimal digits");
        p.user = *user;
    }

    std::string_view portText;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos)
            return bad(text, "the \"[\" before the host is not closed");
        // The bracket opens at 0, so close is at least 1 and "[]:80" gives an empty host, refused
        // below.
        p.host = std::string(hostPort.substr(1, close - 1));
        const std::string_view after = hostPort.substr(close + 1);
        if (after.empty())
            return bad(text, "no port");
        if (after.front() != ':')
            return bad(text, "\"]\" is not followed by \":\" and the port");
        portText = after.substr(1);
        if (p.host.empty())
            return bad(text, "no host");
        if (!isIPv6Literal(p.host))
            return bad(text, "\"" + shownBytes(p.host, 64) + "\" in brackets is no IPv6 address");
    } else {
        if (hostPort.find(']') != std::string_view::npos || hostPort.find('[') != std::string_view::npos)
            return bad(text, "its brackets are not balanced around an IPv6 host");
        // The last colon is taken as the port's. "::1:80" splits into "::1" and "80", and the
        // colons left in the host then lead to the error about brackets.
        const std::size_t colon = hostPort.rfind(':');
        if (colon == std::string_view::npos)
            return bad(text, hostPort.empty() ? "no host" : "no port");
        p.host = std::string(hostPort.substr(0, colon));
        portText = hostPort.substr(colon + 1);
        if (p.host.empty())
            return bad(text, "no host");
        if (p.host.find(':') != std::string::npos)
            return bad(text, "an IPv6 host must be written in brackets, as in http://[::1]:3128");
        // "/", "@", ":" and brackets have been cut off or refused by now, which is why
        // fitsHostName does not test for them.
        if (!fitsHostName(p.host))
            return bad(text, "the host \"" + shownBytes(p.host, 64) + "\" has a byte that no host name has");
    }
    const std::optional<std::uint16_t> port = portNumber(portText);
    if (!port)
        return bad(text, portText.empty()
                             ? "no port"
                             : "the port \"" + shownBytes(portText, 20) + "\" is not a number from 1 to 65535");
    p.port = *port;
    return p;
}

std::string proxySettingText(const ProxySetting& p)
{
    std::string text;
    switch (p.kind) {
    case ProxySetting::Kind::None:
        return text;
    case ProxySetting::Kind::Http:
        text = "http://";
        break;
    case ProxySetting::Kind::Socks5:
        text = p.remoteNames ? "socks5h://" : "socks5://";
        break;
    }
    if (!p.user.empty())
        text += percentEncoded(p.user) + "@";
    // In a parsed setting only an IPv6 host holds a colon, so the colon decides on the brackets
    // that parseProxySetting needs to find the port.
    text += p.host.find(':') != std::string::npos ? "[" + p.host + "]" : p.host;
    return text + ":" + std::to_string(p.port);
}
