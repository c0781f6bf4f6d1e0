#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A request sent to a plain-HTTP proxy differs from one sent to the server in
// two places: its target names the server ("http://server:port/file"), and it
// may carry the proxy's login.

// The Basic login: base64 of "user:password", every byte as it is.
std::string basicCredentials(std::string_view user, std::string_view password);

// The bytes that go to an HTTP proxy: a "Proxy-Authorization: Basic ..." line
// right after the request line. The new line ends as the request line does (CR
// LF, or a lone LF); a request without any line end gets CR LF first, and the
// new line ends in CR LF. Nothing else of the request changes.
std::string withProxyAuthorization(std::string_view request, std::string_view user, std::string_view password);

// The absolute form of a request target for a proxy:
//     "/file"  on server port 80   gives "http://server/file"
//     "/file"  on another port     gives "http://server:port/file"
//     ""                           gives "http://server/" (with the port as above)
// the server text as the Host header writes it (an IPv6 literal in brackets).
// A target that is absolute already (a scheme and "://" at its start) and "*"
// stay as they are, and so does any other target that does not start with "/"
// (the authority form of CONNECT, or text typed on purpose): nothing is fixed.
std::string absoluteTarget(std::string_view server, std::uint16_t port, std::string_view target);
