#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <openssl/ssl.h>

#include "tls/tls_peer_info.h"
#include "transfer/byte_stream.h"

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

// A TLS session over the connection's socket, after a finished handshake
// (tlsHandshake makes it). The socket is neither owned nor closed: the
// connection closes it after destroying the stream. The destructor sends a
// close_notify when the socket takes it at once, and never waits.
//
// receive() takes what has arrived, up to max bytes, across as many records as
// are waiting, as a plain receive takes what the socket holds. A close with or
// without close_notify gives 0, then 0 again on every later call; a broken
// session gives -1, then -1 again.
//
// sendAll() puts the bytes into records of at most 16 KiB. A record handed to
// the socket in part when a wake-up came counts as sent: its bytes are
// committed to the stream (the peer gets them or nothing of the session after
// them), so the next sendAll finishes that record before its own bytes, and
// the peer receives exactly the bytes that the calls reported, in order.
class TlsStream final : public ByteStream {
public:
    TlsStream(SslPtr ssl, int fd, TlsPeerInfo peer);
    ~TlsStream() override;
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    long receive(char* buffer, std::size_t max, int wakeFd) override;
    long receiveArrived(char* buffer, std::size_t max) override;
    long sendAll(const char* data, std::size_t count, std::size_t& sent, int wakeFd) override;
    int fd() const override { return fd_; }

    // The session's figures and the server's certificate, as the handshake left them.
    const TlsPeerInfo& peer() const { return peer_; }

private:
    enum class WriteResult { Done, Woken, Failed };
    // receive() and receiveArrived(): wait says whether to wait for the first byte.
    long read(char* buffer, std::size_t max, int wakeFd, bool wait);
    // One SSL_write of the whole piece (at most one record), waiting as OpenSSL asks.
    WriteResult writeRecord(const char* data, std::size_t count, int wakeFd);

    SslPtr ssl_;
    int fd_;
    TlsPeerInfo peer_;
    bool closed_ = false;    // the server has ended the session
    bool broken_ = false;    // the session failed; nothing more goes in or out
    std::string unfinished_; // the bytes of a record a woken send left half-written
};
