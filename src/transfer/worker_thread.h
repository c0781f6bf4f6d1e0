#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "transfer/wake_fd.h"

// The thread a worker runs its blocking jobs on (a send, a receive), one job
// at a time, each of which can be stopped at once.
//
// The thread is made at the first job and waits for the next one after it, so
// a download of many chunks costs no thread per chunk. Each job has a
// generation: start() and stop() begin a new one, so a report that was already
// on its way when its job was stopped is recognised as stale by the owner.
//
// A job is given a Job handle: the wake-up descriptor that its waits must
// watch (readable once the job is stopped), and ready(), which it calls once
// its result is staged. ready() calls the owner's `ready(generation)` on the
// job's thread, under the worker's lock, and only while the job is current:
// never after stop() or the destructor has begun. So it must only pass the
// generation on to the owner's thread (a queued call), never call back into
// the worker.
//
// A job must end every wait once the wake-up is readable (a stream's waits do,
// through waitSocket()), so that stop() can wait for it. Work that cannot be
// woken (a disk write, a name look-up) runs on a JobThread or a ConnectWorker
// instead, which never wait for their jobs.
//
// start, stop and generation belong to the owner's thread.
class WorkerThread {
public:
    using Ready = std::function<void(std::uint64_t generation)>;

    // What a running job sees of its worker.
    class Job {
    public:
        int wakeFd() const { return wakeFd_; }
        std::uint64_t generation() const { return generation_; }
        // Reports the job's staged result, unless it was stopped meanwhile.
        // False when it was: nothing is reported then.
        bool ready() const;

    private:
        friend class WorkerThread;
        Job(WorkerThread& worker, std::uint64_t generation)
            : worker_(worker), wakeFd_(worker.wake_.fd()), generation_(generation)
        {
        }
        WorkerThread& worker_;
        int wakeFd_;
        std::uint64_t generation_;
    };
    using Work = std::function<void(const Job&)>;

    explicit WorkerThread(Ready ready); // throws std::system_error without a wake-up
    ~WorkerThread();                    // stops the job under way and joins
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Stops the job under way, then runs work on the thread in a new
    // generation. False when no thread could be made: nothing runs then.
    bool start(Work work);

    // Ends the job under way at once: wakes it and returns once it has
    // returned, so it no longer uses anything it was given. It reports nothing
    // from here on. Begins a new generation even when no job runs, so every
    // report given before is stale.
    void stop();

    // The current generation: that of the last start(), or a newer one after
    // stop() (which has no job).
    std::uint64_t generation() const { return generation_; }

private:
    void run();

    Ready ready_;
    WakeFd wake_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Written under mutex_ by the owner's thread (which may read it without):
    std::uint64_t generation_ = 0;
    // Under mutex_:
    Work work_;            // the job asked for and not yet taken up by the thread
    bool running_ = false; // a job is asked for or under way
    bool quit_ = false;
};
