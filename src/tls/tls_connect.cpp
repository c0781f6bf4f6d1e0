/*
 * Wraps tlsHandshake as a connect step and translates its outcome into StreamStep fields: a stream
 * with its hint, a question besides when the certificate failed the check, a wake mark, or an
 * error text. Time and ALPN are filled in whatever the outcome.
 */
#include "tls/tls_connect.h"

#include "tls/tls_handshake.h"
#include "tls/tls_messages.h"

StreamWrap tlsStep(const TlsConnectOptions& options)
{
    // Captured by copy, since the callable may run after the caller's options are gone.
    return [options](int fd, int wakeFd) {
        TlsHandshakeResult h = tlsHandshake(fd, options, wakeFd);
        StreamStep step;
        step.ms = h.milliseconds;
        step.alpn = h.peer.alpn;
        switch (h.outcome) {
        case TlsOutcome::Ok:
            step.hint = tlsPeerHint(h.peer, false);
            step.stream = std::move(h.stream);
            break;
        case TlsOutcome::Unverified:
            step.question = tls_messages::unverifiedQuestion(h.reason, h.peer);
            // Shown only once the user has said yes.
            step.hint = tlsPeerHint(h.peer, true);
            step.stream = std::move(h.stream);
            break;
        case TlsOutcome::Woken:
            step.woken = true;
            break;
        case TlsOutcome::Failed:
        case TlsOutcome::TimedOut:
            step.error = tls_messages::handshakeFailed(h.reason);
            step.noCommonProtocol = h.noCommonProtocol;
            break;
        }
        return step;
    };
}
