#include "transfer/connect_worker.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "transfer/wake_fd.h"

struct ConnectWorker::Job {
    ConnectRequest request;
    std::uint64_t generation = 0;
    WakeFd wake;
    std::mutex mutex;
    // Under mutex:
    Ready ready; // empty once abandoned
    std::optional<ConnectResult> result;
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
        job = std::make_shared<Job>();
        job->request = std::move(request);
        job->generation = generation_;
        job->ready = ready_;
        std::thread(&ConnectWorker::run, job).detach();
    } catch (const std::system_error&) {
        return false;
    }
    job_ = std::move(job);
    return true;
}

void ConnectWorker::run(std::shared_ptr<Job> job)
{
    ConnectResult result = connectServer(job->request, job->wake.fd());
    std::lock_guard lock(job->mutex);
    if (!job->ready)
        return; // abandoned: the socket closes with result
    job->result = std::move(result);
    job->ready(job->generation);
}

void ConnectWorker::abandon()
{
    if (!job_)
        return;
    {
        std::lock_guard lock(job_->mutex);
        job_->ready = nullptr;
        job_->result.reset();
    }
    job_->wake.signal();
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
