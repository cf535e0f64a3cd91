/*
 * Runs tasks on worker threads that share one queue, with one mutex over the queue, done flags and
 * counters. Submit wakes a worker through queued_; RunFront, used by workers and WaitRunning,
 * marks the ticket done and signals finished_. There is one waitingFor_ and one notify_one, so
 * only one thread may wait at a time.
 */
#include "job_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

namespace qrx::host {

JobPool::JobPool(unsigned threads) {
    // Interrupts go to the thread that made the pool: the one that tidies up.
    sigset_t all;
    sigset_t saved;
    sigemptyset(&all);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&all, s);
    ::pthread_sigmask(SIG_BLOCK, &all, &saved);
    // New threads inherit the signal mask, so it is blocked before they start.
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

JobPool::~JobPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& t : threads_) t.join();
}

uint64_t JobPool::Submit(std::function<void()> task) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The ticket is the task's index in done_, which never shrinks.
    const uint64_t ticket = done_.size();
    done_.push_back(false);
    if (threads_.empty()) {
        // Unlocked so that the task may itself call Submit.
        lock.unlock();
        task();
        lock.lock();
        done_[ticket] = true;
        return ticket;
    }
    queue_.emplace_back(ticket, std::move(task));
    lock.unlock();
    queued_.notify_one();
    return ticket;
}

void JobPool::Wait(uint64_t ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    waitingFor_ = ticket;
    finished_.wait(lock, [&] { return done_[ticket]; });
    waitingFor_ = UINT64_MAX;
}

void JobPool::WaitAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    waitingForAll_ = true;
    // An empty queue isn't enough: running_ counts tasks already taken off it.
    finished_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
    waitingForAll_ = false;
}

// Runs whatever is at the front, not just this ticket. Once the queue is empty, an unfinished
// ticket must be running on another thread.
void JobPool::WaitRunning(uint64_t ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_[ticket] && !queue_.empty()) RunFront(lock);
    waitingFor_ = ticket;
    finished_.wait(lock, [&] { return done_[ticket]; });
    waitingFor_ = UINT64_MAX;
}

void JobPool::RunFront(std::unique_lock<std::mutex>& lock) {
    auto [ticket, task] = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    task();
    lock.lock();
    --running_;
    done_[ticket] = true;
    // Wakes the waiter only when its condition holds.
    if (ticket == waitingFor_ || (waitingForAll_ && running_ == 0 && queue_.empty())) finished_.notify_one();
}

void JobPool::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Reached empty only when stopping, so queued tasks still run first.
        if (queue_.empty()) return;
        RunFront(lock);
    }
}

unsigned ProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the allowed processors: 2 if the process is bound to 2 of 8.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

}  // namespace qrx::host
