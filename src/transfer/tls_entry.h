#pragma once

#include <string>

#include "core/result.h"
#include "transfer/connection.h"

// The TLS layer (src/tls, on OpenSSL) is a module of its own that the program
// loads at its first TLS connect, so a start that never speaks TLS maps neither
// libssl nor libcrypto (about 2 MiB of the window's memory). The module gives
// one entry point, a table of these calls.
struct TlsEntry {
    int layout; // kTlsEntryLayout of the build that made it
    StreamWrap (*step)(const std::string& serverText, int timeoutMs);
    std::string (*libraryVersion)(); // "OpenSSL 3.0.15 3 Sep 2024"
};

// Raised whenever TlsEntry or what its calls take changes, so that a module of
// another build is refused rather than called.
inline constexpr int kTlsEntryLayout = 1;

// The TLS layer: loaded once on the first call, or linked in (tests, fuzz
// targets and benchmarks link src/tls). The first call may read the disk:
// never call it on the window's thread. Safe from any thread.
Result<const TlsEntry*> tlsEntry();

// The connect step that speaks TLS for the server box's text, with its time
// limit: on the connect worker it loads the layer, then runs the handshake. A
// layer that cannot be loaded fails the step with "TLS is not available: <reason>.".
StreamWrap tlsConnectStep(const std::string& serverText, int timeoutMs = 10000);
