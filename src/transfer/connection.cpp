#include "transfer/connection.h"

#include <cerrno>

#include <netinet/in.h>
#include <sys/socket.h>

#include "transfer/plain_stream.h"
#include "transfer/socket_wait.h"
#include "transfer/stopwatch.h"

namespace {

enum class Attempt { Connected, Failed, Woken };

// One non-blocking connect, waited for with the time limit and the wake-up.
Attempt connectOne(int sock, const SocketAddress& address, std::chrono::milliseconds limit, int wakeFd)
{
    if (::connect(sock, address.get(), address.length) == 0)
        return Attempt::Connected;
    if (errno != EINPROGRESS && errno != EINTR)
        return Attempt::Failed;
    const SocketWait w = waitSocket(sock, WaitFor::Write, wakeFd, SteadyClock::now() + limit);
    if (w.end == SocketWait::End::Woken)
        return Attempt::Woken;
    if (w.end != SocketWait::End::Ready)
        return Attempt::Failed; // time limit passed or the wait failed
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        return Attempt::Failed;
    return Attempt::Connected;
}

UniqueFd newSocket(int family)
{
    return UniqueFd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
}

} // namespace

ConnectResult connectServer(const ConnectRequest& request, int wakeFd)
{
    using Status = ConnectResult::Status;
    ConnectResult r;
    const std::uint16_t port = portBits(request.port);
    const auto lookUpStart = SteadyClock::now();
    const std::vector<SocketAddress> addresses =
        request.resolve ? request.resolve(request.server, port) : resolveServer(request.server, port);
    const auto connectStart = SteadyClock::now();
    r.lookUpMs = millisecondsBetween(lookUpStart, connectStart);
    if (wokenNow(wakeFd)) {
        r.status = Status::Abandoned;
        return r;
    }
    if (addresses.empty()) {
        r.status = Status::NotFound;
        return r;
    }
    int lastFamily = addresses.back().family();
    for (const SocketAddress& address : addresses) {
        UniqueFd sock = newSocket(address.family());
        if (sock.get() < 0)
            continue; // the machine lacks this family: the next address may do
        lastFamily = address.family();
        const Attempt a = connectOne(sock.get(), address, request.perAddress, wakeFd);
        if (a == Attempt::Woken) {
            r.status = Status::Abandoned;
            return r;
        }
        if (a == Attempt::Failed)
            continue; // its socket closes here, so a late answer finds nobody
        r.connectMs = millisecondsBetween(connectStart, SteadyClock::now());
        r.address = addressText(address);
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
    close();
    stream_ = std::move(result.stream);
    socket_ = std::move(result.socket);
    connected_ = result.status == ConnectResult::Status::Connected && socket_.get() >= 0;
    address_ = connected_ ? result.address : std::string();
}

void Connection::adoptStream(std::unique_ptr<ByteStream> stream)
{
    close();
    stream_ = std::move(stream);
    connected_ = stream_ != nullptr;
}

void Connection::close()
{
    stream_.reset();
    socket_.reset();
    address_.clear();
    connected_ = false;
}
