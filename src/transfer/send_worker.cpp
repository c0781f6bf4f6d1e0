/*
 * Sends one request on a worker thread and hands the outcome to the owner's thread. start() stores
 * the bytes and launches run(), which records its result under the mutex, calls job.ready() and,
 * after a complete send, waits for the answer's first byte. The owner collects the result with
 * take() or ends the job with stop(); busy_ keeps a send's result from being given out twice.
 */
#include "transfer/send_worker.h"

#include "transfer/socket_wait.h"

SendWorker::SendWorker(Ready ready) : thread_(std::move(ready)) {}

SendWorker::~SendWorker() = default;

bool SendWorker::start(ByteStream* stream, std::string bytes)
{
    // Joining the old job first is what lets bytes_ be replaced without the mutex, since run()
    // reads it unlocked.
    stop();
    bytes_ = std::move(bytes);
    {
        std::lock_guard lock(mutex_);
        sent_ = 0;
        done_ = false;
        result_ = Result{};
        firstByte_.reset();
    }
    if (!thread_.start([this, stream](const WorkerThread::Job& job) { run(stream, job); }))
        return false;
    busy_ = true;
    return true;
}

std::optional<SendWorker::Result> SendWorker::stop()
{
    const bool wasBusy = busy_;
    busy_ = false;
    thread_.stop(); // a report already on its way is stale now
    if (!wasBusy)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    // The send had ended but its report was not taken yet: its real result counts, not Stopped.
    if (done_)
        return result_;
    Result r;
    r.end = Result::End::Stopped;
    r.sent = sent_;
    r.total = bytes_.size();
    return r;
}

std::optional<SendWorker::Result> SendWorker::take(std::uint64_t generation)
{
    if (generation != thread_.generation() || !busy_)
        return std::nullopt;
    busy_ = false;
    std::lock_guard lock(mutex_);
    return result_;
}

std::optional<SteadyClock::time_point> SendWorker::firstByteAt() const
{
    std::lock_guard lock(mutex_);
    return firstByte_;
}

void SendWorker::run(ByteStream* stream, const WorkerThread::Job& job)
{
    const auto start = SteadyClock::now();
    std::size_t sent = 0;
    const long status = stream ? stream->sendAll(bytes_.data(), bytes_.size(), sent, job.wakeFd()) : -1;
    const auto end = SteadyClock::now();
    {
        std::lock_guard lock(mutex_);
        sent_ = sent;
        if (status == ByteStream::kWoken)
            return; // stopped: stop() reports the count
        done_ = true;
        result_ = Result{status == 0 ? Result::End::Sent : Result::End::Failed, sent, bytes_.size(),
                         millisecondsBetween(start, end), end};
    }
    // Called with the result stored and the mutex released, so a take() that follows finds the
    // result complete.
    job.ready();
    if (status != 0)
        return;
    // The watch: the answer's first byte, left on the socket for Retrieve. A
    // stream without a socket of ours has nothing to watch: only Stop ends it.
    if (waitSocket(stream->fd(), WaitFor::Read, job.wakeFd()).end == SocketWait::End::Ready) {
        const auto at = SteadyClock::now();
        std::lock_guard lock(mutex_);
        firstByte_ = at;
    }
}
