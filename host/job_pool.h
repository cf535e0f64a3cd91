// A fixed set of threads running the tasks handed to it, and a way to wait
// for one task in particular. Without threads a task runs as it is handed in.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qrx::host {

class JobPool {
public:
    explicit JobPool(unsigned threads);
    ~JobPool();  // runs what is queued, then joins
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    unsigned threads() const { return static_cast<unsigned>(threads_.size()); }
    // Queues the task; returns its ticket (counting from 0).
    uint64_t Submit(std::function<void()> task);
    // Returns once the task of this ticket has run.
    void Wait(uint64_t ticket);
    // The same, running tasks still queued meanwhile on the calling thread,
    // which would otherwise only wait: for tasks that any thread may run.
    void WaitRunning(uint64_t ticket);
    // Returns once every task handed in so far has run.
    void WaitAll();

private:
    void Work();
    // Runs the task at the queue's front with the lock held on entry and
    // exit (released while it runs).
    void RunFront(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<std::pair<uint64_t, std::function<void()>>> queue_;
    std::vector<bool> done_;
    uint64_t waitingFor_ = UINT64_MAX;
    bool waitingForAll_ = false;
    unsigned running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The pool a caller made beforehand, or else one of its own with this many
// threads; every task handed to it has run once this goes, so that tasks
// may use what was made before it.
class PoolInUse {
public:
    PoolInUse(JobPool* given, unsigned threads) : pool_(given ? *given : own_.emplace(threads)) {}
    ~PoolInUse() { pool_.WaitAll(); }
    PoolInUse(const PoolInUse&) = delete;
    PoolInUse& operator=(const PoolInUse&) = delete;
    JobPool& get() { return pool_; }

private:
    std::optional<JobPool> own_;  // before pool_, which may be it
    JobPool& pool_;
};

// The number of processors this process may run on.
unsigned ProcessorCount();

}  // namespace qrx::host
