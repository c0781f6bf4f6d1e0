/*
 * Maps the HTTP version choice to its settings text and back, and to the protocol names a TLS
 * handshake offers.
 */
#include "protocol/http_protocol.h"

std::string httpProtocolText(HttpProtocol p)
{
    switch (p) {
    case HttpProtocol::H2WhenOffered:
        return "h2";
    case HttpProtocol::H2Only:
        return "h2only";
    case HttpProtocol::Http11:
        break;
    }
    // Http11 falls out of the switch to the empty text, which parseHttpProtocol reads back as
    // Http11, so the round trip holds.
    return {};
}

std::optional<HttpProtocol> parseHttpProtocol(std::string_view text)
{
    if (text.empty())
        return HttpProtocol::Http11;
    if (text == "h2")
        return HttpProtocol::H2WhenOffered;
    if (text == "h2only")
        return HttpProtocol::H2Only;
    return std::nullopt;
}

std::vector<std::string> alpnOffer(HttpProtocol p)
{
    switch (p) {
    case HttpProtocol::H2WhenOffered:
        return {"h2", "http/1.1"};
    case HttpProtocol::H2Only:
        return {"h2"};
    case HttpProtocol::Http11:
        break;
    }
    return {"http/1.1"};
}
