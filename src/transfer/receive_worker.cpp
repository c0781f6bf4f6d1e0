#include "transfer/receive_worker.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <sys/eventfd.h>
#include <unistd.h>

#include "core/limits.h"
#include "transfer/byte_stream.h"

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

bool ReceiveWorker::start(ByteStream* stream)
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
        thread_ = std::thread(&ReceiveWorker::receiveProc, this, stream, generation_);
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

void ReceiveWorker::receiveProc(ByteStream* stream, std::uint64_t generation)
{
    const auto start = SteadyClock::now();
    const long n = stream ? stream->receive(staging_.get(), kMaxReceive, wakeFd_) : -1;
    if (n == ByteStream::kWoken)
        return; // stopped: nothing taken off the socket, nothing reported
    arrivedAt_ = SteadyClock::now();
    waitMs_ = millisecondsBetween(start, arrivedAt_);
    result_ = n < 0 ? -1 : static_cast<std::int32_t>(n);
    completed_ = true;
    ready_(generation);
}
