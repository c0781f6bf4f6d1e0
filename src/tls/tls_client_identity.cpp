#include "tls/tls_client_identity.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "tls/client_identity_messages.h"
#include "tls/tls_error.h"
#include "tls/tls_peer_info.h"

Result<std::shared_ptr<const TlsClientIdentity>> TlsClientIdentity::make(X509* certificate, EVP_PKEY* key,
                                                                         STACK_OF(X509) * chain)
{
    // Owned from here on, whatever the outcome.
    std::shared_ptr<const TlsClientIdentity> identity(new TlsClientIdentity(certificate, key, chain));
    tlsClearErrors();
    const bool matches = X509_check_private_key(certificate, key) == 1;
    tlsClearErrors();
    if (!matches)
        return Error{client_identity_messages::keyMismatch(), {}};
    return identity;
}

TlsClientIdentity::TlsClientIdentity(X509* certificate, EVP_PKEY* key, STACK_OF(X509) * chain)
    : certificate_(certificate), key_(key), chain_(chain), subject_(tlsNameText(X509_get_subject_name(certificate)))
{
    // OpenSSL fills a certificate's cached extensions at its first use, and
    // handshakes on several threads would race over them: filled here, while
    // one thread holds the identity.
    X509_get_extension_flags(certificate_);
    for (int i = 0; i < sk_X509_num(chain_); ++i)
        X509_get_extension_flags(sk_X509_value(chain_, i));
}

TlsClientIdentity::~TlsClientIdentity()
{
    X509_free(certificate_);
    EVP_PKEY_free(key_);
    sk_X509_pop_free(chain_, X509_free);
}

bool TlsClientIdentity::useOn(SSL* ssl) const
{
    // The session takes references of its own (and a copy of the chain's list).
    return SSL_use_cert_and_key(ssl, certificate_, key_, chain_, 1) == 1;
}

const TlsClientIdentity* TlsClientIdentity::of(const ClientIdentity* identity)
{
    return dynamic_cast<const TlsClientIdentity*>(identity);
}
