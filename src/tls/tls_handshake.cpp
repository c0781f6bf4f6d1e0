#include "tls/tls_handshake.h"

#include <chrono>

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "tls/tls_address.h"
#include "tls/tls_error.h"
#include "tls/tls_socket_bio.h"
#include "transfer/socket_wait.h"

using Clock = std::chrono::steady_clock;

namespace {

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};

// ALPN in its wire form: a length byte, then the name.
constexpr unsigned char kAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

TlsHandshakeResult failed(std::string reason)
{
    TlsHandshakeResult r;
    r.outcome = TlsOutcome::Failed;
    r.reason = std::move(reason);
    return r;
}

std::string queuedReason()
{
    return tlsFailureReason(nullptr, SSL_ERROR_SSL);
}

// The client context, made at the first handshake and afterwards only read (it
// is shared by the sessions of every thread, which OpenSSL allows): TLS 1.2 or
// later, the system's trust store, read once per process, since a bundle of
// some 150 certificates takes tens of milliseconds to parse. Verification runs
// but does not stop the handshake (SSL_VERIFY_NONE); its result is read
// afterwards. Null when OpenSSL cannot make one.
SSL_CTX* clientContext()
{
    static const std::unique_ptr<SSL_CTX, SslCtxFree> context = [] {
        std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_client_method()));
        if (!ctx || SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1)
            return std::unique_ptr<SSL_CTX, SslCtxFree>();
        // A missing trust store is not fatal: every certificate then fails the
        // check and the user is asked.
        SSL_CTX_set_default_verify_paths(ctx.get());
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_options(ctx.get(), SSL_OP_NO_RENEGOTIATION);
        tlsClearErrors();
        return ctx;
    }();
    return context.get();
}

// The session, set up but not started: ALPN http/1.1, SNI and the name to check.
SslPtr newSession(int fd, const std::string& serverText, std::string& reason)
{
    SSL_CTX* ctx = clientContext();
    if (ctx == nullptr) {
        reason = "OpenSSL cannot make a client context";
        return nullptr;
    }
    SslPtr ssl(SSL_new(ctx)); // holds its own reference to the context
    if (!ssl) {
        reason = queuedReason();
        return nullptr;
    }
    SSL_set_mode(ssl.get(), SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_set_alpn_protos(ssl.get(), kAlpn, sizeof kAlpn) != 0) { // 0 is success here
        reason = queuedReason();
        return nullptr;
    }

    const std::string name = serverText.substr(0, serverText.find('\0'));
    bool named = false;
    if (const auto address = tlsIpLiteral(name)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), address->c_str()) == 1;
    } else if (!name.empty()) {
        SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = SSL_set1_host(ssl.get(), name.c_str()) == 1 && SSL_set_tlsext_host_name(ssl.get(), name.c_str()) == 1;
    }
    if (!named) {
        // Without a name to check, any trusted certificate would pass.
        reason = name.empty() ? "no server name" : "the server name cannot be used: " + queuedReason();
        return nullptr;
    }

    BIO* bio = newTlsSocketBio(fd);
    if (bio == nullptr) {
        reason = queuedReason();
        return nullptr;
    }
    SSL_set_bio(ssl.get(), bio, bio); // one reference for reading and writing, owned by ssl
    SSL_set_connect_state(ssl.get());
    return ssl;
}

} // namespace

TlsHandshakeResult tlsHandshake(int fd, const std::string& serverText, int wakeFd, int timeoutMs)
{
    const auto start = Clock::now();
    const WaitDeadline deadline =
        timeoutMs < 0 ? WaitDeadline() : WaitDeadline(start + std::chrono::milliseconds(timeoutMs));
    const auto finish = [start](TlsHandshakeResult r) {
        r.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return r;
    };

    tlsClearErrors();
    std::string reason;
    SslPtr ssl = newSession(fd, serverText, reason);
    if (!ssl)
        return finish(failed(reason));

    for (;;) {
        if (wokenNow(wakeFd)) {
            TlsHandshakeResult r;
            r.outcome = TlsOutcome::Woken;
            return finish(std::move(r));
        }
        tlsClearErrors();
        const int done = SSL_do_handshake(ssl.get());
        if (done == 1)
            break;
        const int error = SSL_get_error(ssl.get(), done);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return finish(failed(tlsFailureReason(ssl.get(), error)));
        const SocketWait w =
            waitSocket(fd, error == SSL_ERROR_WANT_READ ? WaitFor::Read : WaitFor::Write, wakeFd, deadline);
        if (w.end == SocketWait::End::Woken) {
            TlsHandshakeResult r;
            r.outcome = TlsOutcome::Woken;
            return finish(std::move(r));
        }
        if (w.end == SocketWait::End::TimedOut) {
            TlsHandshakeResult r;
            r.outcome = TlsOutcome::TimedOut;
            r.reason = "the server did not answer in time";
            return finish(std::move(r));
        }
        if (w.end == SocketWait::End::Failed)
            return finish(failed("waiting for the socket failed"));
    }

    TlsPeerInfo peer = readTlsPeerInfo(ssl.get());
    const long verify = SSL_get_verify_result(ssl.get());
    if (SSL_get0_peer_certificate(ssl.get()) == nullptr) {
        // Cipher suites without certificates are not offered; a server cannot
        // get past the check by sending none.
        return finish(failed("the server sent no certificate"));
    }
    peer.verified = verify == X509_V_OK;
    if (!peer.verified)
        peer.verifyError = X509_verify_cert_error_string(verify);

    TlsHandshakeResult r;
    r.outcome = peer.verified ? TlsOutcome::Ok : TlsOutcome::Unverified;
    r.reason = peer.verifyError;
    r.peer = peer;
    r.stream = std::make_unique<TlsStream>(std::move(ssl), fd, std::move(peer));
    return finish(std::move(r));
}
