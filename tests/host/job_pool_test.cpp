// The pool of threads that makes the JSON of large listings.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "job_pool.h"

namespace qrx::host {
namespace {

// WaitAll returns only once every task handed in has run, those still
// queued and those running alike, and the pool takes tasks again after it.
TEST(JobPool, WaitAllWaitsForEveryTask) {
    JobPool pool(3);
    std::atomic<int> done{0};
    for (int round = 1; round <= 2; ++round) {
        for (int i = 0; i < 20; ++i) {
            pool.Submit([&done] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                done.fetch_add(1);
            });
        }
        pool.WaitAll();
        EXPECT_EQ(done.load(), 20 * round);
    }
    // Nothing handed in: nothing to wait for.
    pool.WaitAll();
    JobPool none(0);
    none.Submit([&done] { done.fetch_add(1); });
    none.WaitAll();
    EXPECT_EQ(done.load(), 41);
}

}  // namespace
}  // namespace qrx::host
