#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

#include "tls_test_certs.h"

// A TLS server for tests on 127.0.0.1 or ::1, plain C++ over OpenSSL (no Qt),
// with the certificates of TlsTestCerts::shared(). The kernel picks the port;
// the server listens from construction until destruction. It mirrors
// LoopbackServer: every accepted connection does the TLS handshake, then runs a
// Script on a thread of its own; while a step waits, the connection keeps
// reading and records the decrypted bytes (unless neverRead()). After the last
// step it goes on reading until the client closes or the server is destroyed.
//
// Connections are numbered 0, 1, 2 ... in the order they are accepted; setScript
// before the client connects. Getters and waiters are thread-safe; waiters
// return false when the timeout passes and never throw.
//
//     TlsTestServer server(TlsTestServer::Script().waitForHeaderEnd().send(response).closeWithoutNotify());
//     ... tlsHandshake to "localhost" / server.port() ...
//
// Byte counts (received, sent, waitDelivered) are of the plain bytes inside the
// session; in a plain() connection, of the raw bytes.
// The destructor stops everything at once, closes every socket and joins.
class TlsTestServer {
public:
    using Millis = std::chrono::milliseconds;
    static constexpr Millis kDefaultTimeout{10000};

    // Whether the server asks the client for a certificate. Ask and Require
    // take only one signed by the test CA; Require ends a handshake without one.
    enum class ClientCertificates { None, Ask, Require };

    struct Options {
        TlsTestCerts::Kind certificate = TlsTestCerts::Kind::Valid;
        ClientCertificates clientCertificates = ClientCertificates::None;
        bool sessionTickets = true;                // false: nothing follows a TLS 1.3 handshake until the script sends
        bool ipv6 = false;                         // listen on ::1 instead of 127.0.0.1
        std::vector<std::string> alpn{"http/1.1"}; // protocols the server agrees to; empty: it ignores ALPN
        int minVersion = 0;                        // e.g. TLS1_2_VERSION; 0: the library's own limit
        int maxVersion = 0;
        std::size_t chainBytes = 0; // the certificate chain is padded with copies of the CA to at least this size
    };

    class Script {
    public:
        // Sends these bytes in one SSL_write (records of at most 16 KiB).
        Script& send(std::string bytes);
        // One record per piece of chunkSize bytes, pausing between pieces (none when zero).
        Script& sendChunks(std::string bytes, std::size_t chunkSize, Millis pause = Millis(0));
        // One record per piece, each after one release() of this connection.
        Script& sendChunksOnRelease(std::string bytes, std::size_t chunkSize);
        Script& waitRelease();
        Script& waitForBytes(std::size_t total);
        Script& waitForHeaderEnd();
        Script& pause(Millis duration);
        // close_notify, then FIN: the client's receive gives 0. Reading goes on.
        Script& close();
        // FIN without close_notify, as many servers end a response.
        Script& closeWithoutNotify();
        // Abortive close (SO_LINGER 0): the client sees a reset. Later steps are skipped.
        Script& reset();
        // Bytes straight onto the socket, outside the session (garbage after the handshake).
        Script& sendRaw(std::string bytes);
        // The connection is not read (after the handshake) until a startReading() step.
        Script& neverRead();
        Script& startReading();
        // No TLS on this connection: no handshake, send() writes raw bytes and
        // received() records raw bytes (a plain HTTP server, a silent one).
        Script& plain();
        // Only with plain(): waits for the client's first record, answers with
        // the first half of what a real server would send, then goes on with the
        // next step (none: silence, the handshake never ends).
        Script& halfHandshake();

    private:
        friend class TlsTestServer;
        enum class Kind {
            Send,
            SendRaw,
            WaitRelease,
            WaitBytes,
            WaitHeaderEnd,
            Pause,
            Close,
            CloseNoNotify,
            Reset,
            Half,
            StartReading
        };
        struct Step {
            Kind kind;
            std::string bytes;
            std::size_t count = 0;
            Millis duration{0};
        };
        std::vector<Step> steps_;
        bool neverRead_ = false;
        bool plain_ = false;
    };

    TlsTestServer(); // default script: empty (handshake, record, never answer)
    explicit TlsTestServer(Script defaultScript);
    explicit TlsTestServer(Options options);
    TlsTestServer(Script defaultScript, Options options);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    // True when this machine can listen on ::1.
    static bool ipv6Available();

    std::uint16_t port() const { return port_; }
    // "127.0.0.1" or "::1".
    std::string address() const { return options_.ipv6 ? "::1" : "127.0.0.1"; }

    void setDefaultScript(Script script);
    void setScript(std::size_t connection, Script script);
    void release(std::size_t connection, int count = 1);

    std::size_t connectionCount() const;
    bool waitConnections(std::size_t count, Millis timeout = kDefaultTimeout) const;

    // The handshake of the connection has finished well.
    bool waitHandshake(std::size_t connection, Millis timeout = kDefaultTimeout) const;
    // Why the server's side of the handshake failed; empty while none failed.
    std::string handshakeError(std::size_t connection) const;
    // The SNI the client sent (empty optional: none), known after the handshake.
    std::optional<std::string> serverName(std::size_t connection) const;
    // The ALPN protocols the client offered, in its order.
    std::vector<std::string> offeredAlpn(std::size_t connection) const;
    // The subject of the certificate the client sent ("CN=...,O=..."), known
    // after the handshake; empty when it sent none.
    std::string clientSubject(std::size_t connection) const;

    std::string received(std::size_t connection) const;
    bool waitReceived(std::size_t connection, std::size_t count, Millis timeout = kDefaultTimeout) const;
    std::size_t sent(std::size_t connection) const;
    bool waitSent(std::size_t connection, std::size_t count, Millis timeout = kDefaultTimeout) const;
    // At least count bytes sent and every byte on the wire acknowledged by the
    // client's kernel: one receive of the client can take all of it.
    bool waitDelivered(std::size_t connection, std::size_t count, Millis timeout = kDefaultTimeout) const;
    bool peerClosed(std::size_t connection) const;
    bool waitPeerClosed(std::size_t connection, Millis timeout = kDefaultTimeout) const;
    bool scriptDone(std::size_t connection) const;
    bool waitScriptDone(std::size_t connection, Millis timeout = kDefaultTimeout) const;

private:
    struct Connection;
    struct CtxFree {
        void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
    };

    void acceptLoop();
    void run(Connection& c);
    bool handshake(Connection& c);
    bool pump(Connection& c, const std::function<bool()>& condition, std::chrono::steady_clock::time_point deadline,
              bool wantWrite);
    void readAvailable(Connection& c);
    bool sendPlain(Connection& c, const std::string& bytes);
    bool sendRecord(Connection& c, const std::string& bytes);
    bool closeNotify(Connection& c);
    bool halfHandshake(Connection& c);
    bool waitFor(Millis timeout, const std::function<bool()>& condition) const;
    const Connection* find(std::size_t connection) const; // under mutex_
    static int selectAlpn(SSL* ssl, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
                          unsigned int inLength, void* arg);

    Options options_;
    std::unique_ptr<SSL_CTX, CtxFree> ctx_;
    std::string alpnWire_;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    Script defaultScript_;
    std::map<std::size_t, Script> scripts_;
    std::map<std::size_t, int> pendingReleases_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::thread acceptThread_;
};
