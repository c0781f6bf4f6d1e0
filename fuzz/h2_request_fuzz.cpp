// Any request text as HTTP/2 fields. What comes out must keep the rules every
// request sent relies on, and must not depend on the line ends typed.
//
// Input: a first byte whose low bit turns TLS on, two bytes of port, a byte
// with the server text's length, the server text, then the request text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "protocol/h2_request.h"

namespace {

bool isConnectionField(const std::string& name)
{
    return name == "connection" || name == "keep-alive" || name == "proxy-connection" || name == "transfer-encoding" ||
           name == "upgrade" || name == "host";
}

void checkRequest(std::string_view text, const H2Request& r)
{
    // The head and the body make up the text; the body is its end, untouched.
    FUZZ_CHECK(r.headBytes <= text.size());
    FUZZ_CHECK(r.headBytes + r.body.size() == text.size());
    FUZZ_CHECK(text.substr(r.headBytes) == r.body);

    bool regular = false;
    bool method = false;
    bool connect = false;
    std::set<std::string> pseudo;
    for (const H2Field& f : r.fields) {
        FUZZ_CHECK(!f.name.empty());
        FUZZ_CHECK(f.name.find_first_of(" \t\n") == std::string::npos);
        FUZZ_CHECK(std::none_of(f.name.begin(), f.name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
        FUZZ_CHECK(f.value.find('\n') == std::string::npos);
        FUZZ_CHECK(f.value.empty() || (f.value.front() != ' ' && f.value.front() != '\t'));
        FUZZ_CHECK(f.value.empty() || (f.value.back() != ' ' && f.value.back() != '\t'));
        if (f.name.front() == ':') {
            // Pseudo-headers come first, each once, with a colon only at the start.
            FUZZ_CHECK(!regular);
            FUZZ_CHECK(pseudo.insert(f.name).second);
            FUZZ_CHECK(f.name.find(':', 1) == std::string::npos);
            method = method || f.name == ":method";
            connect = connect || (f.name == ":method" && f.value == "CONNECT");
            if (f.name == ":path")
                FUZZ_CHECK(!f.value.empty());
            continue;
        }
        regular = true;
        // A typed :authority lets Host through as a field; nothing else of
        // the connection's goes.
        FUZZ_CHECK(!isConnectionField(f.name) || (f.name == "host" && pseudo.count(":authority")));
        if (f.name == "te")
            FUZZ_CHECK(f.value == "trailers");
    }
    FUZZ_CHECK(method);
    FUZZ_CHECK(connect || pseudo.count(":path"));
}

// The text with every LF of its head made CR LF: for a head without any CR,
// the same request must come out.
std::string withCrLfHead(std::string_view text, std::size_t headBytes)
{
    std::string out;
    for (const char c : text.substr(0, headBytes)) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    out += text.substr(headBytes);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    H2Target target;
    target.tls = (data[0] & 1) != 0;
    target.port = static_cast<std::uint16_t>((data[1] << 8) | data[2]);
    // The server box holds a name or an address (a look-up takes nothing else).
    const std::size_t serverLength = std::min<std::size_t>(data[3], size - 4);
    static constexpr std::string_view kServerBytes = "abcdefghijklmnopqrstuvwxyz0123456789.-:";
    for (std::size_t i = 0; i < serverLength; ++i)
        target.server += kServerBytes[data[4 + i] % kServerBytes.size()];
    const std::string_view text(reinterpret_cast<const char*>(data + 4 + serverLength), size - 4 - serverLength);

    const Result<H2Request> r = translateH2Request(text, target);
    if (!r) {
        FUZZ_CHECK(!r.error().message.empty());
        return 0;
    }
    checkRequest(text, *r);

    const std::string_view head = text.substr(0, r->headBytes);
    if (head.find('\r') == std::string_view::npos) {
        const std::string crlf = withCrLfHead(text, r->headBytes);
        const Result<H2Request> same = translateH2Request(crlf, target);
        FUZZ_CHECK(same.ok());
        FUZZ_CHECK(same->fields == r->fields);
        FUZZ_CHECK(same->notes == r->notes);
        FUZZ_CHECK(same->body == r->body);
    }
    return 0;
}
