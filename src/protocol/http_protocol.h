#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which HTTP the next Connect speaks (Connection menu).
enum class HttpProtocol {
    Http11,        // HTTP/1.x only: ALPN offers http/1.1
    H2WhenOffered, // TLS: ALPN offers h2 and http/1.1, the server picks; plain: HTTP/1.1
    H2Only,        // TLS: ALPN offers h2 alone; plain: HTTP/2 with prior knowledge (h2c)
};

// The settings file's text: "" for HTTP/1.1 (no line is written), "h2", "h2only".
std::string httpProtocolText(HttpProtocol p);
// The text back; empty for anything else (the empty text is HTTP/1.1).
std::optional<HttpProtocol> parseHttpProtocol(std::string_view text);

// The names ALPN offers for the choice.
std::vector<std::string> alpnOffer(HttpProtocol p);
