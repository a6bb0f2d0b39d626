/*
 * post appends a job to the waiting deque with a ticket equal to its index in done_, and starts a
 * thread only when none is idle and the cap allows. Worker threads and waiting callers take jobs
 * from the front through run_first, which releases the mutex while a job runs and then marks its
 * ticket and wakes waiters. One mutex guards every member.
 */
#include "core/concurrency/job_queue.h"

#include <system_error>

namespace qv::concurrency {

JobQueue::JobQueue(std::size_t max_threads) : max_threads_(max_threads) {}

JobQueue::~JobQueue() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    posted_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

JobQueue::Ticket JobQueue::post(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    // Tickets count up from 0 and are never reused, because done_ grows by one entry on each post.
    const Ticket ticket = done_.size();
    done_.push_back(0);
    waiting_.emplace_back(ticket, std::move(job));
    if (idle_ == 0 && threads_.size() < max_threads_) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Without a thread of its own the job runs here.
            if (threads_.empty()) run_first(lock);
        }
    }
    lock.unlock();
    posted_.notify_one();
    return ticket;
}

bool JobQueue::finished(Ticket ticket) const {
    const std::lock_guard lock(mutex_);
    return done_.at(ticket) != 0;
}

void JobQueue::wait(Ticket ticket) {
    std::unique_lock lock(mutex_);
    while (done_.at(ticket) == 0) {
        if (!waiting_.empty()) {
            run_first(lock);
        } else {
            // Nothing is left to run here, so the job is still running on another thread;
            // finished_ wakes this call when a job completes.
            finished_.wait(lock);
        }
    }
}

void JobQueue::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        posted_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        --idle_;
        if (stopping_) return;
        run_first(lock);
    }
}

void JobQueue::run_first(std::unique_lock<std::mutex>& lock) {
    auto [ticket, job] = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    job();
    lock.lock();
    done_[ticket] = 1;
    finished_.notify_all();
}

}  // namespace qv::concurrency
