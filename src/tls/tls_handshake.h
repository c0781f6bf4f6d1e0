#pragma once

#include <memory>
#include <string>

#include "tls/tls_peer_info.h"
#include "tls/tls_stream.h"
#include "transfer/client_identity.h"

enum class TlsOutcome {
    Ok,         // handshake done, certificate verified: stream set
    Unverified, // handshake done, certificate failed the check: stream set, reason says why
    Failed,     // no session: reason says why
    Woken,      // wakeFd became readable: abandoned
    TimedOut,   // no session within the time limit
};

struct TlsHandshakeResult {
    TlsOutcome outcome = TlsOutcome::Failed;
    // Ok and Unverified: the session, ready for receive and sendAll.
    std::unique_ptr<TlsStream> stream;
    // Unverified: the check's reason ("certificate has expired", "hostname
    // mismatch"). Failed: the reason for "TLS handshake failed: <reason>.".
    // TimedOut: a reason of the same kind. Empty otherwise.
    std::string reason;
    // Failed: the server's alert said it has none of the protocols offered in ALPN.
    bool noCommonProtocol = false;
    // Ok and Unverified: the session and the certificate (also in stream->peer()).
    TlsPeerInfo peer;
    // Time the handshake took on its thread, in milliseconds (monotonic clock).
    double milliseconds = 0;
};

// The client side of a TLS handshake on an already connected socket, for the
// connect worker. The socket is neither owned nor closed (also not on
// failure). TLS 1.2 or later; the system's trusted certificates (SSL_CERT_FILE
// and SSL_CERT_DIR honoured as they are at the process's first handshake: set
// them before it); SNI with options.serverText unless it is an IP literal;
// the certificate's name checked against serverText (a DNS name, or the
// address of a literal); ALPN offering "http/1.1" only.
//
// The handshake completes even when the certificate fails the check, so the
// caller can ask the user and go on with the stream.
//
// options.clientIdentity (made by this layer's readClientIdentity) is sent
// only when the server asks for a certificate; peer tells whether it asked and
// what went out. In TLS 1.3 a server judges the client's certificate after the
// client has finished: when it asked for one, the handshake waits up to half a
// second for the server's next record, so that a refusal ("certificate
// required", "unknown ca") fails the handshake rather than the first receive.
// A session ticket or data ends that wait at once.
//
// It waits with poll() on the socket and wakeFd (-1: none) and returns Woken
// at once when wakeFd is readable; options.timeoutMs limits the whole
// handshake (negative: no limit). Blocks the calling thread only.
TlsHandshakeResult tlsHandshake(int fd, const TlsConnectOptions& options, int wakeFd);
