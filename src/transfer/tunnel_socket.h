#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "transfer/proxy_tunnel.h"
#include "transfer/stopwatch.h"

// The byte steps of a proxy handshake on a connected non-blocking socket that
// it does not own. Each step waits through waitSocket() with the wake-up
// descriptor and the handshake's one deadline, and looks at the wake-up before
// it touches the socket, so a Stop ends the handshake between any two steps.
class TunnelSocket {
public:
    enum class Io {
        Done,
        Closed,   // the proxy closed the connection first
        Woken,    // the wake-up descriptor is readable
        TimedOut, // the deadline passed
        Failed,   // the socket or the wait failed: error() holds the errno
    };

    TunnelSocket(int fd, int wakeFd, SteadyClock::time_point deadline);

    // Sends all bytes.
    Io sendAll(std::string_view bytes);
    // Waits until bytes have arrived, then copies up to max of them into `out`
    // (replaced) without taking them from the socket.
    Io peek(std::string& out, std::size_t max);
    // Takes exactly count bytes from the socket, appended to `out`: never one
    // more, so what follows stays for the next reader.
    Io take(std::size_t count, std::string& out);

    int error() const { return error_; }

    // The handshake's end for a step that is not Done, timed from start.
    TunnelResult end(Io io, SteadyClock::time_point start) const;

private:
    Io wait(bool forWrite);

    int fd_;
    int wakeFd_;
    SteadyClock::time_point deadline_;
    int error_ = 0;
};

// A handshake's end with this status and message, timed from start.
TunnelResult tunnelResult(TunnelResult::Status status, std::string message, SteadyClock::time_point start);
