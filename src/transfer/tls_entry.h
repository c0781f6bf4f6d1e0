#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "transfer/client_identity.h"
#include "transfer/connection.h"

// The TLS layer (src/tls, on OpenSSL) is a module of its own that the program
// loads at its first TLS connect, so a start that never speaks TLS maps neither
// libssl nor libcrypto (about 2 MiB of the window's memory). The module gives
// one entry point, a table of these calls.
struct TlsEntry {
    int layout; // kTlsEntryLayout of the build that made it
    StreamWrap (*step)(const TlsConnectOptions& options);
    std::string (*libraryVersion)(); // "OpenSSL 3.0.15 3 Sep 2024"
    ClientIdentityLoad (*loadClientIdentity)(const ClientCertificateFiles& files,
                                             const std::optional<std::string>& passphrase);
};

// Raised whenever TlsEntry or what its calls take changes, so that a module of
// another build is refused rather than called.
inline constexpr int kTlsEntryLayout = 4;

// The TLS layer: loaded once on the first call, or linked in (tests, fuzz
// targets and benchmarks link src/tls). The first call may read the disk:
// never call it on the window's thread. Safe from any thread.
Result<const TlsEntry*> tlsEntry();

// The connect step that speaks TLS for the server box's text, with its time
// limit and the client certificate to offer: on the connect worker it loads the
// layer, then runs the handshake. A layer that cannot be loaded fails the step
// with "TLS is not available: <reason>.".
StreamWrap tlsConnectStep(TlsConnectOptions options);

// Reads a client certificate and its key (see ClientIdentityLoad), once, for
// any number of connects. Loads the layer and reads the disk: never call it on
// the window's thread. A layer that cannot be loaded gives the error
// "TLS is not available: <reason>.".
ClientIdentityLoad tlsLoadClientIdentity(const ClientCertificateFiles& files,
                                         const std::optional<std::string>& passphrase);
