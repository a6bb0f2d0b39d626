#pragma once

#include <cstddef>
#include <functional>

// Spreading independent pieces of work over the processor's cores while the
// results are still taken in order, for outputs that must be the same bytes
// however many cores did the work.
namespace qv::concurrency {

// The number of threads worth starting for work that only computes: the
// processor's cores, at least one, at most eight.
std::size_t worker_count();

struct OrderedWorkOptions {
    // Threads running `work`; 0 means worker_count(). With one, everything
    // runs on the calling thread, work and take alternating.
    std::size_t threads = 0;
    // At most this many pieces are worked on or waiting to be taken at any
    // time: the caller keeps that many result slots (slot = index % window)
    // and memory stays bounded however many pieces there are.
    std::size_t window = 16;
};

// Runs `work(i)` for every i in [0, count) on worker threads and `take(i)`
// on the calling thread for every i in increasing order, each after its
// work has finished; work(i + window) starts only after take(i) has
// returned. The first exception from either stops the rest (work already
// running is finished and dropped) and is rethrown here once every thread
// has stopped.
void run_ordered(std::size_t count, const std::function<void(std::size_t)>& work,
                 const std::function<void(std::size_t)>& take, OrderedWorkOptions options = {});

}  // namespace qv::concurrency
