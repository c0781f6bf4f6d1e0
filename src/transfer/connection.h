#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "transfer/byte_stream.h"
#include "transfer/socket_address.h"
#include "transfer/unique_fd.h"

// The outcome of the optional step that wraps a freshly connected socket in
// another stream (for instance an encrypted session). Runs on the connect
// worker; it must end at once when wakeFd becomes readable.
struct StreamStep {
    std::unique_ptr<ByteStream> stream; // null: the step failed or was woken
    bool woken = false;
    std::string error; // why it failed, for the user
    // With a stream: when not empty, the user must agree to go on (asked on
    // the window's thread before the connection is taken).
    std::string question;
    std::string hint;         // what the step tells about the session, for the user
    std::optional<double> ms; // the step's own time on the worker
    std::string alpn;         // the protocol agreed in the handshake (ALPN); empty when none
    // The handshake failed because the server has none of the protocols
    // offered in ALPN (its "no application protocol" alert).
    bool noCommonProtocol = false;
};
using StreamWrap = std::function<StreamStep(int fd, int wakeFd)>;

// The outcome of a step that talks over the bare socket before any stream
// wraps it: a proxy's handshake, after which the socket leads to the server.
// Runs on the connect worker; it must end at once when wakeFd becomes readable.
struct TunnelOutcome {
    enum class Status { Open, Refused, Failed, PasswordWanted, Woken };
    Status status = Status::Failed;
    std::string error; // Refused, Failed, PasswordWanted: why, for the user
    double ms = 0;     // the handshake's time on the worker
};
using TunnelStep = std::function<TunnelOutcome(int fd, int wakeFd)>;

// What one Connect asks for. Copied to the worker, so everything in it must be
// safe to use there.
struct ConnectRequest {
    std::string server;                          // the server box's exact text, or the proxy's host
    std::int32_t port = 0;                       // its low 16 bits are used
    Resolver resolve;                            // empty: the system's look-up
    TunnelStep tunnel;                           // empty: the socket leads to the server itself
    StreamWrap wrap;                             // empty: the plain stream over the socket
    std::chrono::milliseconds perAddress{10000}; // time limit of each address
};

struct ConnectResult {
    enum class Status {
        Connected,  // socket and stream set
        NotFound,   // the look-up gave nothing
        Failed,     // no address connected: socket holds a fresh unconnected one (or none); error says why
        StepFailed, // connected, but the tunnel or wrap step failed: error says why; nothing is kept
        Abandoned,  // woken: nothing is kept
    };
    Status status = Status::Failed;
    UniqueFd socket;
    std::unique_ptr<ByteStream> stream;
    std::string address; // the connected address, e.g. "[::1]:8080"
    std::string error;
    std::string question;           // Connected: the step's question for the user, if any
    std::string stepHint;           // the step's hint about the session
    std::optional<double> stepMs;   // the step's time
    std::optional<double> tunnelMs; // the tunnel's handshake time
    bool passwordWanted = false;    // StepFailed: the tunnel wants a password the request did not have
    bool proxyRefused = false;      // StepFailed: the proxy said no (the credentials, the rules, the destination)
    double lookUpMs = 0;            // the look-up's time
    double connectMs = 0;           // from the first connect attempt until connected (or given up)
};

// Look-up and connect, on a worker thread: every address in the order the
// look-up gives, each with its own time limit; wakeFd (readable) abandons the
// attempt at once, except inside the look-up, which cannot be interrupted.
// A server text "unix:/path" connects to that Unix socket, without a look-up.
ConnectResult connectServer(const ConnectRequest& request, int wakeFd);

// The program's one connection: the socket, the stream over it and the
// address connected to. The window's thread owns it; the workers use its
// stream while the window guarantees that nothing replaces it meanwhile.
class Connection {
public:
    Connection() = default;
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Takes over the socket (and stream) of a connect result; what was held
    // before is closed. A result without a socket leaves nothing held.
    void adopt(ConnectResult& result);
    // Takes over a stream that runs without a socket of ours (a scripted peer).
    void adoptStream(std::unique_ptr<ByteStream> stream);
    void close();

    int fd() const { return socket_.get(); }             // -1 when none
    ByteStream* stream() const { return stream_.get(); } // null when none
    bool connected() const { return connected_; }
    const std::string& address() const { return address_; } // empty unless connected

private:
    std::unique_ptr<ByteStream> stream_; // uses socket_: goes first
    UniqueFd socket_;
    std::string address_;
    bool connected_ = false;
};
