#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

// The request box's text as an HTTP/2 request: the fields of its HEADERS
// frame and the bytes of its DATA frames. Pure: no connection, no library.

struct H2Field {
    std::string name;
    std::string value;
    bool operator==(const H2Field&) const = default;
};

// Where the request goes, for :scheme and for :authority when the text has
// no Host.
struct H2Target {
    bool tls = false;   // :scheme https, else http
    std::string server; // the server box's text
    std::uint16_t port = 0;
};

struct H2Request {
    // Pseudo-headers first (:method, :scheme, :authority, :path, then any
    // other typed one), then the fields in the order typed, names in lower case.
    std::vector<H2Field> fields;
    std::string body;               // every byte after the first empty line
    std::size_t headBytes = 0;      // bytes of the text before the body, the empty line included
    std::vector<std::string> notes; // what was left out or changed, one sentence each
};

// The rules:
// - the request line is method, target and an optional version ("HTTP/..."),
//   split at blanks; the version is not sent. An absolute target
//   ("http://host:port/p", without blanks) gives :scheme, :authority (without
//   a user name) and :path; any other target is the :path, with :scheme https
//   over TLS, else http. CONNECT sends its target as :authority, without :scheme and :path;
// - the first Host field becomes :authority and is not sent; without one,
//   :authority is the server (IPv6 in brackets) plus ":port" when the port is
//   not the scheme's default;
// - a line that starts with ":" sets that pseudo-header as typed, in place of
//   the one the rules above give; a Host line is then sent as a field;
// - names go in lower case in the order typed; Connection, Keep-Alive,
//   Proxy-Connection, Transfer-Encoding and Upgrade are left out; TE goes as
//   "te: trailers" when its value names trailers, else it is left out;
//   Content-Length goes as typed; values lose their leading and trailing blanks;
// - lines end in CR LF or a lone LF.
// Errors: no request line, a field name with a blank or a colon inside, a
// pseudo-header typed twice, an empty :path (CONNECT has none), a line without
// a colon.
Result<H2Request> translateH2Request(std::string_view text, const H2Target& target);
