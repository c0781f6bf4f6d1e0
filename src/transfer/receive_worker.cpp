/*
 * Receives one chunk of a stream at a time and hands it over through a callback and take().
 * start() first reads what has arrived on the caller's thread; only a receive that must wait goes
 * to run() on the worker. collect() moves a finished result from the mutex's side to the owner's.
 * staging_ has no lock of its own, so start() ends any running job before it touches that buffer.
 */
#include "transfer/receive_worker.h"

#include <cstring>

#include "core/limits.h"
#include "transfer/byte_stream.h"

ReceiveWorker::ReceiveWorker(Ready ready)
    : ready_(ready), staging_(std::make_unique<char[]>(kMaxReceive)), thread_(std::move(ready))
{
}

ReceiveWorker::~ReceiveWorker() = default;

bool ReceiveWorker::start(ByteStream* stream)
{
    stop();
    if (pending_) {
        ready_(thread_.generation());
        return true;
    }
    // What has arrived is taken here: no thread's hand-over for bytes that wait.
    const auto from = SteadyClock::now();
    const long now = stream ? stream->receiveArrived(staging_.get(), kMaxReceive) : -1;
    // An end of stream (0) and a failure (-1) are results too and are reported at once; only
    // kNothingYet needs the thread.
    if (now != ByteStream::kNothingYet) {
        kept_ = staged(now, from, SteadyClock::now());
        pending_ = true;
        ready_(thread_.generation());
        return true;
    }
    return thread_.start([this, stream](const WorkerThread::Job& job) { run(stream, job); });
}

void ReceiveWorker::stop()
{
    thread_.stop(); // whatever was reported before is stale now
    // Must follow the thread's stop: a job that finishes during it may still store a result, which
    // would be missed earlier.
    collect();
}

void ReceiveWorker::collect()
{
    std::lock_guard lock(mutex_);
    if (completed_) {
        // The receive had already taken these bytes off the socket.
        kept_ = *completed_;
        pending_ = true;
        completed_.reset();
    }
}

std::optional<std::int32_t> ReceiveWorker::take(std::uint64_t generation, char* buffer)
{
    if (generation != thread_.generation())
        return std::nullopt;
    collect();
    if (!pending_)
        return std::nullopt;
    pending_ = false;
    arrivedAt_ = kept_.arrivedAt;
    waitMs_ = kept_.waitMs;
    const std::int32_t n = kept_.result;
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

ReceiveWorker::Staged ReceiveWorker::staged(long n, SteadyClock::time_point from, SteadyClock::time_point at)
{
    return Staged{n < 0 ? -1 : static_cast<std::int32_t>(n), at, millisecondsBetween(from, at)};
}

void ReceiveWorker::run(ByteStream* stream, const WorkerThread::Job& job)
{
    const auto from = SteadyClock::now();
    const long n = stream ? stream->receive(staging_.get(), kMaxReceive, job.wakeFd()) : -1;
    const auto at = SteadyClock::now();
    if (n == ByteStream::kWoken)
        return; // nothing taken off the socket, nothing reported
    {
        std::lock_guard lock(mutex_);
        completed_ = staged(n, from, at);
    }
    // Called after the result is stored and the lock released, since take() locks the same mutex
    // through collect().
    job.ready();
}
