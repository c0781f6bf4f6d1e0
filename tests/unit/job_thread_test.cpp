#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/job_thread.h"

namespace {

// The owner's side: posted calls wait in a queue until the test runs them.
struct Owner {
    std::mutex mutex;
    std::condition_variable posted;
    std::vector<JobThread::Call> calls;
    JobThread jobs{[this](JobThread::Call call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
        posted.notify_all();
    }};

    // Waits for n posted calls, then runs them on this thread.
    bool runPosted(std::size_t n)
    {
        std::vector<JobThread::Call> now;
        {
            std::unique_lock lock(mutex);
            if (!posted.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= n; }))
                return false;
            now.swap(calls);
        }
        for (JobThread::Call& c : now)
            c();
        return true;
    }
};

// A gate a job waits at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool reached = false;
    void pass()
    {
        std::unique_lock lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    bool waitReached()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return reached; });
    }
    void openGate()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

} // namespace

TEST(JobThread, RunsJobsInOrderAndHandsEachResultToTheOwner)
{
    Owner owner;
    std::vector<int> done;
    const std::thread::id me = std::this_thread::get_id();
    std::vector<std::thread::id> workers;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(owner.jobs.run<int>(
            [i, &workers] {
                workers.push_back(std::this_thread::get_id());
                return i * 10;
            },
            [&done, me](int r) {
                EXPECT_EQ(std::this_thread::get_id(), me);
                done.push_back(r);
            }));
    EXPECT_TRUE(owner.jobs.busy());
    ASSERT_TRUE(owner.runPosted(5));
    EXPECT_EQ(done, (std::vector<int>{0, 10, 20, 30, 40}));
    EXPECT_FALSE(owner.jobs.busy());
    ASSERT_EQ(workers.size(), 5u);
    for (const std::thread::id& w : workers) {
        EXPECT_NE(w, me);
        EXPECT_EQ(w, workers[0]); // one thread for all of them
    }
}

TEST(JobThread, DropForgetsTheRunningJobAndSkipsTheWaitingOnes)
{
    Owner owner;
    Gate gate;
    int completions = 0;
    bool secondRan = false;
    ASSERT_TRUE(owner.jobs.run<int>(
        [&gate] {
            gate.pass();
            return 1;
        },
        [&](int) { ++completions; }));
    ASSERT_TRUE(owner.jobs.run<int>(
        [&secondRan] {
            secondRan = true;
            return 2;
        },
        [&](int) { ++completions; }));
    ASSERT_TRUE(gate.waitReached());
    owner.jobs.drop();
    EXPECT_FALSE(owner.jobs.busy());
    // A job started after the drop is reported as usual.
    ASSERT_TRUE(owner.jobs.run<int>([] { return 3; }, [&](int r) { completions += r * 100; }));
    gate.openGate();
    ASSERT_TRUE(owner.runPosted(1));
    EXPECT_EQ(completions, 300);
    EXPECT_FALSE(secondRan);
}

TEST(JobThread, DestroyingDoesNotWaitForAJobThatHangs)
{
    struct Posts {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
    };
    auto posts = std::make_shared<Posts>();
    auto gate = std::make_shared<Gate>();
    auto jobs = std::make_unique<JobThread>([posts](JobThread::Call) {
        std::lock_guard lock(posts->mutex);
        ++posts->count;
        posts->changed.notify_all();
    });
    ASSERT_TRUE(jobs->run<int>(
        [gate] {
            gate->pass();
            return 1;
        },
        [](int) {}));
    ASSERT_TRUE(gate->waitReached());
    jobs.reset(); // returns while the job still hangs
    gate->openGate();
    // The job's thread ends on its own and posts nothing to the owner that is gone.
    std::unique_lock lock(posts->mutex);
    EXPECT_FALSE(posts->changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return posts->count > 0; }));
}

// Jobs queued behind a running one: dropped with their owner, unless it asked
// for them to be finished; then they run, in order, and report nothing.
TEST(JobThread, QueuedJobsOutliveTheOwnerOnlyWhenAskedTo)
{
    for (const bool finish : {false, true}) {
        SCOPED_TRACE(finish ? "finished" : "dropped");
        struct Done {
            std::mutex mutex;
            std::condition_variable changed;
            std::vector<int> ran;
            int posts = 0;
        };
        auto done = std::make_shared<Done>();
        auto gate = std::make_shared<Gate>();
        auto jobs = std::make_unique<JobThread>([done](JobThread::Call) {
            std::lock_guard lock(done->mutex);
            ++done->posts;
        });
        ASSERT_TRUE(jobs->run<int>(
            [gate] {
                gate->pass();
                return 0;
            },
            [](int) {}));
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(jobs->run<int>(
                [done, i] {
                    std::lock_guard lock(done->mutex);
                    done->ran.push_back(i);
                    done->changed.notify_all();
                    return i;
                },
                [](int) {}));
        ASSERT_TRUE(gate->waitReached());
        if (finish)
            jobs->finishQueuedJobs();
        jobs.reset();
        gate->openGate();
        std::unique_lock lock(done->mutex);
        const bool allRan = done->changed.wait_for(lock, std::chrono::milliseconds(finish ? 10000 : 300),
                                                   [&] { return done->ran.size() == 3; });
        EXPECT_EQ(allRan, finish);
        EXPECT_EQ(done->ran, finish ? std::vector<int>({1, 2, 3}) : std::vector<int>());
        EXPECT_EQ(done->posts, 0);
    }
}
