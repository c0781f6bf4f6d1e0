#include "transfer/connect_worker.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "transfer/wake_fd.h"

// The record an attempt shares with its thread, shaped as a WorkerThread job:
// its generation, the wake-up its waits watch, and the report, made under the
// job's lock and never once the attempt is abandoned.
struct ConnectWorker::Job {
    Job(ConnectRequest r, std::uint64_t g, Ready report)
        : request(std::move(r)), generation(g), ready(std::move(report))
    {
    }
    const ConnectRequest request;
    const std::uint64_t generation;
    WakeFd wake;
    std::mutex mutex;
    // Under mutex:
    Ready ready; // empty once abandoned
    std::optional<ConnectResult> result;

    // The thread's side: stages the result and reports it, unless abandoned
    // (then the result's socket closes here).
    void finish(ConnectResult r)
    {
        std::lock_guard lock(mutex);
        if (!ready)
            return;
        result = std::move(r);
        ready(generation);
    }

    // The owner's side: no report from here on, and every wait ends.
    void abandon()
    {
        {
            std::lock_guard lock(mutex);
            ready = nullptr;
            result.reset();
        }
        wake.signal();
    }
};

ConnectWorker::ConnectWorker(Ready ready) : ready_(std::move(ready)) {}

ConnectWorker::~ConnectWorker()
{
    abandon();
}

bool ConnectWorker::start(ConnectRequest request)
{
    abandon();
    ++generation_;
    std::shared_ptr<Job> job;
    try {
        job = std::make_shared<Job>(std::move(request), generation_, ready_);
        std::thread(&ConnectWorker::run, job).detach();
    } catch (const std::system_error&) {
        return false;
    }
    job_ = std::move(job);
    return true;
}

void ConnectWorker::run(std::shared_ptr<Job> job)
{
    job->finish(connectServer(job->request, job->wake.fd()));
}

void ConnectWorker::abandon()
{
    if (!job_)
        return;
    job_->abandon();
    job_.reset(); // the thread keeps its share until it ends
}

std::optional<ConnectResult> ConnectWorker::take(std::uint64_t generation)
{
    if (!job_ || generation != generation_)
        return std::nullopt;
    std::optional<ConnectResult> result;
    {
        std::lock_guard lock(job_->mutex);
        if (!job_->result)
            return std::nullopt;
        result.swap(job_->result);
    }
    job_.reset(); // after the lock: this may be the job's last share
    return result;
}
