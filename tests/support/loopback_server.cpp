/*
 * Runs a scripted TCP server on one accept thread plus one thread per connection, all sharing
 * state guarded by mutex_. A script is a list of steps that run() performs in order; each step
 * that has to wait goes through pump(), which keeps reading the socket meanwhile and can be
 * interrupted through the connection's wake pipe. Bytes, counters and flags are updated under the
 * mutex and announced through changed_, where the test's wait functions sleep. Shutdown sets
 * stopping_ first, then wakes and joins the threads, and closes their descriptors last. A separate
 * listener fills its own accept queue so that further connects hang.
 */
#include "loopback_server.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace {

// The pipe is non-blocking, so this cannot stall even when release() calls it with the mutex held.
void wake(int fd)
{
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1); // a full pipe is awake already
}

// Reads until the non-blocking pipe is empty. A byte left behind would make the next poll() return
// at once, over and over. Several wakes may collapse into one, which is harmless because the state
// they announce is kept elsewhere.
void drain(int fd)
{
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

void makePipe(int& readEnd, int& writeEnd)
{
    int fds[2];
    // On failure the two outputs are left as they were.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::runtime_error("loopback server: pipe failed");
    readEnd = fds[0];
    writeEnd = fds[1];
}

} // namespace

// ---- Script ------------------------------------------------------------------

LoopbackServer::Script& LoopbackServer::Script::send(std::string bytes)
{
    steps_.push_back({Kind::Send, std::move(bytes)});
    return *this;
}

LoopbackServer::Script& LoopbackServer::Script::sendRepeated(std::string bytes, std::size_t times)
{
    // Zero must add no step at all: run() treats a Send step with count 0, as send() leaves it, as
    // one transmission.
    if (times > 0)
        steps_.push_back({Kind::Send, std::move(bytes), times});
    return *this;
}

LoopbackServer::Script& LoopbackServer::Script::sendChunks(std::string bytes, std::size_t chunkSize, Millis pause)
{
    // A chunk size of 0 would never advance the loop, so it becomes 1.
    chunkSize = std::max<std::size_t>(chunkSize, 1);
    for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
        // Pauses go only between pieces: 10 bytes in chunks of 4 give 4, pause, 4, pause, 2.
        if (at != 0 && pause.count() > 0)
            this->pause(pause);
        send(bytes.substr(at, chunkSize));
    }
    return *this;
}

LoopbackServer::Script& LoopbackServer::Script::sendChunksOnRelease(std::string bytes, std::size_t chunkSize)
{
    chunkSize = std::max<std::size_t>(chunkSize, 1);
    for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
        // The wait comes before each piece, the first included: 2500 bytes in chunks of 1000 need
        // three releases, for 1000, 1000 and 500 bytes.
        waitRelease();
        send(bytes.substr(at, chunkSize));
    }
    return *this;
}

LoopbackServer::Script& LoopbackServer::Script::waitRelease()
{
    steps_.push_back({Kind::WaitRelease, {}});
    return *this;
}

LoopbackServer::Script& LoopbackServer::Script::waitForBytes(std::size_t total)
{
    // The step's count is a byte threshold here, while in a Send step it is the number of
    // repetitions.
    steps_.push_back({Kind::WaitBytes, {}, total});
    return *this;
}

LoopbackServer::Script& LoopbackServer::Script::waitForHeaderEnd()
{
    steps_.push_back({Kind::WaitHeaderEnd, {}});
    return *this;
}

LoopbackServer::Script& LoopbackServer::Script::pause(Millis duration)
{
    steps_.push_back({Kind::Pause, {}, 0, duration});
    return *this;
}

LoopbackServer::Script& LoopbackServer::Script::close()
{
    steps_.push_back({Kind::Close, {}});
    return *this;
}

LoopbackServer::Script& LoopbackServer::Script::reset()
{
    steps_.push_back({Kind::Reset, {}});
    return *this;
}

LoopbackServer::Script& LoopbackServer::Script::neverRead()
{
    neverRead_ = true;
    return *this;
}

// ---- Server --------------------------------------------------------------------

struct LoopbackServer::Connection {
    std::size_t index = 0;
    // The connection's own copy, taken at accept; changing scripts afterwards does not affect it.
    Script script;
    int wakeRead = -1; // release() and the destructor wake the connection's thread through this pipe
    int wakeWrite = -1;
    int fd = -1; // written under the mutex; -1 once closed
    // Under the mutex:
    std::string received;
    std::size_t sent = 0;
    // Releases given but not yet used up by a WaitRelease step.
    int releases = 0;
    bool peerClosed = false;
    bool done = false;
    std::thread thread;
};

namespace {

// A listening socket on the loopback address of the family, on a port the
// kernel picks; -1 when it cannot be made.
int listenOnLoopback(LoopbackServer::Family family, int backlog, std::uint16_t& port)
{
    const bool v6 = family == LoopbackServer::Family::IPv6;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Zeroed, so the port is 0 and bind() lets the kernel choose one.
    sockaddr_storage storage{};
    socklen_t len = 0;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    auto* addr = reinterpret_cast<sockaddr*>(&storage);
    // getsockname() has to follow bind(), since it overwrites the address with the port actually
    // chosen.
    if (::bind(fd, addr, len) != 0 || ::listen(fd, backlog) != 0 || ::getsockname(fd, addr, &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return fd;
}

} // namespace

bool hasIPv6Loopback()
{
    std::uint16_t port = 0;
    const int fd = listenOnLoopback(LoopbackServer::Family::IPv6, 1, port);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

FullListener::FullListener()
{
    // A backlog of 0 keeps the accept queue as short as possible, so few fillers are needed.
    listenFd_ = listenOnLoopback(LoopbackServer::Family::IPv4, 0, port_);
    if (listenFd_ < 0)
        throw std::runtime_error("full listener: cannot listen on 127.0.0.1");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port_);
    // Connect until one does not complete: the queue is full from then on.
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        // Stored before connecting, so that the cleanup below also covers a socket whose connect
        // fails.
        fillers_.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            continue;
        if (errno != EINPROGRESS)
            break;
        pollfd p{fd, POLLOUT, 0};
        // A result of 0 means 500 ms went by without the connect finishing. Any other result moves
        // on to another filler.
        if (::poll(&p, 1, 500) == 0)
            return; // this one hangs: the queue is full
    }
    // The destructor does not run when a constructor throws, so the sockets are closed here.
    for (int fd : fillers_)
        ::close(fd);
    ::close(listenFd_);
    throw std::runtime_error("full listener: the accept queue does not fill");
}

FullListener::~FullListener()
{
    for (int fd : fillers_)
        ::close(fd);
    ::close(listenFd_);
}

LoopbackServer::LoopbackServer() : LoopbackServer(Script()) {}

LoopbackServer::LoopbackServer(Script defaultScript, Family family) : defaultScript_(std::move(defaultScript))
{
    listenFd_ = listenOnLoopback(family, 16, port_);
    if (listenFd_ < 0)
        throw std::runtime_error(family == Family::IPv6 ? "loopback server: cannot listen on ::1"
                                                        : "loopback server: cannot listen on 127.0.0.1");
    makePipe(wakeRead_, wakeWrite_);
    // Started last, because acceptLoop() uses the listening socket and the wake pipe straight
    // away.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    {
        // Set before the wake bytes are written, so a thread that wakes up finds stopping_ already
        // true.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    wake(wakeWrite_);
    acceptThread_.join();
    // No connection is added once the accept loop has ended.
    for (auto& c : connections_)
        wake(c->wakeWrite);
    // All threads were woken in the loop before, so they wind down in parallel. Descriptors are
    // closed only after the join, as the thread may still be polling them.
    for (auto& c : connections_) {
        c->thread.join();
        if (c->fd >= 0)
            ::close(c->fd);
        ::close(c->wakeRead);
        ::close(c->wakeWrite);
    }
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void LoopbackServer::setDefaultScript(Script script)
{
    std::lock_guard lock(mutex_);
    defaultScript_ = std::move(script);
}

void LoopbackServer::setScript(std::size_t connection, Script script)
{
    std::lock_guard lock(mutex_);
    scripts_[connection] = std::move(script);
}

void LoopbackServer::release(std::size_t connection, int count)
{
    // Holding the mutex across the test and the update keeps acceptLoop() from adding the
    // connection in between, which would strand the release in pendingReleases_. Two calls of
    // release(2) made early leave a 2 there, and connection 2 then starts with releases at 2.
    std::lock_guard lock(mutex_);
    if (connection < connections_.size()) {
        connections_[connection]->releases += count;
        wake(connections_[connection]->wakeWrite);
    } else {
        pendingReleases_[connection] += count;
    }
}

void LoopbackServer::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue; // EINTR
        std::lock_guard lock(mutex_);
        // The wake pipe is never drained here: only the destructor writes to it, after setting
        // stopping_, so a wake-up ends the loop.
        if (stopping_)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        // The listening socket is non-blocking, so if the client has vanished since poll() this
        // fails instead of blocking with the mutex held.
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
        // The Connection lives on the heap, so this reference stays valid when the vector grows
        // and moves its pointers.
        Connection& ref = *c;
        connections_.push_back(std::move(c));
        ref.thread = std::thread([this, &ref] { run(ref); });
        changed_.notify_all();
    }
}

// Reads until the socket has nothing more to give. The mutex is taken only to store a result, not
// around recv().
void LoopbackServer::readAvailable(Connection& c)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        // Nothing is lost by returning on EINTR: pump() polls again and finds the data still
        // there.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        std::lock_guard lock(mutex_);
        // End of stream and a real error are treated alike. Setting peerClosed also makes pump()
        // stop polling for input, which would otherwise be reported as ready without end.
        if (n <= 0) {
            c.peerClosed = true;
            changed_.notify_all();
            return;
        }
        c.received.append(buf, static_cast<std::size_t>(n));
        changed_.notify_all();
    }
}

// Returns false only when the server is stopping. True means that the condition holds, the
// deadline has passed or, with wantWrite, the socket is ready for another send. The condition runs
// with the mutex held, so it may read the connection's fields but must not lock again.
bool LoopbackServer::pump(Connection& c, const std::function<bool()>& condition, Clock::time_point deadline,
                          bool wantWrite)
{
    for (;;) {
        bool reading = false;
        {
            // A release that arrives after this check is not missed: its byte is already in the
            // pipe, so the poll() below returns at once.
            std::lock_guard lock(mutex_);
            if (stopping_)
                return false;
            if (condition())
                return true;
            reading = !c.script.neverRead_ && !c.peerClosed && c.fd >= 0;
        }
        int timeout = -1;
        if (deadline != Clock::time_point::max()) {
            // Rounded up, so that 0.4 ms left gives a 1 ms wait instead of 0, which would end the
            // pause early.
            const auto left = std::chrono::ceil<Millis>(deadline - Clock::now()).count();
            if (left <= 0)
                return true;
            // The cap keeps the value within int. Longer waits take several rounds: 150 s becomes
            // 60, 60 and 30.
            timeout = static_cast<int>(std::min<long long>(left, 60000));
        }
        pollfd fds[2] = {{c.wakeRead, POLLIN, 0}, {c.fd, 0, 0}};
        if (reading)
            fds[1].events |= POLLIN;
        if (wantWrite)
            fds[1].events |= POLLOUT;
        // poll() reports POLLHUP and POLLERR even when no events are requested, so an unused
        // socket is left out entirely; otherwise a closed peer would make this loop spin.
        const nfds_t count = (reading || wantWrite) ? 2 : 1;
        if (::poll(fds, count, timeout) < 0)
            continue; // EINTR
        if (fds[0].revents & POLLIN)
            drain(c.wakeRead);
        if (reading && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            readAvailable(c);
        // Hang-up and error count as writable, so that the caller's next send() runs and meets the
        // error itself.
        if (wantWrite && (fds[1].revents & (POLLOUT | POLLHUP | POLLERR)))
            return true;
    }
}

bool LoopbackServer::sendBytes(Connection& c, const std::string& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE that would end the test process. The call may take only part of the bytes; the
        // loop goes on from there.
        const ssize_t n = ::send(c.fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            std::lock_guard lock(mutex_);
            c.sent += static_cast<std::size_t>(n);
            changed_.notify_all();
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false; // the client is gone
        // Waits for room while still reading. If it did not read, a client that is itself blocked
        // sending could leave both sides stuck.
        if (!pump(
                c, [] { return false; }, Clock::time_point::max(), true))
            return false;
    }
    return true;
}

void LoopbackServer::run(Connection& c)
{
    using K = Script::Kind;
    const auto forever = Clock::time_point::max();
    bool alive = true;
    for (const auto& step : c.script.steps_) {
        if (!alive)
            break;
        switch (step.kind) {
        case K::Send:
            // A plain send() has count 0 and runs once; sendRepeated(bytes, 3) runs three times
            // unless a send fails.
            for (std::size_t n = std::max<std::size_t>(step.count, 1); alive && n > 0; --n)
                alive = sendBytes(c, step.bytes);
            break;
        case K::WaitRelease:
            alive = pump(
                c, [&c] { return c.releases > 0; }, forever, false);
            // Uses up one release, so release(0, 3) lets three waiting steps pass.
            if (alive) {
                std::lock_guard lock(mutex_);
                --c.releases;
            }
            break;
        case K::WaitBytes:
            alive = pump(
                c, [&c, &step] { return c.received.size() >= step.count; }, forever, false);
            break;
        case K::WaitHeaderEnd:
            // Searches everything received since the start, so a second waitForHeaderEnd() in the
            // same script passes at once.
            alive = pump(
                c, [&c] { return c.received.find("\r\n\r\n") != std::string::npos; }, forever, false);
            break;
        case K::Pause:
            // The condition is never true, so only the deadline or a stop ends the wait.
            alive = pump(
                c, [] { return false; }, Clock::now() + step.duration, false);
            break;
        // The script stays alive after this, but a later Send step fails and ends it.
        case K::Close:
            ::shutdown(c.fd, SHUT_WR);
            break;
        case K::Reset: {
            // Lingering with a time of zero makes close() drop unsent data and send a reset
            // instead of a FIN.
            const linger abortive{1, 0};
            ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            int fd = -1;
            {
                std::lock_guard lock(mutex_);
                // fd becomes -1 under the mutex before the close, so waitDelivered(), which uses
                // it under the same mutex, cannot query a closed or reused descriptor.
                std::swap(fd, c.fd);
            }
            ::close(fd);
            alive = false;
            break;
        }
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Reached also when a send failed, the script was reset or the server is stopping, so done
        // does not prove that each step ran.
        c.done = true;
    }
    changed_.notify_all();
    // Keep reading and recording until the server stops.
    pump(
        c, [] { return false; }, forever, false);
}

// The condition is evaluated with the mutex held, so it must use find() and the fields directly;
// calling a getter such as received() would lock the mutex twice. A condition that already holds
// returns without waiting.
bool LoopbackServer::waitFor(Millis timeout, const std::function<bool()>& condition) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, condition);
}

// Gives null for a connection not accepted yet. Connections are not removed while the server
// lives, so the pointer stays valid, but its fields still need the mutex.
const LoopbackServer::Connection* LoopbackServer::find(std::size_t connection) const
{
    return connection < connections_.size() ? connections_[connection].get() : nullptr;
}

std::size_t LoopbackServer::connectionCount() const
{
    std::lock_guard lock(mutex_);
    return connections_.size();
}

bool LoopbackServer::waitConnections(std::size_t count, Millis timeout) const
{
    return waitFor(timeout, [&] { return connections_.size() >= count; });
}

std::string LoopbackServer::received(std::size_t connection) const
{
    std::lock_guard lock(mutex_);
    const Connection* c = find(connection);
    // Copied while the lock is held, since the connection's thread may be appending.
    return c ? c->received : std::string();
}

bool LoopbackServer::waitReceived(std::size_t connection, std::size_t count, Millis timeout) const
{
    return waitFor(timeout, [&] {
        // Looked up anew at each check, so the wait may begin before the client has connected.
        const Connection* c = find(connection);
        return c && c->received.size() >= count;
    });
}

std::size_t LoopbackServer::sent(std::size_t connection) const
{
    std::lock_guard lock(mutex_);
    const Connection* c = find(connection);
    return c ? c->sent : 0;
}

bool LoopbackServer::waitSent(std::size_t connection, std::size_t count, Millis timeout) const
{
    return waitFor(timeout, [&] {
        const Connection* c = find(connection);
        return c && c->sent >= count;
    });
}

bool LoopbackServer::waitDelivered(std::size_t connection, std::size_t count, Millis timeout) const
{
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        const Connection* c = find(connection);
        // After a reset fd is -1, so delivery can no longer be confirmed and the wait runs into
        // its timeout.
        if (c && c->sent >= count && c->fd >= 0) {
            int unacknowledged = -1;
            // SIOCOUTQ gives the bytes in the send queue not yet acknowledged. With 1000 sent and
            // 400 still queued the loop goes on; at 0 the data has arrived.
            if (::ioctl(c->fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0)
                return true;
        }
        // Tested after the check above, so even a zero timeout looks once.
        if (Clock::now() >= deadline)
            return false;
        // Gives up the mutex for up to 1 ms, which lets the connection's thread go on sending and
        // recording.
        changed_.wait_for(lock, Millis(1));
    }
}

bool LoopbackServer::peerClosed(std::size_t connection) const
{
    std::lock_guard lock(mutex_);
    const Connection* c = find(connection);
    return c && c->peerClosed;
}

bool LoopbackServer::waitPeerClosed(std::size_t connection, Millis timeout) const
{
    return waitFor(timeout, [&] {
        const Connection* c = find(connection);
        return c && c->peerClosed;
    });
}

bool LoopbackServer::scriptDone(std::size_t connection) const
{
    std::lock_guard lock(mutex_);
    const Connection* c = find(connection);
    return c && c->done;
}

bool LoopbackServer::waitScriptDone(std::size_t connection, Millis timeout) const
{
    return waitFor(timeout, [&] {
        const Connection* c = find(connection);
        return c && c->done;
    });
}
