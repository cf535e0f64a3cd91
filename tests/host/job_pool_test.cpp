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

// WaitRunning returns once its task has run, having run tasks still
// queued on the waiting thread meanwhile; it works with a pool of one
// thread that is busy elsewhere.
TEST(JobPool, WaitRunningRunsQueuedTasksMeanwhile) {
    JobPool pool(1);
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    pool.Submit([&held, &release] {
        held = true;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    });
    while (!held.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    std::atomic<int> done{0};
    std::thread::id ranOn;
    for (int i = 0; i < 5; ++i) pool.Submit([&done] { done.fetch_add(1); });
    const uint64_t last = pool.Submit([&done, &ranOn] {
        ranOn = std::this_thread::get_id();
        done.fetch_add(1);
    });
    // The pool's one thread is held: only this thread can run the others.
    pool.WaitRunning(last);
    EXPECT_EQ(done.load(), 6);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    release = true;
    pool.WaitAll();
}

}  // namespace
}  // namespace qrx::host
