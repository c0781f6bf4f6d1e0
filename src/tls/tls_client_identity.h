#pragma once

#include <memory>
#include <string>

#include <openssl/ssl.h>

#include "core/result.h"
#include "transfer/client_identity.h"

// A client certificate with its private key and the chain sent after it, as
// the TLS layer holds it for ClientIdentity. Made once and only read after, so
// handshakes on several threads may offer it at the same time.
class TlsClientIdentity final : public ClientIdentity {
public:
    // Takes the references it is given (chain may be null: none). Fails with
    // "The key does not match the certificate." when they do not belong together.
    static Result<std::shared_ptr<const TlsClientIdentity>> make(X509* certificate, EVP_PKEY* key,
                                                                 STACK_OF(X509) * chain);
    ~TlsClientIdentity() override;
    TlsClientIdentity(const TlsClientIdentity&) = delete;
    TlsClientIdentity& operator=(const TlsClientIdentity&) = delete;

    std::string subject() const override { return subject_; }

    // Sets the certificate, key and chain on this session alone (the context
    // stays shared). False, with OpenSSL's error queued, when OpenSSL refuses.
    bool useOn(SSL* ssl) const;

    // The identity as this layer made it; null for one made elsewhere (another
    // implementation of ClientIdentity cannot be offered).
    static const TlsClientIdentity* of(const ClientIdentity* identity);

private:
    TlsClientIdentity(X509* certificate, EVP_PKEY* key, STACK_OF(X509) * chain);

    X509* certificate_;
    EVP_PKEY* key_;
    STACK_OF(X509) * chain_;
    std::string subject_;
};
