#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Blocking work (disk writes) done off the owner's thread, one job after the
// other in the order started, each completion handed back to the owner's
// thread.
//
// The thread is made at the first job and waits for the next one after it.
// `post` must hand a call over to the owner's thread as a queued call (and drop
// it when the owner is gone); it is called on the job's thread, never after
// the destructor or drop() has returned for that job.
//
// A job that has started cannot be interrupted (a write to a stalled disk may
// take minutes): drop() and the destructor never wait for it. Its completion is
// dropped, and the thread ends on its own once the job is done. So closing the
// owner never hangs on a disk.
//
// run, drop and busy belong to the owner's thread.
class JobThread {
public:
    using Call = std::function<void()>;
    using Post = std::function<void(Call)>;

    explicit JobThread(Post post);
    ~JobThread();
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // Runs work() on the thread after the jobs started before it; then
    // done(result) on the owner's thread, unless dropped meanwhile. False when
    // no thread could be made (nothing runs, nothing is reported).
    template <class R> bool run(std::function<R()> work, std::function<void(R)> done)
    {
        return submit([work = std::move(work), done = std::move(done)]() mutable -> Call {
            auto result = std::make_shared<R>(work());
            return [done = std::move(done), result] { done(std::move(*result)); };
        });
    }

    // Every job started so far: its completion will not run. Jobs not yet
    // begun are not done at all; one under way ends unseen.
    void drop();

    // From now on the destructor leaves the jobs not yet begun queued: the
    // thread still runs them (reporting nothing) and then ends. For writes
    // that must not be lost when their owner goes (the history's last
    // pieces); nobody waits for them.
    void finishQueuedJobs();

    // Jobs whose completion has neither run nor been dropped.
    bool busy() const { return outstanding_ > 0; }

private:
    struct Shared;
    using Task = std::function<Call()>;
    bool submit(Task task);
    static void loop(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    bool started_ = false;
    int outstanding_ = 0;          // owner's thread only
    std::uint64_t dropBelow_ = 0;  // completions of jobs numbered below this are dropped
    std::uint64_t nextNumber_ = 0; // owner's thread only
};
