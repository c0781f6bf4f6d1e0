#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP server on 127.0.0.1 (or ::1) for tests, plain C++ (no Qt). The kernel
// picks the port; the server listens from construction until destruction.
//
// Every accepted connection runs a Script: a list of steps performed in order
// on a thread of its own. While a step waits (for request bytes, a release, a
// pause, or room to send) the connection keeps reading, so every byte the client
// sends is recorded as it arrives (unless the script says neverRead()). After
// the last step the connection stays open, reading and recording, until the
// client closes it or the server is destroyed. An empty script therefore
// accepts, records and never answers.
//
// Connections are numbered 0, 1, 2 ... in the order they are accepted.
// Connection i runs the script given by setScript(i, ...) if there is one, else
// the default script (constructor argument or setDefaultScript). Set scripts
// before the client connects.
//
// Every getter and waiter is thread-safe and may be called from the test's
// thread while connections run. Waiters return false when the timeout passes
// without the condition; they never throw.
//
// Example: one chunk per release, so that each receive of the client takes
// exactly one chunk:
//
//     LoopbackServer server(LoopbackServer::Script().waitForHeaderEnd().sendChunksOnRelease(body, 1000));
//     ... client connects and sends its request ...
//     server.release(0);                           // let chunk 1 go
//     QVERIFY(server.waitDelivered(0, 1000));      // its 1000 bytes sit in the client's receive queue
//     ... client receives once: exactly 1000 bytes ...
//
// The destructor stops everything at once (connections that wait, send or
// never read included), closes every socket and joins all threads.
class LoopbackServer {
public:
    using Millis = std::chrono::milliseconds;
    static constexpr Millis kDefaultTimeout{10000};

    // The steps of one connection, built by chaining:
    //     Script().waitForHeaderEnd().send("HTTP/1.1 200 OK\r\n\r\n").close()
    class Script {
    public:
        // Sends these bytes (all of them, waiting for room as needed).
        Script& send(std::string bytes);
        // Sends the bytes `times` times in a row: a long stream without holding it.
        Script& sendRepeated(std::string bytes, std::size_t times);
        // Sends the bytes in pieces of chunkSize bytes (the last may be
        // shorter), pausing `pause` between two pieces (none when zero).
        // Each piece is one send call of its own.
        Script& sendChunks(std::string bytes, std::size_t chunkSize, Millis pause = Millis(0));
        // Sends the bytes in pieces of chunkSize bytes; before each piece it
        // waits for one release() of this connection.
        Script& sendChunksOnRelease(std::string bytes, std::size_t chunkSize);
        // Waits until the test calls release() for this connection. Each
        // release() lets exactly one waiting step pass; releases given before
        // the step is reached (even before the connection is accepted) are kept.
        Script& waitRelease();
        // Waits until at least `total` bytes have arrived on this connection
        // (counted from its start).
        Script& waitForBytes(std::size_t total);
        // Waits until the received bytes contain an empty line (CR LF CR LF),
        // the end of a request header.
        Script& waitForHeaderEnd();
        // Waits this long, reading meanwhile.
        Script& pause(Millis duration);
        // Graceful close: sends FIN (shutdown of the sending side); the client's
        // next receive gives 0. The server goes on reading and recording, so
        // request bytes that arrive later never turn the close into a reset.
        // Nothing can be sent afterwards.
        Script& close();
        // Abortive close: SO_LINGER 0, then close, so the client sees a reset
        // (its receive fails, its next send fails). The connection ends here;
        // later steps are skipped and nothing more is recorded.
        Script& reset();
        // The connection is never read: its bytes pile up in the kernel and
        // received() stays empty. Applies to the whole script, wherever it
        // stands in the chain. waitForBytes / waitForHeaderEnd then never pass.
        Script& neverRead();

    private:
        friend class LoopbackServer;
        enum class Kind { Send, WaitRelease, WaitBytes, WaitHeaderEnd, Pause, Close, Reset };
        struct Step {
            Kind kind;
            std::string bytes;
            std::size_t count = 0;
            Millis duration{0};
        };
        std::vector<Step> steps_;
        bool neverRead_ = false;
    };

    // The loopback address it listens on.
    enum class Family { IPv4, IPv6 };

    LoopbackServer(); // default script: empty (record, never answer)
    explicit LoopbackServer(Script defaultScript, Family family = Family::IPv4);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // The port the server listens on (127.0.0.1 or ::1).
    std::uint16_t port() const { return port_; }

    void setDefaultScript(Script script);
    void setScript(std::size_t connection, Script script);

    // Lets `count` waitRelease steps (or chunks of sendChunksOnRelease) of this
    // connection pass. May be called before the connection exists.
    void release(std::size_t connection, int count = 1);

    // Number of connections accepted so far.
    std::size_t connectionCount() const;
    bool waitConnections(std::size_t count, Millis timeout = kDefaultTimeout) const;

    // Every byte received on the connection so far, in order (empty for an
    // unknown connection).
    std::string received(std::size_t connection) const;
    // Waits until at least `count` bytes have been received on the connection.
    bool waitReceived(std::size_t connection, std::size_t count, Millis timeout = kDefaultTimeout) const;

    // Bytes the connection's send calls have handed to the kernel so far.
    std::size_t sent(std::size_t connection) const;
    bool waitSent(std::size_t connection, std::size_t count, Millis timeout = kDefaultTimeout) const;
    // Waits until at least `count` bytes have been sent on the connection AND
    // everything sent so far has been acknowledged by the client's kernel, i.e.
    // sits in the client's receive queue, so that one receive of the client
    // takes all of it that it has not read yet (up to the size it asks for).
    // Use the total from the connection's start: after the k-th release of
    // sendChunksOnRelease(bytes, n) that is min(k * n, bytes.size()).
    // A client whose receive window is too small for what was sent makes this
    // time out: the kernel reopens the window of an idle client in steps, so
    // right after the client has read a large chunk, a following chunk of more
    // than 64 KiB may not fit until the client reads again. Chunks of at most
    // 65536 bytes always fit; a first chunk of up to 99999 bytes fits too. Checks the send queue every millisecond (the
    // kernel gives no event for acknowledgements).
    bool waitDelivered(std::size_t connection, std::size_t count, Millis timeout = kDefaultTimeout) const;

    // The client has closed its end (the server read end of stream or an error).
    // Never true for a neverRead() connection.
    bool peerClosed(std::size_t connection) const;
    bool waitPeerClosed(std::size_t connection, Millis timeout = kDefaultTimeout) const;

    // The connection's script has run its last step (or the connection broke).
    bool scriptDone(std::size_t connection) const;
    bool waitScriptDone(std::size_t connection, Millis timeout = kDefaultTimeout) const;

private:
    struct Connection;

    void acceptLoop();
    void run(Connection& c);
    bool pump(Connection& c, const std::function<bool()>& condition, std::chrono::steady_clock::time_point deadline,
              bool wantWrite);
    void readAvailable(Connection& c);
    bool sendBytes(Connection& c, const std::string& bytes);
    bool waitFor(Millis timeout, const std::function<bool()>& condition) const;
    const Connection* find(std::size_t connection) const; // under mutex_

    int listenFd_ = -1;
    int wakeRead_ = -1; // the accept loop's wake-up pipe
    int wakeWrite_ = -1;
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    Script defaultScript_;
    std::map<std::size_t, Script> scripts_;
    std::map<std::size_t, int> pendingReleases_; // releases for connections not yet accepted
    std::vector<std::unique_ptr<Connection>> connections_;
    std::thread acceptThread_;
};

// True when this machine can listen on ::1 (some containers have no IPv6).
bool hasIPv6Loopback();

// A listener on 127.0.0.1 whose accept queue is full: it never accepts, and
// the fillers have taken every place of its queue, so a further connect hangs
// (the kernel drops its SYN) until the listener is gone.
class FullListener {
public:
    FullListener(); // throws std::runtime_error when the queue cannot be filled
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    std::uint16_t port() const { return port_; }

private:
    int listenFd_ = -1;
    std::vector<int> fillers_;
    std::uint16_t port_ = 0;
};
