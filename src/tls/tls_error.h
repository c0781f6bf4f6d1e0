#pragma once

#include <string>

#include <openssl/ssl.h>

// Why an SSL call failed, as a short lower-case phrase for "TLS handshake
// failed: <reason>.": OpenSSL's reason for the first queued error
// ("wrong version number"), else the socket's error, else the end of stream.
// Empties OpenSSL's error queue of this thread.
std::string tlsFailureReason(SSL* ssl, int sslError);

// Empties OpenSSL's error queue of this thread before an SSL call, so that the
// call's outcome is read from its own errors only.
void tlsClearErrors();
