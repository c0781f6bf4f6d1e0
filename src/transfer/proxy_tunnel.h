#pragma once

#include <optional>
#include <string>

// What the connect worker knows of the user at a proxy. The user is asked for
// the password once per run, so a user may be set while the password is not
// known yet.
struct ProxyCredentials {
    std::string user;                    // empty: no user
    std::optional<std::string> password; // none: not asked yet
};

// The end of a proxy handshake over a connected socket. With Open, the socket
// reaches the server through the proxy, and every byte the server sent after
// the proxy's reply is still unread in the socket.
struct TunnelResult {
    enum class Status {
        Open,
        PasswordWanted, // the proxy wants the password of the user, not known yet: ask, then connect again
        Refused,        // the proxy answered no: message says why
        Failed,         // the handshake broke or cannot be made: message says why
        Woken,          // the wake-up descriptor became readable: abandoned at once
        TimedOut,       // the deadline passed before the proxy answered
    };
    Status status = Status::Failed;
    std::string message;     // for the user, a complete sentence ending in "." (empty for Open and Woken)
    double milliseconds = 0; // the handshake's time on the worker
};
