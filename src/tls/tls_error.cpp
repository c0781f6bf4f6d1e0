/*
 * Turns a failed SSL call into one phrase, trying the sources from most to least specific:
 * OpenSSL's queue, the errno kept by the socket BIO, then the bare code.
 */
#include "tls/tls_error.h"

#include <system_error>

#include <openssl/err.h>

#include "tls/tls_socket_bio.h"

std::string tlsFailureReason(SSL* ssl, int sslError)
{
    std::string reason;
    const unsigned long first = ERR_get_error();
    if (first != 0 && ERR_GET_LIB(first) == ERR_LIB_SSL &&
        ERR_GET_REASON(first) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        reason = "the server closed the connection";
    } else if (first != 0) {
        const char* text = ERR_reason_error_string(first);
        // Some codes have no registered text, so the number stands in.
        reason = text != nullptr ? text : "error " + std::to_string(ERR_GET_REASON(first));
    }
    ERR_clear_error();
    if (!reason.empty())
        return reason;
    // A null ssl, as passed when setup fails, has no BIO to ask.
    if (ssl != nullptr && (sslError == SSL_ERROR_SYSCALL || sslError == SSL_ERROR_ZERO_RETURN)) {
        int error = tlsSocketBioErrno(SSL_get_rbio(ssl));
        if (error == 0)
            error = tlsSocketBioErrno(SSL_get_wbio(ssl));
        if (error != 0)
            return std::system_category().message(error);
        return "the server closed the connection";
    }
    return "error " + std::to_string(sslError);
}

void tlsClearErrors()
{
    ERR_clear_error();
}
