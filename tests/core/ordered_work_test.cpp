/*
 * Tests run_ordered, which calls a work function for each index below a count, possibly on several
 * threads, and a take function for each index strictly in order. The first test checks three
 * things with a window of 3: take sees 0..199 in order, work never runs a window ahead of what was
 * taken, and overlapping work calls never exceed the thread count. The second test checks that an
 * error in either function ends the run and is rethrown.
 */
#include "core/concurrency/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace qv::concurrency {
namespace {

TEST(OrderedWork, TakesEveryPieceInOrderWithinTheWindow) {
    for (const std::size_t threads : {1u, 2u, 4u}) {
        const OrderedWorkOptions options{.threads = threads, .window = 3};
        std::vector<std::size_t> slots(options.window);
        std::vector<std::size_t> taken;
        std::atomic<std::size_t> running{0};
        std::atomic<std::size_t> most{0};
        std::atomic<std::size_t> last_taken{0};
        run_ordered(
            200,
            [&](std::size_t i) {
                // Never more than the window ahead of what was taken.
                EXPECT_LT(i, last_taken.load() + options.window);
                const std::size_t now = ++running;
                std::size_t seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                // Work writes into a ring of window slots. With a window of 3, index 5 uses slot
                // 2, which take must already have read for index 2. The bound checked above is
                // what makes this write correct.
                slots[i % options.window] = i * i;
                --running;
            },
            [&](std::size_t i) {
                EXPECT_EQ(slots[i % options.window], i * i);
                taken.push_back(i);
                last_taken = i + 1;
            },
            options);
        ASSERT_EQ(taken.size(), 200u);
        for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], i);
        EXPECT_LE(most.load(), threads);
    }
}

TEST(OrderedWork, TheFirstErrorStopsTheRunAndReachesTheCaller) {
    for (const bool in_take : {false, true}) {
        std::size_t taken = 0;
        EXPECT_THROW(run_ordered(
                         1000,
                         [&](std::size_t i) {
                             if (!in_take && i == 10) throw std::runtime_error("work failed");
                         },
                         [&](std::size_t i) {
                             if (in_take && i == 10) throw std::runtime_error("take failed");
                             ++taken;
                         },
                         {.threads = 2, .window = 4}),
                     std::runtime_error);
        // Pieces after the failed one are never taken.
        if (in_take) {
            EXPECT_EQ(taken, 10u);
        } else {
            // When work fails at 10, other threads may have finished lower pieces, but the run
            // need not take them all, so only an upper bound holds.
            EXPECT_LE(taken, 10u);
        }
    }
}

}  // namespace
}  // namespace qv::concurrency
