#include "transfer/send_worker.h"

#include <system_error>

#include "transfer/socket_wait.h"

SendWorker::SendWorker(Ready ready) : ready_(std::move(ready)) {}

SendWorker::~SendWorker()
{
    stop();
}

bool SendWorker::start(ByteStream* stream, std::string bytes)
{
    stop();
    ++generation_;
    bytes_ = std::move(bytes);
    {
        std::lock_guard lock(mutex_);
        sent_ = 0;
        done_ = false;
        result_ = Result{};
        firstByte_.reset();
    }
    try {
        thread_ = std::thread(&SendWorker::run, this, stream, generation_);
    } catch (const std::system_error&) {
        return false;
    }
    busy_ = true;
    return true;
}

std::optional<SendWorker::Result> SendWorker::stop()
{
    ++generation_; // a report already on its way is stale now
    const bool wasBusy = busy_;
    busy_ = false;
    if (!thread_.joinable())
        return std::nullopt;
    wake_.signal();
    thread_.join();
    wake_.clear();
    std::lock_guard lock(mutex_);
    if (!wasBusy)
        return std::nullopt;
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
    if (generation != generation_ || !busy_)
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

void SendWorker::run(ByteStream* stream, std::uint64_t generation)
{
    const auto start = SteadyClock::now();
    std::size_t sent = 0;
    const long status = stream ? stream->sendAll(bytes_.data(), bytes_.size(), sent, wake_.fd()) : -1;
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
    ready_(generation);
    if (status != 0)
        return;
    // The watch: the answer's first byte, left on the socket for Retrieve.
    if (waitSocket(stream->fd(), WaitFor::Read, wake_.fd()).end == SocketWait::End::Ready) {
        const auto at = SteadyClock::now();
        std::lock_guard lock(mutex_);
        firstByte_ = at;
    }
}
