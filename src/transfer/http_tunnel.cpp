#include "transfer/http_tunnel.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "request/proxy_request.h"
#include "transfer/proxy_messages.h"
#include "transfer/socket_address.h"
#include "transfer/tunnel_socket.h"

namespace {

using Status = TunnelResult::Status;
using Io = TunnelSocket::Io;

// A proxy's reply header may be this long at most (status line and empty line
// included): a longer one is no proxy's answer to CONNECT.
constexpr std::size_t kMaxHeader = 64 * 1024;
// Bytes looked at in one peek.
constexpr std::size_t kPeekSize = 16 * 1024;

constexpr std::string_view kHttpStart = "HTTP/";

// The count of bytes through the empty line that ends the header (CR LF or a
// lone LF after the last line), or none while it has not arrived.
std::optional<std::size_t> headerEnd(std::string_view bytes)
{
    for (std::size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', lf + 1)) {
        if (lf + 1 < bytes.size() && bytes[lf + 1] == '\n')
            return lf + 2;
        if (lf + 2 < bytes.size() && bytes[lf + 1] == '\r' && bytes[lf + 2] == '\n')
            return lf + 3;
    }
    return std::nullopt;
}

// The first line of the bytes without its line end.
std::string_view firstLine(std::string_view bytes)
{
    std::string_view line = bytes.substr(0, bytes.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// Bytes so far that an HTTP status line can still begin with.
bool mayBeHttp(std::string_view bytes)
{
    const std::size_t n = std::min(bytes.size(), kHttpStart.size());
    return bytes.substr(0, n) == kHttpStart.substr(0, n);
}

struct StatusLine {
    int code = 0;
    std::string_view text; // the code and the reason: "407 Proxy Authentication Required"
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "HTTP/" version SP three digits [SP reason].
std::optional<StatusLine> statusLine(std::string_view line)
{
    if (line.substr(0, kHttpStart.size()) != kHttpStart)
        return std::nullopt;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space == kHttpStart.size())
        return std::nullopt;
    const std::string_view version = line.substr(kHttpStart.size(), space - kHttpStart.size());
    if (!std::all_of(version.begin(), version.end(), [](char c) { return isDigit(c) || c == '.'; }))
        return std::nullopt;
    const std::string_view text = line.substr(space + 1);
    if (text.size() < 3 || !isDigit(text[0]) || !isDigit(text[1]) || !isDigit(text[2]) ||
        (text.size() > 3 && text[3] != ' '))
        return std::nullopt;
    return StatusLine{(text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0'), text};
}

// What the proxy said no with: its code and reason, without a trailing blank.
std::string refusal(std::string_view text)
{
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return proxy_messages::refused(shownBytes(text, 120));
}

// A name that would break the request line or add a line to the header.
bool fitsRequestLine(const std::string& host)
{
    return !host.empty() && std::none_of(host.begin(), host.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x21 || b == 0x7F;
    });
}

} // namespace

std::string httpConnectRequest(const std::string& host, std::uint16_t port, const ProxyCredentials& credentials)
{
    const std::string authority = hostHeaderValue(host) + ":" + std::to_string(port);
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!credentials.user.empty() && credentials.password)
        request += "Proxy-Authorization: Basic " + basicCredentials(credentials.user, *credentials.password) + "\r\n";
    return request + "\r\n";
}

TunnelResult httpConnectTunnel(int fd, const std::string& host, std::uint16_t port, const ProxyCredentials& credentials,
                               int wakeFd, SteadyClock::time_point deadline)
{
    const auto start = SteadyClock::now();
    if (!fitsRequestLine(host))
        return tunnelResult(Status::Failed, proxy_messages::serverNameNotForHttpProxy(host), start);
    if (credentials.user.find(':') != std::string::npos && credentials.password)
        return tunnelResult(Status::Failed, proxy_messages::kColonInHttpUser, start);

    TunnelSocket socket(fd, wakeFd, deadline);
    if (const Io io = socket.sendAll(httpConnectRequest(host, port, credentials)); io != Io::Done)
        return socket.end(io, start);

    // The header is taken only as far as it is known to reach: what a peek shows
    // up to its empty line, or all of a peek that holds no empty line yet.
    std::string header;
    std::string peeked;
    for (;;) {
        if (const Io io = socket.peek(peeked, kPeekSize); io != Io::Done)
            return socket.end(io, start);
        const std::string seen = header + peeked;
        if (!mayBeHttp(seen)) {
            const std::string_view line = firstLine(seen);
            return tunnelResult(Status::Failed, proxy_messages::notHttp(std::string(line.empty() ? seen : line)),
                                start);
        }
        const std::optional<std::size_t> end = headerEnd(seen);
        if ((end && *end > kMaxHeader) || (!end && seen.size() > kMaxHeader))
            return tunnelResult(Status::Failed, proxy_messages::kHeaderTooLong, start);
        if (!end) {
            if (const Io io = socket.take(peeked.size(), header); io != Io::Done)
                return socket.end(io, start);
            continue;
        }
        if (const Io io = socket.take(*end - header.size(), header); io != Io::Done)
            return socket.end(io, start);
        const std::optional<StatusLine> status = statusLine(firstLine(header));
        if (!status)
            return tunnelResult(Status::Failed, proxy_messages::notHttp(std::string(firstLine(header))), start);
        if (status->code >= 200 && status->code < 300)
            return tunnelResult(Status::Open, "", start);
        if (status->code >= 100 && status->code < 200 && status->code != 101) {
            header.clear(); // an interim answer: the real one follows
            continue;
        }
        if (status->code == 407 && !credentials.user.empty() && !credentials.password)
            return tunnelResult(Status::PasswordWanted, proxy_messages::passwordWanted(credentials.user), start);
        return tunnelResult(Status::Refused, refusal(status->text), start);
    }
}
