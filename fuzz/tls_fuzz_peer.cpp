/*
 * Gives the TLS fuzz targets a local peer: a connected socket pair, a server context signed with
 * its own key, and a raw write past OpenSSL. The context is built once and shared by all later
 * calls, while each pair lives as long as its object.
 */
#include "tls_fuzz_peer.h"

#include <cerrno>
#include <csignal>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fuzz_check.h"

TlsFuzzPair::TlsFuzzPair()
{
    int fds[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    client = fds[0];
    server = fds[1];
}

TlsFuzzPair::~TlsFuzzPair()
{
    ::close(client);
    ::close(server);
}

SSL_CTX* tlsFuzzServerContext()
{
    // A function-local static is initialised once, even with several threads calling; the context
    // is never freed.
    static SSL_CTX* const ctx = [] {
        // The server side writes through OpenSSL's own socket BIO, which does not
        // use MSG_NOSIGNAL.
        std::signal(SIGPIPE, SIG_IGN);
        EVP_PKEY* key = EVP_EC_gen("P-256");
        FUZZ_CHECK(key != nullptr);
        X509* cert = X509_new();
        FUZZ_CHECK(cert != nullptr);
        // X.509 counts versions from zero, so 2 means v3.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        X509_set_issuer_name(cert, X509_get_subject_name(cert));
        // Signing comes last because the signature covers every field set above.
        FUZZ_CHECK(X509_sign(cert, key, EVP_sha256()) > 0);
        SSL_CTX* c = SSL_CTX_new(TLS_server_method());
        FUZZ_CHECK(c != nullptr);
        FUZZ_CHECK(SSL_CTX_use_certificate(c, cert) == 1);
        FUZZ_CHECK(SSL_CTX_use_PrivateKey(c, key) == 1);
        SSL_CTX_set_num_tickets(c, 0); // fewer records the fuzzer did not choose
        // The context holds its own references, so these can go.
        X509_free(cert);
        EVP_PKEY_free(key);
        return c;
    }();
    return ctx;
}

std::size_t tlsFuzzWrite(int fd, const void* data, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::send(fd, static_cast<const char*>(data) + done, count - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A full buffer or closed peer stops here: with 3000 of 5000 bytes taken, 3000 is
        // returned.
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}
