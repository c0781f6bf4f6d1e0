#pragma once

#include <optional>
#include <string>
#include <vector>

#include <openssl/ssl.h>

// What a finished handshake tells about the session and the server's
// certificate, as text for the user.
struct TlsPeerInfo {
    std::string protocol;              // "TLSv1.3"
    std::string cipher;                // "TLS_AES_256_GCM_SHA384"
    std::string alpn;                  // the protocol both sides agreed on; empty when none
    std::string subject;               // "CN=localhost,O=Example" (RFC 2253 order, control bytes escaped)
    std::string issuer;                // the same form
    std::vector<std::string> altNames; // "DNS:localhost", "IP:127.0.0.1", "IP:::1"
    std::string notBefore;             // "2026-12-16 04:10:00 UTC"
    std::string notAfter;
    bool verified = false;   // chain trusted and name matched
    std::string verifyError; // why not, e.g. "certificate has expired"; empty when verified

    // This side's certificate: whether the server asked for one, the subject of
    // the one chosen (none: none chosen), and whether it went out.
    bool clientCertificateAsked = false;
    std::optional<std::string> clientCertificate;
    bool clientCertificateSent = false;
};

// A certificate's name as TlsPeerInfo gives it: "CN=localhost,O=Example".
std::string tlsNameText(const X509_NAME* name);

// Reads the session's figures and the peer certificate. verified and
// verifyError are left for the caller.
TlsPeerInfo readTlsPeerInfo(const SSL* ssl);

// The hint of the TLS button: one "Label: value" per line, LF between lines.
// acceptedByUser adds that an unverified certificate was taken on the user's word.
// A last line tells of the client certificate when one was chosen or asked for.
std::string tlsPeerHint(const TlsPeerInfo& info, bool acceptedByUser);
