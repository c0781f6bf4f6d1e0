// The worker thread on its own: reports with their generation from the
// worker's thread, stops that end a waiting job at once, and one thread for
// many jobs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "transfer/socket_wait.h"
#include "transfer/worker_thread.h"
#include "transfer_test_client.h"

namespace {

using namespace std::chrono_literals;

// A job that waits for its wake-up only, as a receive from a silent peer does;
// it reports if its wait ends any other way. What it saw is kept.
struct WaitingJob {
    std::atomic<bool> began{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> woken{false};
    std::atomic<bool> reportTaken{true};

    WorkerThread::Work work()
    {
        return [this](const WorkerThread::Job& job) {
            began = true;
            const SocketWait w = waitSocket(-1, WaitFor::Read, job.wakeFd(), SteadyClock::now() + 30s);
            woken = w.end == SocketWait::End::Woken;
            if (!woken)
                reportTaken = job.ready();
            returned = true;
        };
    }
    bool waitBegan() const
    {
        const auto until = SteadyClock::now() + 10s;
        while (!began.load() && SteadyClock::now() < until)
            std::this_thread::yield();
        return began.load();
    }
};

} // namespace

TEST(WorkerThreadTest, AJobReportsFromTheWorkersThreadWithItsGeneration)
{
    Reports reports;
    WorkerThread worker(reports.callback());
    std::atomic<bool> reported{false};
    ASSERT_TRUE(worker.start([&reported](const WorkerThread::Job& job) {
        EXPECT_GE(job.wakeFd(), 0);
        reported = job.ready();
    }));
    const std::uint64_t g = reports.next();
    ASSERT_NE(g, 0u);
    EXPECT_EQ(g, worker.generation());
    worker.stop(); // the job has returned: what it saw can be read
    EXPECT_TRUE(reported.load());
    ASSERT_EQ(reports.threads().size(), 1u);
    EXPECT_NE(reports.threads().front(), std::this_thread::get_id());
    EXPECT_NE(worker.generation(), g); // a stop makes the report stale
}

TEST(WorkerThreadTest, StopDuringAWaitingJobReturnsAtOnceAndReportsNothing)
{
    Reports reports;
    WorkerThread worker(reports.callback());
    WaitingJob job;
    ASSERT_TRUE(worker.start(job.work()));
    ASSERT_TRUE(job.waitBegan());
    const auto start = SteadyClock::now();
    worker.stop();
    EXPECT_LT(SteadyClock::now() - start, 1s);
    EXPECT_TRUE(job.returned.load()); // the job had let go when stop() returned
    EXPECT_TRUE(job.woken.load());
    EXPECT_EQ(reports.count(), 0u);

    // The wake-up was taken back: the next job waits again, and reports.
    std::atomic<bool> waited{false};
    ASSERT_TRUE(worker.start([&waited](const WorkerThread::Job& job) {
        waited = waitSocket(-1, WaitFor::Read, job.wakeFd(), SteadyClock::now()).end == SocketWait::End::TimedOut;
        job.ready();
    }));
    EXPECT_EQ(reports.next(), worker.generation());
    worker.stop();
    EXPECT_TRUE(waited.load());
}

TEST(WorkerThreadTest, AReportAfterTheStopHasBegunIsNotGiven)
{
    // The job ignores its wake-up and reports once stop() is under way.
    Reports reports;
    WorkerThread worker(reports.callback());
    std::atomic<bool> began{false};
    std::atomic<bool> reported{true};
    ASSERT_TRUE(worker.start([&](const WorkerThread::Job& job) {
        began = true;
        waitSocket(-1, WaitFor::Read, job.wakeFd(), SteadyClock::now() + 30s);
        reported = job.ready();
    }));
    const auto until = SteadyClock::now() + 10s;
    while (!began.load() && SteadyClock::now() < until)
        std::this_thread::yield();
    worker.stop();
    EXPECT_FALSE(reported.load());
    EXPECT_EQ(reports.count(), 0u);
}

TEST(WorkerThreadTest, ANewStartEndsTheWaitingJobAndOnlyTheNewOneReports)
{
    Reports reports;
    WorkerThread worker(reports.callback());
    WaitingJob first;
    ASSERT_TRUE(worker.start(first.work()));
    ASSERT_TRUE(first.waitBegan());
    const std::uint64_t firstGeneration = worker.generation();
    ASSERT_TRUE(worker.start([](const WorkerThread::Job& job) { job.ready(); }));
    EXPECT_TRUE(first.returned.load());
    EXPECT_TRUE(first.woken.load());
    const std::uint64_t g = reports.next();
    EXPECT_EQ(g, worker.generation());
    EXPECT_NE(g, firstGeneration);
    worker.stop();
    EXPECT_EQ(reports.count(), 1u);
}

TEST(WorkerThreadTest, ManyJobsInTurnUseOneThread)
{
    constexpr int kJobs = 6;
    Reports reports;
    WorkerThread worker(reports.callback());
    std::vector<std::uint64_t> generations;
    for (int i = 0; i < kJobs; ++i) {
        ASSERT_TRUE(worker.start([](const WorkerThread::Job& job) { job.ready(); }));
        generations.push_back(worker.generation());
        EXPECT_EQ(reports.next(), generations.back());
    }
    for (int i = 1; i < kJobs; ++i)
        EXPECT_GT(generations[i], generations[i - 1]);
    const std::vector<std::thread::id> threads = reports.threads();
    ASSERT_EQ(threads.size(), static_cast<std::size_t>(kJobs));
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    for (const std::thread::id& t : threads)
        EXPECT_EQ(t, threads.front());
}

TEST(WorkerThreadTest, DestroyingTheWorkerEndsAWaitingJob)
{
    Reports reports;
    WaitingJob job;
    auto worker = std::make_unique<WorkerThread>(reports.callback());
    ASSERT_TRUE(worker->start(job.work()));
    ASSERT_TRUE(job.waitBegan());
    const auto start = SteadyClock::now();
    worker.reset(); // stops and joins
    EXPECT_LT(SteadyClock::now() - start, 1s);
    EXPECT_TRUE(job.returned.load());
    EXPECT_TRUE(job.woken.load());
    EXPECT_EQ(reports.count(), 0u);
}

TEST(WorkerThreadTest, StopWithoutAJobBeginsANewGenerationAtOnce)
{
    Reports reports;
    WorkerThread worker(reports.callback());
    const std::uint64_t before = worker.generation();
    worker.stop(); // no thread yet: nothing to wait for
    EXPECT_NE(worker.generation(), before);
    EXPECT_EQ(reports.count(), 0u);
}
