/*
 * Prepares a request for an HTTP proxy by splicing text: one function inserts a login line after
 * the request line, another turns a path target into an absolute URL. They are independent of each
 * other and keep no state. Neither checks that its input is well formed.
 */
#include "request/proxy_request.h"

#include <algorithm>

#include "request/base64.h"
#include "transfer/socket_address.h"

namespace {

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A scheme (a letter, then letters, digits, "+", "-", ".") followed by "://".
bool startsAbsolute(std::string_view target)
{
    const std::size_t colon = target.find("://");
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(target[0]))
        return false;
    const std::string_view scheme = target.substr(0, colon);
    return std::all_of(scheme.begin(), scheme.end(),
                       [](char c) { return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; });
}

} // namespace

std::string basicCredentials(std::string_view user, std::string_view password)
{
    std::string pair(user);
    pair += ':';
    pair += password;
    return base64(pair);
}

std::string withProxyAuthorization(std::string_view request, std::string_view user, std::string_view password)
{
    const std::string line = "Proxy-Authorization: Basic " + basicCredentials(user, password);
    const std::size_t lf = request.find('\n');
    if (lf == std::string_view::npos)
        return std::string(request) + "\r\n" + line + "\r\n";
    // The test for lf > 0 keeps the index valid when the request begins with a line break.
    const bool crlf = lf > 0 && request[lf - 1] == '\r';
    std::string out(request.substr(0, lf + 1));
    out += line;
    out += crlf ? "\r\n" : "\n";
    out += request.substr(lf + 1);
    return out;
}

std::string absoluteTarget(std::string_view server, std::uint16_t port, std::string_view target)
{
    if (target == "*" || startsAbsolute(target) || (!target.empty() && target.front() != '/'))
        return std::string(target);
    std::string out = "http://" + hostHeaderValue(std::string(server));
    if (port != 80)
        out += ":" + std::to_string(port);
    out += target.empty() ? std::string_view("/") : target;
    return out;
}
