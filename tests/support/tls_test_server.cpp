/*
 * Runs a scripted TLS or plain TCP server on a loopback port inside the test process. The
 * constructor prepares the SSL context, binds a port and starts an accept thread, which gives each
 * accepted socket a Connection with a copy of a script and a thread of its own. That thread does
 * the handshake, plays the script's steps in order, then keeps reading until the server stops.
 * Connection threads sleep in poll(), and a byte in a pipe wakes them for a release or for the
 * end. One mutex guards the results tests look at, and changed_ tells waiting tests that something
 * moved.
 */
#include "tls_test_server.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tls/tls_socket_bio.h"

using Clock = std::chrono::steady_clock;

namespace {

// Makes the pipe's read end readable, so a poll() on it returns. The byte stays until drain()
// takes it, so a wake sent just before the poll() is not lost.
void wake(int fd)
{
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1); // a full pipe is awake already
}

// Empties the pipe, so several wakes count as one. Without it the next poll() would return at
// once, again and again. The read end must be non-blocking, or the last read() would hang.
void drain(int fd)
{
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

// Both ends are non-blocking: wake() may be called with the mutex held and must not stall, and
// drain() reads until nothing is left.
void makePipe(int& readEnd, int& writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::runtime_error("TLS test server: pipe failed");
    readEnd = fds[0];
    writeEnd = fds[1];
}

// Turns a failed setup step into an exception. The thread's OpenSSL error queue is emptied first,
// so a caught failure leaves nothing behind for a later call to misread.
void check(bool ok, const char* what)
{
    if (!ok) {
        ERR_clear_error();
        throw std::runtime_error(std::string("TLS test server: ") + what + " failed");
    }
}

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

// Keeps the order of the text, so for a server chain the first entry is the server's own
// certificate. The caller owns every pointer and must free it or hand it over.
std::vector<X509*> readCerts(const std::string& pem)
{
    std::unique_ptr<BIO, BioFree> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    std::vector<X509*> certs;
    while (X509* c = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr))
        certs.push_back(c);
    ERR_clear_error(); // the end of the text shows as an error
    return certs;
}

// A name in the form the client's hint uses: RFC 2253, UTF-8 kept.
std::string nameText(const X509_NAME* name)
{
    std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
    if (!out || X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return "(unprintable name)";
    char* data = nullptr;
    const long n = BIO_get_mem_data(out.get(), &data);
    // The text belongs to the BIO, so it is copied before out is destroyed.
    return std::string(data, static_cast<std::size_t>(std::max(n, 0L)));
}

// Takes the oldest entry of the thread's error queue, the one nearest the cause, and drops the
// rest. An empty queue or an error without a text gives the general wording.
std::string lastError()
{
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    const char* text = e != 0 ? ERR_reason_error_string(e) : nullptr;
    return text != nullptr ? text : "connection failed";
}

} // namespace

// ---- Script ------------------------------------------------------------------

TlsTestServer::Script& TlsTestServer::Script::send(std::string bytes)
{
    steps_.push_back({Kind::Send, std::move(bytes)});
    return *this;
}

TlsTestServer::Script& TlsTestServer::Script::sendChunks(std::string bytes, std::size_t chunkSize, Millis pause)
{
    // A size of 0 would never move the loop forward, so it counts as 1.
    chunkSize = std::max<std::size_t>(chunkSize, 1);
    for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
        // Pauses go between chunks: 10 bytes in chunks of 4 become send 4, pause, send 4, pause,
        // send 2. The parameter hides the method of the same name, hence this->.
        if (at != 0 && pause.count() > 0)
            this->pause(pause);
        send(bytes.substr(at, chunkSize));
    }
    return *this;
}

TlsTestServer::Script& TlsTestServer::Script::sendChunksOnRelease(std::string bytes, std::size_t chunkSize)
{
    chunkSize = std::max<std::size_t>(chunkSize, 1);
    for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
        // The first chunk waits too: 10 bytes in chunks of 4 need three releases.
        waitRelease();
        send(bytes.substr(at, chunkSize));
    }
    return *this;
}

TlsTestServer::Script& TlsTestServer::Script::waitRelease()
{
    steps_.push_back({Kind::WaitRelease, {}});
    return *this;
}

TlsTestServer::Script& TlsTestServer::Script::waitForBytes(std::size_t total)
{
    // The total counts from the start of the connection, not from this step: with 100 bytes
    // already in, a wait for 150 needs 50 more.
    steps_.push_back({Kind::WaitBytes, {}, total});
    return *this;
}

TlsTestServer::Script& TlsTestServer::Script::waitForHeaderEnd()
{
    // The search covers everything received so far, so once one blank line has arrived, a later
    // step of this kind passes at once.
    steps_.push_back({Kind::WaitHeaderEnd, {}});
    return *this;
}

TlsTestServer::Script& TlsTestServer::Script::pause(Millis duration)
{
    steps_.push_back({Kind::Pause, {}, 0, duration});
    return *this;
}

TlsTestServer::Script& TlsTestServer::Script::close()
{
    steps_.push_back({Kind::Close, {}});
    return *this;
}

TlsTestServer::Script& TlsTestServer::Script::closeWithoutNotify()
{
    steps_.push_back({Kind::CloseNoNotify, {}});
    return *this;
}

TlsTestServer::Script& TlsTestServer::Script::reset()
{
    steps_.push_back({Kind::Reset, {}});
    return *this;
}

TlsTestServer::Script& TlsTestServer::Script::sendRaw(std::string bytes)
{
    steps_.push_back({Kind::SendRaw, std::move(bytes)});
    return *this;
}

TlsTestServer::Script& TlsTestServer::Script::neverRead()
{
    // A setting of the whole script, not a step: it holds from the first step wherever it stands
    // in the chain, until a startReading() step lifts it. The TLS handshake still reads what it
    // needs.
    neverRead_ = true;
    return *this;
}

TlsTestServer::Script& TlsTestServer::Script::startReading()
{
    steps_.push_back({Kind::StartReading, {}});
    return *this;
}

TlsTestServer::Script& TlsTestServer::Script::plain()
{
    // Also a setting of the whole script: run() skips the handshake, and sends and reads use the
    // bare socket.
    plain_ = true;
    return *this;
}

TlsTestServer::Script& TlsTestServer::Script::halfHandshake()
{
    // Goes with plain(): the step works on the client's raw first record, which a handshake done
    // by run() would have used up.
    steps_.push_back({Kind::Half, {}});
    return *this;
}

// ---- Server --------------------------------------------------------------------

struct TlsTestServer::Connection {
    // Place in the order of accepting, from 0; tests name a connection by this number.
    std::size_t index = 0;
    // A copy made at accept time, so later calls to setScript() or setDefaultScript() do not
    // change it.
    Script script;
    int wakeRead = -1;
    int wakeWrite = -1;
    int fd = -1;        // written under the mutex; -1 once closed
    SSL* ssl = nullptr; // the connection's thread only; freed after the join
    // Under the mutex:
    std::string received;
    // Application bytes taken by SSL_write(), or by send() in a plain script. Raw bytes pushed
    // into a TLS connection are not counted.
    std::size_t sent = 0;
    // Releases granted and not yet used; each WaitRelease step takes one.
    int releases = 0;
    // Set when reading ends for whatever reason, an error included; from then on pump() stops
    // polling for input.
    bool peerClosed = false;
    // Set when the steps have ended, early or not, while the thread itself lives on.
    bool done = false;
    bool handshakeDone = false;
    std::string handshakeError;
    // Has no value when the client named no server.
    std::optional<std::string> serverName;
    std::vector<std::string> offeredAlpn;
    std::string clientSubject;
    std::thread thread;
};

bool TlsTestServer::ipv6Available()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    // Making an IPv6 socket can work on a machine without the ::1 address, so the bind is the real
    // test. Port 0 lets the kernel choose, so no port in use can spoil the answer.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

TlsTestServer::TlsTestServer() : TlsTestServer(Script(), Options()) {}

TlsTestServer::TlsTestServer(Script defaultScript) : TlsTestServer(std::move(defaultScript), Options()) {}

TlsTestServer::TlsTestServer(Options options) : TlsTestServer(Script(), std::move(options)) {}

TlsTestServer::TlsTestServer(Script defaultScript, Options options)
    : options_(std::move(options)), defaultScript_(std::move(defaultScript))
{
    const TlsTestCerts& certs = TlsTestCerts::shared();
    ctx_.reset(SSL_CTX_new(TLS_server_method()));
    check(ctx_ != nullptr, "SSL_CTX_new");
    SSL_CTX* ctx = ctx_.get();
    if (options_.minVersion != 0 && options_.minVersion < TLS1_2_VERSION)
        SSL_CTX_set_security_level(ctx, 0); // old protocols need the old ciphers
    if (options_.maxVersion != 0 && options_.maxVersion < TLS1_2_VERSION)
        SSL_CTX_set_security_level(ctx, 0);
    // Zero leaves the library's own limit in place, here and for the maximum.
    if (options_.minVersion != 0)
        check(SSL_CTX_set_min_proto_version(ctx, options_.minVersion) == 1, "minimum version");
    if (options_.maxVersion != 0)
        check(SSL_CTX_set_max_proto_version(ctx, options_.maxVersion) == 1, "maximum version");
    // A client that closes TCP without close_notify then shows as an ordinary end of stream
    // instead of an error.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // SSL_write() may then return after one record, so sendRecord() can report progress in sent
    // while the rest of a large buffer still waits for the client.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE);

    std::vector<X509*> chain = readCerts(certs.certPem(options_.certificate));
    check(!chain.empty(), "reading the certificate");
    // With a null output i2d_X509() only returns the DER length; a negative result counts as 0.
    std::size_t chainBytes = static_cast<std::size_t>(std::max(i2d_X509(chain[0], nullptr), 0));
    const bool certUsed = SSL_CTX_use_certificate(ctx, chain[0]) == 1;
    // The context holds its own reference by now. Ours goes before the check, so a throw does not
    // leak it.
    X509_free(chain[0]);
    check(certUsed, "using the certificate");
    for (std::size_t i = 1; i < chain.size(); ++i) {
        chainBytes += static_cast<std::size_t>(std::max(i2d_X509(chain[i], nullptr), 0));
        check(SSL_CTX_add_extra_chain_cert(ctx, chain[i]) == 1, "adding to the chain"); // takes the reference
    }
    if (chainBytes < options_.chainBytes) {
        std::vector<X509*> ca = readCerts(certs.caPem());
        check(ca.size() == 1, "reading the CA");
        const auto one = static_cast<std::size_t>(std::max(i2d_X509(ca[0], nullptr), 1));
        // Repeats the CA until the DER sizes add up to the wanted total. With 900 bytes so far, a
        // CA of 400 and a target of 2000, the sum goes 1300, 1700, 2100: three copies. The size
        // counts as at least 1, so the loop ends.
        for (; chainBytes < options_.chainBytes; chainBytes += one) {
            // The context takes over one reference per added entry, so each copy needs a new one.
            // The reference from readCerts() is freed after the loop.
            check(X509_up_ref(ca[0]) == 1, "X509_up_ref");
            check(SSL_CTX_add_extra_chain_cert(ctx, ca[0]) == 1, "padding the chain");
        }
        X509_free(ca[0]);
    }
    const std::string keyText = certs.keyPem(options_.certificate);
    std::unique_ptr<BIO, BioFree> keyIn(BIO_new_mem_buf(keyText.data(), static_cast<int>(keyText.size())));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr);
    check(key != nullptr, "reading the key");
    const bool keyUsed = SSL_CTX_use_PrivateKey(ctx, key) == 1;
    EVP_PKEY_free(key);
    check(keyUsed, "using the key");

    if (options_.clientCertificates != ClientCertificates::None) {
        check(SSL_CTX_load_verify_file(ctx, certs.caFile().c_str()) == 1, "trusting the test CA for clients");
        // OpenSSL fills a certificate's cached extensions at its first check,
        // and two connections checking at once race over the CA's: filled now,
        // before any connection's thread starts.
        STACK_OF(X509_OBJECT)* trusted = X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx));
        for (int i = 0; i < sk_X509_OBJECT_num(trusted); ++i) {
            // A store can also hold revocation lists, for which this gives null. The flags are
            // asked for just to fill the cache.
            if (X509* ca = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(trusted, i)))
                X509_get_extension_flags(ca);
        }
        STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(certs.caFile().c_str());
        check(names != nullptr, "the CA names for the certificate request");
        SSL_CTX_set_client_CA_list(ctx, names); // takes them
        const bool require = options_.clientCertificates == ClientCertificates::Require;
        // Without the second flag a client that sends no certificate still gets through; one whose
        // certificate does not verify fails in both modes.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | (require ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0), nullptr);
    }
    if (!options_.sessionTickets)
        check(SSL_CTX_set_num_tickets(ctx, 0) == 1, "no session tickets");

    // ALPN's wire form puts a length byte before each name: "h2" and "http/1.1" become 2, "h2", 8,
    // "http/1.1", 12 bytes in all. A name must therefore have 1 to 255 bytes.
    for (const std::string& p : options_.alpn)
        alpnWire_ += static_cast<char>(p.size()) + p;
    // Set even when the server has no protocols, because the callback also records what the client
    // offered.
    SSL_CTX_set_alpn_select_cb(ctx, &TlsTestServer::selectAlpn, this);

    const int family = options_.ipv6 ? AF_INET6 : AF_INET;
    // Non-blocking, because a client can vanish between poll() and accept4(); a blocking accept
    // would then hold up the accept thread with the mutex locked.
    listenFd_ = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    check(listenFd_ >= 0, "socket");
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (options_.ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    // The port was left at 0, so the kernel picks a free one and getsockname() reads it back. On
    // failure the socket is closed by hand, since no destructor runs for an object whose
    // constructor throws.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("TLS test server: cannot listen on " + address());
    }
    port_ = ntohs(options_.ipv6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    makePipe(wakeRead_, wakeWrite_);
    // Started last: the thread uses the listening socket, the pipe and, through its connections,
    // the finished context.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

TlsTestServer::~TlsTestServer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    wake(wakeWrite_);
    // Once this thread is gone nothing adds to connections_, so the loops below can walk it
    // without the mutex.
    acceptThread_.join();
    for (auto& c : connections_)
        wake(c->wakeWrite);
    for (auto& c : connections_) {
        // The thread uses its SSL object and descriptors until it ends, so the join comes before
        // they are freed. ssl is null for a plain script, which SSL_free() accepts, and fd is -1
        // after a reset.
        c->thread.join();
        SSL_free(c->ssl);
        if (c->fd >= 0)
            ::close(c->fd);
        ::close(c->wakeRead);
        ::close(c->wakeWrite);
    }
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

// OpenSSL calls this from within SSL_do_handshake(). It locks the mutex, so handshake() and
// halfHandshake() must not hold it during that call, and they must set the app data before it.
int TlsTestServer::selectAlpn(SSL* ssl, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
                              unsigned int inLength, void* arg)
{
    auto* self = static_cast<TlsTestServer*>(arg);
    auto* c = static_cast<Connection*>(SSL_get_app_data(ssl));
    std::vector<std::string> offered;
    for (unsigned int at = 0; at < inLength;) {
        const unsigned int n = in[at];
        // A length that runs past the end stops the walk. For 2, "h2", 8, "http/1.1", at goes 0,
        // 3, 12, and 12 is the end.
        if (at + 1 + n > inLength)
            break;
        offered.emplace_back(reinterpret_cast<const char*>(in) + at + 1, n);
        at += 1 + n;
    }
    if (c != nullptr) {
        std::lock_guard lock(self->mutex_);
        c->offeredAlpn = offered;
    }
    // NOACK carries on without ALPN instead of failing the handshake; the same answer is given
    // below when the two lists share no name.
    if (self->alpnWire_.empty())
        return SSL_TLSEXT_ERR_NOACK;
    unsigned char* chosen = nullptr;
    const auto* server = reinterpret_cast<const unsigned char*>(self->alpnWire_.data());
    // The server's list comes first, so its order decides: "h2, http/1.1" here against "http/1.1,
    // h2" from the client gives h2.
    if (SSL_select_next_proto(&chosen, outLength, server, static_cast<unsigned int>(self->alpnWire_.size()), in,
                              inLength) != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

void TlsTestServer::setDefaultScript(Script script)
{
    std::lock_guard lock(mutex_);
    defaultScript_ = std::move(script);
}

void TlsTestServer::setScript(std::size_t connection, Script script)
{
    std::lock_guard lock(mutex_);
    // Has an effect if set before the connection with this number is accepted, since acceptLoop()
    // copies the script then.
    scripts_[connection] = std::move(script);
}

void TlsTestServer::release(std::size_t connection, int count)
{
    std::lock_guard lock(mutex_);
    // An accepted connection sleeps in poll(), not on changed_, so it needs a byte in its pipe.
    // For one still to come the count is stored, and acceptLoop() hands it over. Both sides hold
    // the mutex, so no release falls in between.
    if (connection < connections_.size()) {
        connections_[connection]->releases += count;
        wake(connections_[connection]->wakeWrite);
    } else {
        pendingReleases_[connection] += count;
    }
}

void TlsTestServer::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue; // EINTR
        // Held until the connection is in the list, so that its number, script and stored releases
        // belong together.
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        // The accepted socket is non-blocking as well: the handshake and the send loops need a
        // "try again" answer so that they can wait in poll(), where a wake reaches them.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        auto c = std::make_unique<Connection>();
        c->index = connections_.size();
        c->fd = fd;
        makePipe(c->wakeRead, c->wakeWrite);
        const auto own = scripts_.find(c->index);
        c->script = own != scripts_.end() ? own->second : defaultScript_;
        const auto pending = pendingReleases_.find(c->index);
        if (pending != pendingReleases_.end()) {
            c->releases = pending->second;
            pendingReleases_.erase(pending);
        }
        Connection& ref = *c;
        // The list holds pointers, so when it grows the Connection itself stays put and the
        // reference given to the thread remains good.
        connections_.push_back(std::move(c));
        ref.thread = std::thread([this, &ref] { run(ref); });
        changed_.notify_all();
    }
}

void TlsTestServer::readAvailable(Connection& c)
{
    char buf[65536];
    // Reads until nothing is left: OpenSSL may hold decrypted bytes that poll() on the socket
    // cannot show, and they would lie unnoticed after a single read.
    for (;;) {
        long n;
        bool ended = false;
        if (c.script.plain_) {
            n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            // Zero is the client's orderly end, a negative value a broken connection; both end the
            // reading.
            ended = n <= 0;
        } else {
            // SSL_get_error() also looks at the thread's error queue, so an old entry could make a
            // plain "try again" look like a failure.
            ERR_clear_error();
            n = SSL_read(c.ssl, buf, sizeof buf);
            if (n <= 0) {
                const int error = SSL_get_error(c.ssl, static_cast<int>(n));
                ERR_clear_error();
                if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                    return;
                ended = true;
            }
        }
        std::lock_guard lock(mutex_);
        if (ended) {
            c.peerClosed = true;
            changed_.notify_all();
            return;
        }
        c.received.append(buf, static_cast<std::size_t>(n));
        changed_.notify_all();
    }
}

// Waits until the condition holds, the deadline passes or, with wantWrite, the socket may take
// bytes, and reads incoming data meanwhile. False means that the server is stopping; a passed
// deadline gives true, so a finished pause lets the script go on. The condition runs with the
// mutex held and must not lock it.
bool TlsTestServer::pump(Connection& c, const std::function<bool()>& condition, Clock::time_point deadline,
                         bool wantWrite)
{
    for (;;) {
        bool reading = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return false;
            if (condition())
                return true;
            // After the client's end the socket stays readable for good, and polling it for input
            // would spin.
            reading = !c.script.neverRead_ && !c.peerClosed && c.fd >= 0;
        }
        int timeout = -1;
        if (deadline != Clock::time_point::max()) {
            // Rounded up, so 0.4 ms left waits 1 ms instead of ending the pause early.
            const auto left = std::chrono::ceil<Millis>(deadline - Clock::now()).count();
            if (left <= 0)
                return true;
            // Keeps the value within an int. A longer wait takes several rounds: 90 seconds poll
            // for 60, then for 30.
            timeout = static_cast<int>(std::min<long long>(left, 60000));
        }
        pollfd fds[2] = {{c.wakeRead, POLLIN, 0}, {c.fd, 0, 0}};
        if (reading)
            fds[1].events |= POLLIN;
        if (wantWrite)
            fds[1].events |= POLLOUT;
        // poll() reports hang-ups and errors even when no events are asked for, so a socket nobody
        // waits on is left out altogether.
        const nfds_t count = (reading || wantWrite) ? 2 : 1;
        if (::poll(fds, count, timeout) < 0)
            continue; // EINTR
        if (fds[0].revents & POLLIN)
            drain(c.wakeRead);
        // A hang-up or an error leads to a read too, since it is the read that finds the end and
        // sets peerClosed.
        if (reading && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            readAvailable(c);
        // Also true on an error: the caller's next write then meets the failure itself.
        if (wantWrite && (fds[1].revents & (POLLOUT | POLLHUP | POLLERR)))
            return true;
    }
}

bool TlsTestServer::handshake(Connection& c)
{
    c.ssl = SSL_new(ctx_.get());
    BIO* bio = c.ssl != nullptr ? newTlsSocketBio(c.fd) : nullptr;
    if (bio == nullptr) {
        std::lock_guard lock(mutex_);
        c.handshakeError = "cannot make a session";
        return false;
    }
    SSL_set_app_data(c.ssl, &c);
    // The session takes over the BIO, with one reference serving both directions.
    SSL_set_bio(c.ssl, bio, bio);
    SSL_set_accept_state(c.ssl);
    for (;;) {
        ERR_clear_error();
        const int done = SSL_do_handshake(c.ssl);
        if (done == 1)
            break;
        const int error = SSL_get_error(c.ssl, done);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            std::lock_guard lock(mutex_);
            c.handshakeError = lastError();
            changed_.notify_all();
            return false;
        }
        // Waits for the direction OpenSSL asked for, along with the pipe.
        pollfd fds[2] = {{c.wakeRead, POLLIN, 0},
                         {c.fd, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        // A release may cause this wake as well. Its count is already stored in releases, so
        // draining loses nothing, and only stopping_ ends the handshake.
        if (fds[0].revents & POLLIN) {
            drain(c.wakeRead);
            std::lock_guard lock(mutex_);
            if (stopping_)
                return false;
        }
    }
    // The results are set under one lock with handshakeDone, so a test that has seen
    // waitHandshake() succeed finds the name and the subject in place.
    std::lock_guard lock(mutex_);
    c.handshakeDone = true;
    if (const char* name = SSL_get_servername(c.ssl, TLSEXT_NAMETYPE_host_name))
        c.serverName = name;
    if (const X509* client = SSL_get0_peer_certificate(c.ssl))
        c.clientSubject = nameText(X509_get_subject_name(client));
    changed_.notify_all();
    return true;
}

bool TlsTestServer::sendPlain(Connection& c, const std::string& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the test process.
        const ssize_t n = ::send(c.fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            if (c.script.plain_) {
                std::lock_guard lock(mutex_);
                c.sent += static_cast<std::size_t>(n);
                changed_.notify_all();
            }
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        // The condition never holds and there is no deadline, so the wait ends when the socket can
        // be written or the server stops. pump() goes on reading unless the script forbids it, so
        // two sides that both send do not block each other.
        if (!pump(
                c, [] { return false; }, Clock::time_point::max(), true))
            return false;
    }
    return true;
}

bool TlsTestServer::sendRecord(Connection& c, const std::string& bytes)
{
    if (c.script.plain_)
        return sendPlain(c, bytes);
    std::size_t at = 0;
    while (at < bytes.size()) {
        ERR_clear_error();
        const int n =
            SSL_write(c.ssl, bytes.data() + at, static_cast<int>(std::min<std::size_t>(bytes.size() - at, 1 << 30)));
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            std::lock_guard lock(mutex_);
            c.sent += static_cast<std::size_t>(n);
            changed_.notify_all();
            continue;
        }
        const int error = SSL_get_error(c.ssl, n);
        ERR_clear_error();
        if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ)
            return false;
        // OpenSSL wants an unfinished write repeated with the same data; at has not moved, so the
        // next round does just that.
        if (!pump(
                c, [] { return false; }, Clock::time_point::max(), true))
            return false;
    }
    return true;
}

bool TlsTestServer::closeNotify(Connection& c)
{
    if (!c.script.plain_) {
        for (;;) {
            ERR_clear_error();
            const int r = SSL_shutdown(c.ssl);
            // Zero means that our close_notify is out and the client's has not come yet. That is
            // enough here: the sending side is shut next, while reading goes on.
            if (r >= 0)
                break;
            const int error = SSL_get_error(c.ssl, r);
            ERR_clear_error();
            if (error != SSL_ERROR_WANT_WRITE)
                break; // the client is gone: the FIN below is all that is left
            if (!pump(
                    c, [] { return false; }, Clock::time_point::max(), true))
                return false;
        }
    }
    ::shutdown(c.fd, SHUT_WR);
    return true;
}

bool TlsTestServer::halfHandshake(Connection& c)
{
    // The client's first record: a 5-byte header whose last two bytes give the length.
    std::size_t recordLength = 0;
    const bool got = pump(
        c,
        [&] {
            if (c.received.size() < 5)
                return false;
            // With length bytes 2 and 0 this gives 5 + 512 + 0 = 517. The casts keep bytes above
            // 127 from turning negative.
            recordLength =
                5 + (static_cast<unsigned char>(c.received[3]) << 8) + static_cast<unsigned char>(c.received[4]);
            return c.received.size() >= recordLength;
        },
        Clock::time_point::max(), false);
    if (!got)
        return false;
    std::string hello;
    {
        std::lock_guard lock(mutex_);
        hello = c.received.substr(0, recordLength);
    }
    // A second session works on memory alone: it is fed the client's record, and its answer is
    // collected from the other buffer, so nothing reaches the socket before the cut.
    SSL* s = SSL_new(ctx_.get());
    if (s == nullptr)
        return false;
    SSL_set_app_data(s, &c);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    BIO_write(in, hello.data(), static_cast<int>(hello.size()));
    SSL_set_bio(s, in, out);
    SSL_set_accept_state(s);
    SSL_do_handshake(s); // stops for the client's next flight
    ERR_clear_error();
    char* data = nullptr;
    const long n = BIO_get_mem_data(out, &data);
    // Copied before SSL_free(), which also frees both BIOs.
    const std::string flight(data, static_cast<std::size_t>(std::max(n, 0L)));
    SSL_free(s);
    // An answer of 3001 bytes is cut to 1500, and the client is left waiting for the rest.
    return sendPlain(c, flight.substr(0, flight.size() / 2));
}

void TlsTestServer::run(Connection& c)
{
    using K = Script::Kind;
    const auto forever = Clock::time_point::max();
    // Once alive is false, through a failed send, a reset or the server's stop, the remaining
    // steps are skipped.
    bool alive = c.script.plain_ || handshake(c);
    if (!alive) {
        // A failed handshake ends the connection's script; the socket stays
        // open, unread, until the server goes.
        std::lock_guard lock(mutex_);
        c.done = true;
        // Keeps the last pump() from calling SSL_read() on a session that failed or was never
        // made.
        c.script.neverRead_ = true;
    }
    for (const auto& step : c.script.steps_) {
        if (!alive)
            break;
        switch (step.kind) {
        case K::Send:
            alive = sendRecord(c, step.bytes);
            break;
        case K::SendRaw:
            alive = sendPlain(c, step.bytes);
            break;
        case K::WaitRelease:
            alive = pump(
                c, [&c] { return c.releases > 0; }, forever, false);
            if (alive) {
                std::lock_guard lock(mutex_);
                // The wait only looked at the count. Taking one under a second lock is fine,
                // because no other thread lowers it.
                --c.releases;
            }
            break;
        case K::WaitBytes:
            alive = pump(
                c, [&c, &step] { return c.received.size() >= step.count; }, forever, false);
            break;
        case K::WaitHeaderEnd:
            alive = pump(
                c, [&c] { return c.received.find("\r\n\r\n") != std::string::npos; }, forever, false);
            break;
        case K::Pause:
            // Nothing but the deadline or the server's stop ends this wait; data that arrives
            // meanwhile is still read.
            alive = pump(
                c, [] { return false; }, Clock::now() + step.duration, false);
            break;
        case K::Close:
            alive = closeNotify(c);
            break;
        case K::CloseNoNotify:
            ::shutdown(c.fd, SHUT_WR);
            // The client sees TCP end without a close_notify. The server's reading side stays
            // open, and later steps still run.
            break;
        case K::Reset: {
            // Lingering for zero seconds makes close() drop unsent data and send a TCP reset.
            const linger abortive{1, 0};
            ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            int fd = -1;
            {
                std::lock_guard lock(mutex_);
                // Taken out under the mutex before the close, so waitDelivered() cannot ask about
                // a number the kernel may already have given to something else.
                std::swap(fd, c.fd);
            }
            ::close(fd);
            alive = false;
            break;
        }
        case K::Half:
            alive = halfHandshake(c);
            break;
        case K::StartReading: {
            std::lock_guard lock(mutex_);
            // The next pump() polls for input again and picks up what has been waiting in the
            // kernel.
            c.script.neverRead_ = false;
            break;
        }
        }
    }
    {
        std::lock_guard lock(mutex_);
        c.done = true;
    }
    changed_.notify_all();
    // Stays after the last step to collect what the client still sends and to notice its close,
    // until the destructor wakes it with stopping_ set.
    pump(
        c, [] { return false; }, forever, false);
}

// The condition runs with the mutex held, so it must use find() and not the public getters, which
// would lock again. At the timeout the result is whatever the condition says then.
bool TlsTestServer::waitFor(Millis timeout, const std::function<bool()>& condition) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, condition);
}

// The caller must hold the mutex. Null means not accepted yet, so the waits can be started before
// the client connects.
const TlsTestServer::Connection* TlsTestServer::find(std::size_t connection) const
{
    return connection < connections_.size() ? connections_[connection].get() : nullptr;
}

std::size_t TlsTestServer::connectionCount() const
{
    std::lock_guard lock(mutex_);
    return connections_.size();
}

bool TlsTestServer::waitConnections(std::size_t count, Millis timeout) const
{
    return waitFor(timeout, [&] { return connections_.size() >= count; });
}

bool TlsTestServer::waitHandshake(std::size_t connection, Millis timeout) const
{
    return waitFor(timeout, [&] {
        const Connection* c = find(connection);
        return c && c->handshakeDone;
    });
}

// Empty while nothing has failed, and also for a connection that does not exist yet.
std::string TlsTestServer::handshakeError(std::size_t connection) const
{
    std::lock_guard lock(mutex_);
    const Connection* c = find(connection);
    return c ? c->handshakeError : std::string();
}

std::optional<std::string> TlsTestServer::serverName(std::size_t connection) const
{
    std::lock_guard lock(mutex_);
    const Connection* c = find(connection);
    return c ? c->serverName : std::nullopt;
}

std::vector<std::string> TlsTestServer::offeredAlpn(std::size_t connection) const
{
    std::lock_guard lock(mutex_);
    const Connection* c = find(connection);
    return c ? c->offeredAlpn : std::vector<std::string>();
}

std::string TlsTestServer::clientSubject(std::size_t connection) const
{
    std::lock_guard lock(mutex_);
    const Connection* c = find(connection);
    return c ? c->clientSubject : std::string();
}

// A copy, since the connection's thread may add more at any moment. Decrypted bytes for TLS, raw
// ones for a plain script.
std::string TlsTestServer::received(std::size_t connection) const
{
    std::lock_guard lock(mutex_);
    const Connection* c = find(connection);
    return c ? c->received : std::string();
}

bool TlsTestServer::waitReceived(std::size_t connection, std::size_t count, Millis timeout) const
{
    return waitFor(timeout, [&] {
        const Connection* c = find(connection);
        return c && c->received.size() >= count;
    });
}

std::size_t TlsTestServer::sent(std::size_t connection) const
{
    std::lock_guard lock(mutex_);
    const Connection* c = find(connection);
    return c ? c->sent : 0;
}

// Reaching the count means that this side has handed the bytes on; waitDelivered() tells whether
// the client's machine has them.
bool TlsTestServer::waitSent(std::size_t connection, std::size_t count, Millis timeout) const
{
    return waitFor(timeout, [&] {
        const Connection* c = find(connection);
        return c && c->sent >= count;
    });
}

bool TlsTestServer::waitDelivered(std::size_t connection, std::size_t count, Millis timeout) const
{
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        const Connection* c = find(connection);
        if (c && c->sent >= count && c->fd >= 0) {
            int unacknowledged = -1;
            // SIOCOUTQ gives the bytes in the send queue that are not yet acknowledged. Zero means
            // the client's kernel has them, even if the client has not read them. After a reset
            // there is no socket to ask, so the call runs into its timeout.
            if (::ioctl(c->fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0)
                return true;
        }
        if (Clock::now() >= deadline)
            return false;
        // An acknowledgement does not notify changed_, so the queue is looked at again about every
        // millisecond. The wait frees the mutex meanwhile, which lets the connection go on.
        changed_.wait_for(lock, Millis(1));
    }
}

bool TlsTestServer::peerClosed(std::size_t connection) const
{
    std::lock_guard lock(mutex_);
    const Connection* c = find(connection);
    return c && c->peerClosed;
}

bool TlsTestServer::waitPeerClosed(std::size_t connection, Millis timeout) const
{
    return waitFor(timeout, [&] {
        const Connection* c = find(connection);
        return c && c->peerClosed;
    });
}

// Also true after a failed handshake or a step that ended the script early, so it does not prove
// that every step ran.
bool TlsTestServer::scriptDone(std::size_t connection) const
{
    std::lock_guard lock(mutex_);
    const Connection* c = find(connection);
    return c && c->done;
}

bool TlsTestServer::waitScriptDone(std::size_t connection, Millis timeout) const
{
    return waitFor(timeout, [&] {
        const Connection* c = find(connection);
        return c && c->done;
    });
}
