/*
 * Tests a queue that runs posted jobs on a chosen number of worker threads and lets a caller wait
 * on each job's ticket. The tests check that every job runs exactly once with 0, 1 and 3 threads,
 * and that with no threads the waiting caller runs the job itself. They also check that destroying
 * the queue drops jobs not yet started while the running one is allowed to finish.
 */
#include "core/concurrency/job_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace qv::concurrency {
namespace {

TEST(JobQueue, EveryJobRunsOnceWhicheverOrderItIsWaitedFor) {
    // With 0 threads, no worker exists, and every job runs only because a caller waits for it.
    for (const std::size_t threads : {0u, 1u, 3u}) {
        std::vector<int> results(500, 0);
        std::vector<JobQueue::Ticket> tickets;
        JobQueue jobs(threads);
        for (std::size_t i = 0; i < results.size(); ++i)
            tickets.push_back(jobs.post([&results, i] { results[i] += static_cast<int>(i); }));
        // Waited for from the last: the caller runs the others meanwhile.
        for (std::size_t i = tickets.size(); i > 0; --i) {
            jobs.wait(tickets[i - 1]);
            EXPECT_TRUE(jobs.finished(tickets[i - 1]));
        }
        for (std::size_t i = 0; i < results.size(); ++i)
            ASSERT_EQ(results[i], static_cast<int>(i)) << threads << " threads";
    }
}

TEST(JobQueue, WithoutThreadsTheWaitingCallerRunsTheJobs) {
    JobQueue jobs(0);
    std::thread::id ran_on;
    const JobQueue::Ticket ticket = jobs.post([&ran_on] { ran_on = std::this_thread::get_id(); });
    // No worker exists to run the job, so it has not run before wait is called.
    EXPECT_FALSE(jobs.finished(ticket));
    jobs.wait(ticket);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(JobQueue, JobsNotStartedAreDroppedWithTheQueue) {
    std::atomic<int> ran{0};
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread later;
    {
        JobQueue jobs(1);
        jobs.post([&] {
            started.set_value();
            released.wait();
            ++ran;
        });
        started.get_future().wait();
        // The only worker is held inside the first job, so these ten jobs are still queued when
        // the block ends.
        for (int i = 0; i < 10; ++i) jobs.post([&ran] { ++ran; });
        // The running job ends while the queue is being destroyed.
        later = std::thread([&release] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release.set_value();
        });
    }
    later.join();
    // Only the held job ran; the ten queued ones were dropped when the queue was destroyed.
    EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace qv::concurrency
