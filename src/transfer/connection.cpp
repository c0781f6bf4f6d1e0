/*
 * Turns a connect request into one result: it finds the addresses, tries them in order until one
 * connects, then runs the optional tunnel and wrap steps on that socket. A local handle owns the
 * socket during the attempt, so an early return closes it, and only a finished connection hands it
 * to the result. When no address connects, the result carries a fresh unconnected socket under a
 * plain stream instead. Connection then takes over socket and stream together and releases them in
 * the order their dependency needs.
 */
#include "transfer/connection.h"

#include <cerrno>

#include <netinet/in.h>
#include <sys/socket.h>

#include "transfer/plain_stream.h"
#include "transfer/socket_wait.h"
#include "transfer/stopwatch.h"

namespace {

enum class Attempt { Connected, Failed, Woken };

// One non-blocking connect, waited for with the time limit and the wake-up;
// why it failed goes to reason.
Attempt connectOne(int sock, const SocketAddress& address, std::chrono::milliseconds limit, int wakeFd,
                   std::string& reason)
{
    if (::connect(sock, address.get(), address.length) == 0)
        return Attempt::Connected;
    // An interrupted connect goes on in the background just as EINPROGRESS does, so both are
    // waited for; calling connect again could fail with EALREADY.
    if (errno != EINPROGRESS && errno != EINTR) {
        reason = Error::reasonOf(errno);
        return Attempt::Failed;
    }
    // The deadline starts anew for each address: with the default 10000 ms, three silent addresses
    // can take about 30 seconds.
    const SocketWait w = waitSocket(sock, WaitFor::Write, wakeFd, SteadyClock::now() + limit);
    if (w.end == SocketWait::End::Woken)
        return Attempt::Woken;
    if (w.end != SocketWait::End::Ready) {
        reason = w.end == SocketWait::End::TimedOut ? "no answer in time" : "waiting for the socket failed";
        return Attempt::Failed;
    }
    // A socket becomes writable when its connect fails too, so only SO_ERROR tells the outcome. If
    // getsockopt itself fails, error stays 0 and errno gives the reason.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        reason = Error::reasonOf(error != 0 ? error : errno);
        return Attempt::Failed;
    }
    return Attempt::Connected;
}

UniqueFd newSocket(int family)
{
    const int protocol = family == AF_UNIX ? 0 : IPPROTO_TCP;
    return UniqueFd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
}

// The addresses to try: a Unix socket's own, or what the look-up gives.
// error: why a Unix socket's path cannot be used.
std::vector<SocketAddress> addressesOf(const ConnectRequest& request, std::string& error)
{
    if (const std::optional<std::string> path = unixSocketPath(request.server)) {
        Result<SocketAddress> address = unixSocketAddress(*path);
        if (!address) {
            error = address.error().message + ": " + address.error().reason;
            return {};
        }
        return {*address};
    }
    const std::uint16_t port = portBits(request.port);
    return request.resolve ? request.resolve(request.server, port) : resolveServer(request.server, port);
}

} // namespace

ConnectResult connectServer(const ConnectRequest& request, int wakeFd)
{
    using Status = ConnectResult::Status;
    ConnectResult r;
    const auto lookUpStart = SteadyClock::now();
    std::string unusable;
    const std::vector<SocketAddress> addresses = addressesOf(request, unusable);
    const auto connectStart = SteadyClock::now();
    r.lookUpMs = millisecondsBetween(lookUpStart, connectStart);
    // A wake-up during the look-up is first noticed here, and it takes precedence over a bad path
    // or an empty address list.
    if (wokenNow(wakeFd)) {
        r.status = Status::Abandoned;
        return r;
    }
    if (!unusable.empty()) {
        r.status = Status::Failed; // nothing to connect to, and no socket either
        r.error = unusable;
        return r;
    }
    if (addresses.empty()) {
        r.status = Status::NotFound;
        return r;
    }
    // Kept for the fallback socket after the loop: the family of the last address that got a
    // socket, or of the last address when none did.
    int lastFamily = addresses.back().family();
    for (const SocketAddress& address : addresses) {
        UniqueFd sock = newSocket(address.family());
        if (sock.get() < 0)
            continue; // the machine lacks this family: the next address may do
        lastFamily = address.family();
        std::string reason;
        const Attempt a = connectOne(sock.get(), address, request.perAddress, wakeFd, reason);
        if (a == Attempt::Woken) {
            r.status = Status::Abandoned;
            return r;
        }
        if (a == Attempt::Failed) {
            r.error += (r.error.empty() ? "" : "\n") + addressText(address) + ": " + reason;
            continue; // its socket closes here, so a late answer finds nobody
        }
        // Counted from the first attempt, so time lost on earlier failed addresses is included,
        // but the tunnel and wrap steps are not.
        r.connectMs = millisecondsBetween(connectStart, SteadyClock::now());
        r.address = addressText(address);
        // Drops the reasons gathered from earlier addresses, since a later one has connected.
        r.error.clear();
        // The tunnel must come before the wrap: it talks over the bare socket, and the wrapped
        // session then runs through it to the server. A failure in either step ends the whole
        // attempt; the remaining addresses are not tried.
        if (request.tunnel) {
            const TunnelOutcome t = request.tunnel(sock.get(), wakeFd);
            r.tunnelMs = t.ms;
            if (t.status == TunnelOutcome::Status::Woken) {
                r.status = Status::Abandoned;
                return r;
            }
            if (t.status != TunnelOutcome::Status::Open) {
                r.status = Status::StepFailed;
                r.error = t.error;
                r.passwordWanted = t.status == TunnelOutcome::Status::PasswordWanted;
                r.proxyRefused = t.status == TunnelOutcome::Status::Refused;
                return r;
            }
        }
        if (request.wrap) {
            StreamStep step = request.wrap(sock.get(), wakeFd);
            r.stepMs = step.ms;
            if (step.woken) {
                r.status = Status::Abandoned;
                return r;
            }
            if (!step.stream) {
                r.status = Status::StepFailed;
                r.error = step.error;
                return r;
            }
            r.stream = std::move(step.stream);
            r.question = std::move(step.question);
            r.stepHint = std::move(step.hint);
        } else {
            r.stream = std::make_unique<PlainStream>(sock.get());
        }
        // The stream already holds this descriptor's number; moving the handle changes its owner,
        // not the number.
        r.socket = std::move(sock);
        r.status = Status::Connected;
        return r;
    }
    r.connectMs = millisecondsBetween(connectStart, SteadyClock::now());
    // As after a failed connect of one socket, a socket stays that is not
    // connected: Send and Retrieve on it report their socket errors.
    r.socket = newSocket(lastFamily);
    if (r.socket.get() >= 0)
        r.stream = std::make_unique<PlainStream>(r.socket.get());
    r.status = Status::Failed;
    return r;
}

void Connection::adopt(ConnectResult& result)
{
    // Whatever was held must go before the members are overwritten: assigning socket_ first would
    // close the old socket under its stream.
    close();
    stream_ = std::move(result.stream);
    socket_ = std::move(result.socket);
    // A failed result can still bring a socket and stream, so having a socket alone does not mean
    // connected.
    connected_ = result.status == ConnectResult::Status::Connected && socket_.get() >= 0;
    address_ = connected_ ? result.address : std::string();
}

// With no socket of its own, fd() stays -1 and the address empty while connected() is true; a null
// stream leaves nothing held.
void Connection::adoptStream(std::unique_ptr<ByteStream> stream)
{
    close();
    stream_ = std::move(stream);
    connected_ = stream_ != nullptr;
}

void Connection::close()
{
    // A TLS stream's destructor may still send a close_notify, so the descriptor has to be open
    // until the stream is gone.
    stream_.reset();
    socket_.reset();
    address_.clear();
    connected_ = false;
}
