#include "transfer/worker_thread.h"

#include <system_error>
#include <utility>

bool WorkerThread::Job::ready() const
{
    std::lock_guard lock(worker_.mutex_);
    if (generation_ != worker_.generation_)
        return false; // stopped: stale
    worker_.ready_(generation_);
    return true;
}

WorkerThread::WorkerThread(Ready ready) : ready_(std::move(ready)) {}

WorkerThread::~WorkerThread()
{
    stop();
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool WorkerThread::start(Work work)
{
    stop();
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread(&WorkerThread::run, this);
        } catch (const std::system_error&) {
            return false;
        }
    }
    {
        std::lock_guard lock(mutex_);
        work_ = std::move(work);
        running_ = true;
    }
    changed_.notify_all();
    return true;
}

void WorkerThread::stop()
{
    std::unique_lock lock(mutex_);
    ++generation_; // from here the job's ready() reports nothing
    if (work_) {
        work_ = nullptr; // not yet taken up: it never runs
        running_ = false;
        return;
    }
    if (!running_)
        return;
    wake_.signal();
    changed_.wait(lock, [this] { return !running_; });
    wake_.clear(); // the thread is idle: the next job waits again
}

void WorkerThread::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return work_ || quit_; });
        if (quit_)
            return;
        Work work = std::move(work_);
        work_ = nullptr;
        const Job job(*this, generation_);
        lock.unlock();
        work(job);
        work = nullptr; // lets go of what the job was given before it counts as ended
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}
