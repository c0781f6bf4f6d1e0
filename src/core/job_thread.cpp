/*
 * Runs queued tasks on one detached thread and posts their completions back to the owner. The
 * queue and the post call sit in Shared, which the thread co-owns, so it can outlive the
 * JobThread. Jobs are numbered in order, which lets a single threshold drop all the earlier ones.
 */
#include "core/job_thread.h"

#include <system_error>
#include <thread>
#include <utility>

struct JobThread::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    // Under mutex:
    struct Queued {
        std::uint64_t number = 0;
        Task task;
    };
    std::deque<Queued> queue;
    Post post;                   // empty once the owner is gone
    std::uint64_t dropBelow = 0; // jobs numbered below this report nothing
    JobThread* owner = nullptr;
    bool finishQueued = false; // the queue outlives the owner
};

JobThread::JobThread(Post post) : shared_(std::make_shared<Shared>())
{
    shared_->post = std::move(post);
    shared_->owner = this;
}

JobThread::~JobThread()
{
    std::lock_guard lock(shared_->mutex);
    // An empty post is the loop's sign to end. Taking the mutex waits for a post in progress, but
    // not for a running task.
    shared_->post = nullptr;
    shared_->owner = nullptr;
    if (!shared_->finishQueued)
        shared_->queue.clear();
    shared_->changed.notify_all();
}

bool JobThread::submit(Task task)
{
    const std::uint64_t number = nextNumber_++;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->queue.push_back(Shared::Queued{number, std::move(task)});
    }
    if (!started_) {
        try {
            std::thread(&JobThread::loop, shared_).detach();
        } catch (const std::system_error&) {
            std::lock_guard lock(shared_->mutex);
            // No thread exists yet, so the last entry is still the job just queued.
            shared_->queue.pop_back();
            return false;
        }
        started_ = true;
    }
    shared_->changed.notify_all();
    ++outstanding_;
    return true;
}

void JobThread::finishQueuedJobs()
{
    std::lock_guard lock(shared_->mutex);
    shared_->finishQueued = true;
}

void JobThread::drop()
{
    // After jobs 0, 1 and 2 the next number is 3, so all three fall below the threshold and job 3
    // will report.
    dropBelow_ = nextNumber_;
    outstanding_ = 0;
    std::lock_guard lock(shared_->mutex);
    shared_->dropBelow = dropBelow_;
    shared_->queue.clear();
}

void JobThread::loop(std::shared_ptr<Shared> shared)
{
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return !shared->queue.empty() || !shared->post; });
        if (!shared->post && shared->queue.empty())
            return; // the owner is gone, nothing is left to do
        Shared::Queued job = std::move(shared->queue.front());
        shared->queue.pop_front();
        lock.unlock();
        // Runs unlocked, so submit(), drop() and the destructor need not wait for slow work.
        Call completion = job.task();
        lock.lock();
        if (!shared->post || job.number < shared->dropBelow)
            continue;
        JobThread* owner = shared->owner;
        const std::uint64_t number = job.number;
        // Checked again on the owner's thread: a drop() may come between this
        // post and the call.
        shared->post([owner, number, completion = std::move(completion)] {
            if (number < owner->dropBelow_)
                return;
            // Counted down first, so the completion of the last job already sees busy() as false.
            --owner->outstanding_;
            completion();
        });
    }
}
