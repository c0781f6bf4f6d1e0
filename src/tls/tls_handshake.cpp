#include "tls/tls_handshake.h"

#include <chrono>

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "tls/tls_address.h"
#include "tls/tls_client_identity.h"
#include "tls/tls_error.h"
#include "tls/tls_socket_bio.h"
#include "transfer/socket_wait.h"

using Clock = std::chrono::steady_clock;

namespace {

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};

// ALPN's wire form: each name after its length byte. Names of 1 to 255
// bytes only; others are not offered.
std::string alpnWire(const std::vector<std::string>& names)
{
    std::string wire;
    for (const std::string& name : names) {
        if (name.empty() || name.size() > 255)
            continue;
        wire += static_cast<char>(name.size());
        wire += name;
    }
    return wire;
}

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

// In TLS 1.3 the server's verdict on the client's certificate comes after the
// client's side of the handshake has ended; this long at most it is waited for.
constexpr std::chrono::milliseconds kVerdictWait{500};

// What one handshake learns of the client certificate through OpenSSL's
// callbacks on its session. Lives on tlsHandshake's stack: the callbacks are
// taken off the session before it goes on as a stream.
struct ClientCertificateState {
    const TlsClientIdentity* identity = nullptr; // none chosen: null
    bool asked = false;                          // the server sent a certificate request
    bool sent = false;                           // our Certificate message held a certificate
    bool handshakeDone = false;
    bool serverWentOn = false; // a handshake message (a session ticket) came after the handshake
};

// OpenSSL calls it only when the server asks for a certificate, before the
// client's Certificate message: the identity goes on this session alone.
int offerClientCertificate(SSL* ssl, void* data)
{
    auto* state = static_cast<ClientCertificateState*>(data);
    state->asked = true;
    if (state->identity == nullptr)
        return 1; // an empty certificate message
    return state->identity->useOn(ssl) ? 1 : 0;
}

// Every handshake message in and out, whole, from its type byte on.
void watchHandshake(int writing, int, int contentType, const void* message, std::size_t length, SSL*, void* data)
{
    if (contentType != SSL3_RT_HANDSHAKE || length < 4)
        return;
    auto* state = static_cast<ClientCertificateState*>(data);
    const auto* bytes = static_cast<const unsigned char*>(message);
    if (writing != 0 && bytes[0] == SSL3_MT_CERTIFICATE) {
        // An empty list takes 3 bytes (TLS 1.2) or 4 (TLS 1.3's empty context
        // first); a certificate, hundreds. OpenSSL sends an empty one when the
        // identity's key suits none of the server's signature algorithms.
        const std::size_t body = (std::size_t{bytes[1]} << 16) | (std::size_t{bytes[2]} << 8) | bytes[3];
        state->sent = body > 4;
    } else if (writing == 0 && state->handshakeDone) {
        state->serverWentOn = true;
    }
}

// The reason of a failed handshake, with what the server was given when it
// asked for a certificate: its refusal is about that.
std::string withClientCertificate(std::string reason, const ClientCertificateState& state)
{
    if (!state.asked)
        return reason;
    if (state.identity == nullptr)
        return reason + " (the server asked for a client certificate, none was chosen)";
    if (state.sent)
        return reason + " (client certificate sent: " + state.identity->subject() + ")";
    return reason + " (the server asked for a client certificate, the chosen one could not be sent)";
}

// The session, set up but not started: ALPN, SNI and the name to
// check, and the client certificate's callbacks reporting to state.
SslPtr newSession(int fd, const TlsConnectOptions& options, ClientCertificateState& state, std::string& reason)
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
    const std::string alpn = alpnWire(options.alpn);
    if (!alpn.empty() && SSL_set_alpn_protos(ssl.get(), reinterpret_cast<const unsigned char*>(alpn.data()),
                                             static_cast<unsigned int>(alpn.size())) != 0) { // 0 is success here
        reason = queuedReason();
        return nullptr;
    }

    const std::string name = options.serverText.substr(0, options.serverText.find('\0'));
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

    if (options.clientIdentity) {
        state.identity = TlsClientIdentity::of(options.clientIdentity.get());
        if (state.identity == nullptr) {
            reason = "the client certificate was not loaded by this TLS layer";
            return nullptr;
        }
    }
    SSL_set_cert_cb(ssl.get(), &offerClientCertificate, &state);
    SSL_set_msg_callback(ssl.get(), &watchHandshake);
    SSL_set_msg_callback_arg(ssl.get(), &state);
    SSL_set_connect_state(ssl.get());
    return ssl;
}

void forgetState(SSL* ssl)
{
    SSL_set_cert_cb(ssl, nullptr, nullptr);
    SSL_set_msg_callback(ssl, nullptr);
    SSL_set_msg_callback_arg(ssl, nullptr);
}

enum class Verdict { Accepted, Refused, Woken };

// After a TLS 1.3 handshake in which the server asked for a certificate: the
// server's next record tells whether it took what it was given. A session
// ticket or data is a yes; an alert or a close is a no, with reason set.
// Silence until `until` is taken as a yes, since a server need not send
// anything before the request (the first receive would then tell).
Verdict awaitVerdict(SSL* ssl, int fd, int wakeFd, const ClientCertificateState& state, WaitDeadline until,
                     std::string& reason)
{
    for (;;) {
        if (state.serverWentOn)
            return Verdict::Accepted;
        tlsClearErrors();
        char byte = 0;
        const int n = SSL_peek(ssl, &byte, 1); // data stays for the stream's first receive
        if (n > 0 || state.serverWentOn) {
            tlsClearErrors();
            return Verdict::Accepted;
        }
        const int error = SSL_get_error(ssl, n);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            reason = tlsFailureReason(ssl, error);
            return Verdict::Refused;
        }
        const SocketWait w =
            waitSocket(fd, error == SSL_ERROR_WANT_READ ? WaitFor::Read : WaitFor::Write, wakeFd, until);
        if (w.end == SocketWait::End::Woken)
            return Verdict::Woken;
        if (w.end == SocketWait::End::TimedOut)
            return Verdict::Accepted;
        if (w.end == SocketWait::End::Failed) {
            reason = "waiting for the socket failed";
            return Verdict::Refused;
        }
    }
}

} // namespace

TlsHandshakeResult tlsHandshake(int fd, const TlsConnectOptions& options, int wakeFd)
{
    const auto start = Clock::now();
    const WaitDeadline deadline =
        options.timeoutMs < 0 ? WaitDeadline() : WaitDeadline(start + std::chrono::milliseconds(options.timeoutMs));
    const auto finish = [start](TlsHandshakeResult r) {
        r.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return r;
    };
    const auto woken = [&finish] {
        TlsHandshakeResult r;
        r.outcome = TlsOutcome::Woken;
        return finish(std::move(r));
    };

    tlsClearErrors();
    std::string reason;
    ClientCertificateState state; // outlives the session below
    SslPtr ssl = newSession(fd, options, state, reason);
    if (!ssl)
        return finish(failed(reason));

    for (;;) {
        if (wokenNow(wakeFd))
            return woken();
        tlsClearErrors();
        const int done = SSL_do_handshake(ssl.get());
        if (done == 1)
            break;
        const int error = SSL_get_error(ssl.get(), done);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            // Looked at before the reason's text takes the error off the queue.
            const unsigned long first = ERR_peek_error();
            TlsHandshakeResult r = failed(withClientCertificate(tlsFailureReason(ssl.get(), error), state));
            r.noCommonProtocol =
                ERR_GET_LIB(first) == ERR_LIB_SSL && ERR_GET_REASON(first) == SSL_R_TLSV1_ALERT_NO_APPLICATION_PROTOCOL;
            return finish(std::move(r));
        }
        const SocketWait w =
            waitSocket(fd, error == SSL_ERROR_WANT_READ ? WaitFor::Read : WaitFor::Write, wakeFd, deadline);
        if (w.end == SocketWait::End::Woken)
            return woken();
        if (w.end == SocketWait::End::TimedOut) {
            TlsHandshakeResult r;
            r.outcome = TlsOutcome::TimedOut;
            r.reason = "the server did not answer in time";
            return finish(std::move(r));
        }
        if (w.end == SocketWait::End::Failed)
            return finish(failed("waiting for the socket failed"));
    }
    state.handshakeDone = true;

    if (state.asked && SSL_version(ssl.get()) == TLS1_3_VERSION) {
        WaitDeadline until = Clock::now() + kVerdictWait;
        if (deadline && *deadline < *until)
            until = deadline;
        switch (awaitVerdict(ssl.get(), fd, wakeFd, state, until, reason)) {
        case Verdict::Accepted:
            break;
        case Verdict::Refused:
            return finish(failed(withClientCertificate(reason, state)));
        case Verdict::Woken:
            return woken();
        }
    }
    forgetState(ssl.get());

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
    peer.clientCertificateAsked = state.asked;
    peer.clientCertificateSent = state.sent;
    if (state.identity != nullptr)
        peer.clientCertificate = state.identity->subject();

    TlsHandshakeResult r;
    r.outcome = peer.verified ? TlsOutcome::Ok : TlsOutcome::Unverified;
    r.reason = peer.verifyError;
    r.peer = peer;
    r.stream = std::make_unique<TlsStream>(std::move(ssl), fd, std::move(peer));
    return finish(std::move(r));
}
