#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qv::concurrency {

// Jobs handed to a few threads of their own while the caller goes on with
// its work. Threads start only as jobs wait for one, so a caller that posts
// nothing starts none. Waiting for a job, the caller runs waiting jobs
// itself, so that its core does not stand idle meanwhile.
class JobQueue {
  public:
    using Ticket = std::size_t;

    explicit JobQueue(std::size_t max_threads);
    // Jobs not yet started are dropped; running ones are waited for.
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Queues a job, which must not throw. When no thread can be started it
    // runs at once on the calling thread.
    Ticket post(std::function<void()> job);
    bool finished(Ticket ticket) const;
    // Returns once the job has run, running waiting jobs meanwhile.
    void wait(Ticket ticket);

  private:
    void work();
    // Runs the first waiting job; the lock is released while it runs.
    void run_first(std::unique_lock<std::mutex>& lock);

    std::size_t max_threads_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::condition_variable finished_;
    std::deque<std::pair<Ticket, std::function<void()>>> waiting_;
    std::vector<char> done_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace qv::concurrency
