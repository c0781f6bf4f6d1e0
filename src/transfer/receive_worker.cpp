#include "transfer/receive_worker.h"

#include <cerrno>
#include <cstring>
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
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    stop();
    if (thread_.joinable())
        thread_.join();
    ::close(wakeFd_);
}

bool ReceiveWorker::start(ByteStream* stream)
{
    stop();
    ++generation_;
    if (pending_) {
        ready_(generation_);
        return true;
    }
    // What has arrived is taken here: no thread's hand-over for bytes that wait.
    const auto from = SteadyClock::now();
    const long now = stream ? stream->receiveArrived(staging_.get(), kMaxReceive) : -1;
    if (now != ByteStream::kNothingYet) {
        stage(now, from, SteadyClock::now());
        pending_ = true;
        ready_(generation_);
        return true;
    }
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread(&ReceiveWorker::run, this);
        } catch (const std::system_error&) {
            return false;
        }
    }
    {
        std::lock_guard lock(mutex_);
        job_ = stream;
        jobGeneration_ = generation_;
        jobWaiting_ = true;
        busy_ = true;
        completed_ = false;
    }
    changed_.notify_all();
    return true;
}

void ReceiveWorker::stop()
{
    ++generation_; // whatever was reported before is stale now
    std::unique_lock lock(mutex_);
    const bool waking = busy_;
    if (waking) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(wakeFd_, &one, sizeof one);
    }
    settle(lock);
    if (waking) {
        // The thread is idle now: a wake-up it did not need is cleared.
        std::uint64_t drained = 0;
        [[maybe_unused]] const ssize_t r = ::read(wakeFd_, &drained, sizeof drained);
    }
}

void ReceiveWorker::settle(std::unique_lock<std::mutex>& lock)
{
    changed_.wait(lock, [this] { return !busy_; });
    if (completed_) {
        // The receive had already taken these bytes off the socket.
        pending_ = true;
        completed_ = false;
    }
}

std::optional<std::int32_t> ReceiveWorker::take(std::uint64_t generation, char* buffer)
{
    if (generation != generation_)
        return std::nullopt;
    {
        std::unique_lock lock(mutex_);
        settle(lock);
    }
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

void ReceiveWorker::stage(long n, SteadyClock::time_point from, SteadyClock::time_point at)
{
    arrivedAt_ = at;
    waitMs_ = millisecondsBetween(from, at);
    result_ = n < 0 ? -1 : static_cast<std::int32_t>(n);
}

void ReceiveWorker::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return jobWaiting_ || quit_; });
        if (!jobWaiting_)
            return; // quit_, with nothing asked
        jobWaiting_ = false;
        ByteStream* stream = job_;
        const std::uint64_t generation = jobGeneration_;
        lock.unlock();

        const auto from = SteadyClock::now();
        const long n = stream ? stream->receive(staging_.get(), kMaxReceive, wakeFd_) : -1;
        const auto at = SteadyClock::now();

        lock.lock();
        // Woken: nothing taken off the socket, nothing reported.
        const bool taken = n != ByteStream::kWoken;
        if (taken) {
            stage(n, from, at);
            completed_ = true;
        }
        busy_ = false;
        changed_.notify_all();
        if (taken) {
            lock.unlock();
            ready_(generation);
            lock.lock();
        }
    }
}
