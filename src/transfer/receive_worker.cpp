#include "transfer/receive_worker.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/program_state.h"

ReceiveWorker::ReceiveWorker(Ready ready)
    : ready_(std::move(ready)), staging_(std::make_unique<char[]>(kMaxReceive)),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (wakeFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

ReceiveWorker::~ReceiveWorker()
{
    stop();
    ::close(wakeFd_);
}

bool ReceiveWorker::start(int sock)
{
    if (thread_.joinable())
        stop();
    ++generation_;
    if (pending_) {
        ready_(generation_);
        return true;
    }
    completed_ = false;
    try {
        thread_ = std::thread(&ReceiveWorker::receiveProc, this, sock, generation_);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void ReceiveWorker::stop()
{
    ++generation_; // whatever was reported before is stale now
    if (!thread_.joinable())
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    std::uint64_t drained = 0;
    [[maybe_unused]] const ssize_t r = ::read(wakeFd_, &drained, sizeof drained);
    if (completed_) {
        // The receive had already taken these bytes off the socket.
        pending_ = true;
        completed_ = false;
    }
}

void ReceiveWorker::join()
{
    if (thread_.joinable())
        thread_.join();
    if (completed_) {
        pending_ = true;
        completed_ = false;
    }
}

std::optional<std::int32_t> ReceiveWorker::take(std::uint64_t generation, char* buffer)
{
    if (generation != generation_)
        return std::nullopt;
    join();
    if (!pending_)
        return std::nullopt;
    pending_ = false;
    const std::int32_t n = result_;
    if (n >= 0) {
        std::memcpy(buffer, staging_.get(), static_cast<std::size_t>(n));
        buffer[n] = '\0';
    }
    return n;
}

void ReceiveWorker::discardPending()
{
    pending_ = false;
}

void ReceiveWorker::receiveProc(int sock, std::uint64_t generation)
{
    ssize_t n = -1;
    if (sock >= 0) {
        for (;;) {
            pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {sock, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break; // n stays -1
            }
            if (fds[0].revents != 0)
                return; // stopped: nothing taken off the socket, nothing reported
            // Readable, closed, failed or not a socket: the receive tells which.
            n = ::recv(sock, staging_.get(), kMaxReceive, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            break;
        }
    }
    result_ = n < 0 ? -1 : static_cast<std::int32_t>(n);
    completed_ = true;
    ready_(generation);
}
