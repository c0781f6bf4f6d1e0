#pragma once

#include <optional>
#include <string>

// The figures of the last exchange, in milliseconds, each taken on the thread
// that did the work; empty when that step has not happened (yet).
struct ExchangeTimes {
    std::optional<double> lookUp;
    std::optional<double> connect;
    std::string address;             // connected to, e.g. "[::1]:8080"
    std::optional<double> proxy;     // the proxy's handshake (CONNECT or SOCKS5) after the connect
    std::optional<double> handshake; // the TLS handshake after the connect
    std::optional<double> requestSent;
    std::optional<double> firstByte; // from the request's last byte to the answer's first
    std::optional<double> chunkWait; // this chunk's receive, from its start until its bytes were there
};

// The hint text: one line per known figure, milliseconds with one decimal.
std::string timingsHint(const ExchangeTimes& times);

// Milliseconds with one decimal: "12.3 ms".
std::string millisecondsText(double ms);
