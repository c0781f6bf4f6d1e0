#pragma once
#include <cstdint>
#include <string>

// Times of one exchange in milliseconds; -1 where not measured.
struct ExchangeTimings {
    double dns = -1, connect = -1, ssl = -1, send = -1, wait = -1, receive = -1;
    bool operator==(const ExchangeTimings&) const = default;
};

// One Send and what came back for it, as the history keeps it.
struct ExchangeRecord {
    std::int64_t id = 0;        // the store's; 0 before it is stored
    std::int64_t startedMs = 0; // Unix time of the Send, ms
    std::string server;         // the server box's text
    std::int32_t port = 0;
    bool tls = false;
    std::string protocol;          // "HTTP/1.1", "HTTP/2"
    std::string proxy;             // the proxy setting's text; empty: none
    std::string request;           // the bytes sent, exactly
    std::string response;          // the bytes received, up to the limit
    std::int64_t responseSize = 0; // every byte received (more than response.size() when cut)
    double durationMs = -1;        // from the Send to the end; -1 while under way
    ExchangeTimings timings;
    std::string tlsDetails; // the TLS session as text; empty without TLS
    std::string ending;     // how it ended: "next Send", "closed by the server", "Disconnect", an error text...
    bool operator==(const ExchangeRecord&) const = default;
};

// The first line of a request or response text, without its line end (the
// request line, the status line); all of the text when it has no line end.
std::string firstLine(const std::string& text);
