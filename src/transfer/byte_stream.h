#pragma once

#include <cstddef>

// One connected byte stream over the program's own socket: plain TCP, or TLS on
// top of it. The connection owns the socket; a stream only uses it.
//
// Both calls block the calling worker thread only, never the window's: they wait
// with waitSocket() on the socket and on wakeFd (the read end of an eventfd or pipe),
// and return kWoken at once when wakeFd becomes readable, so Stop and closing
// the window end every wait. A stream is used by one thread at a time.
class ByteStream {
public:
    static constexpr long kWoken = -2;
    static constexpr long kNothingYet = -3;

    virtual ~ByteStream() = default;

    // Waits until bytes have arrived, then takes what is there, up to max bytes
    // (at least 1). Returns the count, 0 when the peer has closed the
    // connection, -1 on failure, kWoken when woken before anything was taken.
    virtual long receive(char* buffer, std::size_t max, int wakeFd) = 0;

    // Takes what has arrived without waiting, as receive() does, or returns
    // kNothingYet when nothing has. Never blocks, so any thread may call it
    // while no other uses the stream.
    virtual long receiveArrived(char* buffer, std::size_t max) = 0;

    // Sends all count bytes, waiting while the socket takes none; `sent` counts
    // what has gone out so far (read it after the call returns). Returns 0 when
    // every byte went out, -1 on failure, kWoken when woken before the end.
    // A closed peer never raises SIGPIPE.
    virtual long sendAll(const char* data, std::size_t count, std::size_t& sent, int wakeFd) = 0;

    // The socket the stream runs on.
    virtual int fd() const = 0;
};
