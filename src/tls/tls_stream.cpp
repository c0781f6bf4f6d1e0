#include "tls/tls_stream.h"

#include <algorithm>
#include <climits>

#include <openssl/err.h>

#include "tls/tls_error.h"
#include "tls/tls_socket_bio.h"
#include "transfer/socket_wait.h"

namespace {

// One record's worth of plain bytes: a write of this size is one record, so a
// wake-up leaves at most one record half-sent.
constexpr std::size_t kRecordBytes = 16384;

// An end of stream without close_notify, as OpenSSL reports it when it does
// not take it as a close itself: the socket read the end, and no socket error
// came (a reset is a failure).
bool unexpectedEof(SSL* ssl, int sslError, unsigned long queued)
{
    BIO* bio = SSL_get_rbio(ssl);
    if (bio == nullptr || BIO_eof(bio) != 1 || tlsSocketBioErrno(bio) != 0)
        return false;
    if (sslError == SSL_ERROR_SYSCALL && queued == 0)
        return true;
    return sslError == SSL_ERROR_SSL && ERR_GET_LIB(queued) == ERR_LIB_SSL &&
           ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

} // namespace

TlsStream::TlsStream(SslPtr ssl, int fd, TlsPeerInfo peer) : ssl_(std::move(ssl)), fd_(fd), peer_(std::move(peer))
{
    // A server that closes without close_notify has ended the response, as a
    // plain close does; HTTP's own lengths tell whether anything is missing.
    SSL_set_options(ssl_.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    // A woken send finishes its record later from a copy of its bytes.
    SSL_set_mode(ssl_.get(), SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

TlsStream::~TlsStream()
{
    if (!broken_ && unfinished_.empty()) {
        tlsClearErrors();
        SSL_shutdown(ssl_.get()); // one try: the socket is about to close either way
    }
    tlsClearErrors();
}

long TlsStream::receive(char* buffer, std::size_t max, int wakeFd)
{
    return read(buffer, max, wakeFd, true);
}

long TlsStream::receiveArrived(char* buffer, std::size_t max)
{
    return read(buffer, max, -1, false);
}

long TlsStream::read(char* buffer, std::size_t max, int wakeFd, bool wait)
{
    if (max == 0)
        return -1;
    if (closed_)
        return 0;
    if (broken_)
        return -1;
    if (wait && wokenNow(wakeFd))
        return kWoken;
    max = std::min<std::size_t>(max, LONG_MAX);
    std::size_t taken = 0;
    for (;;) {
        tlsClearErrors();
        const int n =
            SSL_read(ssl_.get(), buffer + taken, static_cast<int>(std::min<std::size_t>(max - taken, INT_MAX)));
        if (n > 0) {
            taken += static_cast<std::size_t>(n);
            if (taken == max)
                return static_cast<long>(taken);
            continue; // more may wait in OpenSSL's buffer or on the socket
        }
        const int error = SSL_get_error(ssl_.get(), n);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (taken > 0)
                return static_cast<long>(taken); // nothing more is waiting
            if (!wait)
                return kNothingYet;
            const SocketWait w = waitSocket(fd_, error == SSL_ERROR_WANT_READ ? WaitFor::Read : WaitFor::Write, wakeFd);
            if (w.end == SocketWait::End::Woken)
                return kWoken;
            if (w.end != SocketWait::End::Ready) {
                broken_ = true;
                return -1;
            }
            continue;
        }
        const unsigned long queued = ERR_peek_error();
        tlsClearErrors();
        if (error == SSL_ERROR_ZERO_RETURN || unexpectedEof(ssl_.get(), error, queued))
            closed_ = true;
        else
            broken_ = true;
        // Bytes taken before the end are this call's; the end shows on the next.
        if (taken > 0)
            return static_cast<long>(taken);
        return closed_ ? 0 : -1;
    }
}

TlsStream::WriteResult TlsStream::writeRecord(const char* data, std::size_t count, int wakeFd)
{
    for (;;) {
        tlsClearErrors();
        const int n = SSL_write(ssl_.get(), data, static_cast<int>(count));
        if (n > 0)
            return WriteResult::Done; // count is at most one record: written whole
        const int error = SSL_get_error(ssl_.get(), n);
        if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) {
            tlsClearErrors();
            broken_ = true;
            return WriteResult::Failed;
        }
        const SocketWait w = waitSocket(fd_, error == SSL_ERROR_WANT_READ ? WaitFor::Read : WaitFor::Write, wakeFd);
        if (w.end == SocketWait::End::Woken)
            return WriteResult::Woken;
        if (w.end != SocketWait::End::Ready) {
            broken_ = true;
            return WriteResult::Failed;
        }
    }
}

long TlsStream::sendAll(const char* data, std::size_t count, std::size_t& sent, int wakeFd)
{
    sent = 0;
    if (broken_)
        return -1;
    if (!unfinished_.empty()) {
        switch (writeRecord(unfinished_.data(), unfinished_.size(), wakeFd)) {
        case WriteResult::Done:
            unfinished_.clear();
            break;
        case WriteResult::Woken:
            return kWoken;
        case WriteResult::Failed:
            return -1;
        }
    }
    while (sent < count) {
        const std::size_t piece = std::min(count - sent, kRecordBytes);
        switch (writeRecord(data + sent, piece, wakeFd)) {
        case WriteResult::Done:
            sent += piece;
            break;
        case WriteResult::Woken:
            unfinished_.assign(data + sent, piece);
            sent += piece;
            return kWoken;
        case WriteResult::Failed:
            return -1;
        }
    }
    return 0;
}
