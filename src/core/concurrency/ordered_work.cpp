/*
 * Runs count pieces of work on a pool of threads while handing each piece to take strictly in
 * index order on the calling thread. OrderedRun keeps a ring of window done flags indexed modulo
 * window. A worker may claim piece next_ only while it is below taken_ + window, so no more than
 * window pieces run ahead of the consumer. The first exception from work or take stops the run,
 * every thread is joined, and then that exception is rethrown.
 */
#include "core/concurrency/ordered_work.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::concurrency {

std::size_t worker_count() {
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when it cannot tell, which the clamp turns into 1, and the
    // result never exceeds 8.
    return std::clamp<std::size_t>(cores, 1, 8);
}

namespace {

class OrderedRun {
  public:
    OrderedRun(std::size_t count, std::size_t window, const std::function<void(std::size_t)>& work)
        : count_(count), window_(window), work_(work), done_(window, false) {}

    void worker() {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(
                    lock, [&] { return stopped_ || next_ >= count_ || next_ < taken_ + window_; });
                if (stopped_ || next_ >= count_) return;
                index = next_++;
            }
            try {
                work_(index);
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            {
                std::lock_guard lock(mutex_);
                // Slot reuse is sound because piece i + window can only be claimed after taken(i)
                // has cleared this slot. With window 4, claiming piece 5 needs taken_ of at least
                // 2, so slot 1 is already free.
                done_[index % window_] = true;
            }
            changed_.notify_all();
        }
    }

    // Waits until piece `index` is done; false when the run was stopped.
    bool wait_for(std::size_t index) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || done_[index % window_]; });
        return !stopped_;
    }

    void taken(std::size_t index) {
        {
            std::lock_guard lock(mutex_);
            done_[index % window_] = false;
            taken_ = index + 1;
        }
        changed_.notify_all();
    }

    void fail(std::exception_ptr error) {
        {
            std::lock_guard lock(mutex_);
            // Only the first error is kept, and stop passes null, so stopping never erases an
            // earlier error.
            if (!error_) error_ = std::move(error);
            stopped_ = true;
        }
        changed_.notify_all();
    }

    void stop() { fail(nullptr); }

    std::exception_ptr error() {
        std::lock_guard lock(mutex_);
        return error_;
    }

  private:
    const std::size_t count_;
    const std::size_t window_;
    // Held by reference, which works because run_ordered joins every worker before its work
    // argument goes out of scope.
    const std::function<void(std::size_t)>& work_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> done_;
    std::size_t next_ = 0;
    std::size_t taken_ = 0;
    bool stopped_ = false;
    std::exception_ptr error_;
};

}  // namespace

void run_ordered(std::size_t count, const std::function<void(std::size_t)>& work,
                 const std::function<void(std::size_t)>& take, OrderedWorkOptions options) {
    const std::size_t window = std::max<std::size_t>(options.window, 1);
    std::size_t threads = options.threads == 0 ? worker_count() : options.threads;
    // Never more threads than pieces or window slots. With one or none, everything runs in order
    // on the caller, and a count of 0 does nothing.
    threads = std::min(threads, std::min(count, window));
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
            take(i);
        }
        return;
    }

    OrderedRun run(count, window, work);
    std::vector<std::thread> pool;
    pool.reserve(threads);
    try {
        for (std::size_t t = 0; t < threads; ++t) pool.emplace_back([&run] { run.worker(); });
        for (std::size_t i = 0; i < count; ++i) {
            // false once a worker has failed; the loop then ends without taking later pieces.
            if (!run.wait_for(i)) break;
            take(i);
            run.taken(i);
        }
    } catch (...) {
        run.fail(std::current_exception());
    }
    // Also called on success, so workers blocked on a full window or an empty queue wake and
    // return before the joins.
    run.stop();
    for (std::thread& thread : pool) thread.join();
    if (std::exception_ptr error = run.error()) std::rethrow_exception(error);
}

}  // namespace qv::concurrency
