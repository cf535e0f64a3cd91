#include "output_ring.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

namespace qrx::host {

OutputRing::OutputRing(std::function<bool(std::string_view)> write, std::size_t buffers, std::size_t size)
    : write_(std::move(write)), size_(size) {
    // One buffer is always the maker's: the others are queued or free,
    // made on the ring's thread so that their pages fault there.
    buffers_ = buffers > 1 ? buffers - 1 : 1;
}

OutputRing::~OutputRing() { Finish(); }

void OutputRing::Start() {
    // Interrupts go to the thread that made the ring, as with JobPool.
    sigset_t all;
    sigset_t saved;
    sigemptyset(&all);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&all, s);
    ::pthread_sigmask(SIG_BLOCK, &all, &saved);
    thread_ = std::thread([this] { Work(); });
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

bool OutputRing::Hand(std::string& text, std::size_t used) {
    // The thread starts with the first piece: a maker that only writes
    // here needs none.
    if (!thread_.joinable() && !finishing_) Start();
    std::unique_lock lock(mutex_);
    if (failed_ || finishing_) return false;
    changed_.wait(lock, [this] { return !free_.empty() || failed_; });
    if (failed_) return false;
    queued_.push_back({std::move(text), used});
    text = std::move(free_.back());
    free_.pop_back();
    changed_.notify_all();
    return true;
}

bool OutputRing::WriteHere(std::string_view text) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return (queued_.empty() && !writing_) || failed_; });
    if (failed_ || finishing_) return false;
    lock.unlock();
    if (text.empty() || write_(text)) return true;
    lock.lock();
    failed_ = true;
    return false;
}

bool OutputRing::Finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    return !failed_;
}

void OutputRing::Work() {
    for (std::size_t i = 0; i < buffers_; ++i) {
        std::string buffer(size_, '\0');
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(buffer));
        changed_.notify_all();
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queued_.empty() || finishing_; });
        if (queued_.empty()) return;
        Piece piece = std::move(queued_.front());
        queued_.erase(queued_.begin());
        writing_ = true;
        const bool failed = failed_;
        lock.unlock();
        // After a failure the rest is dropped unwritten; its buffer still goes back.
        const bool ok = failed || piece.used == 0 || write_(std::string_view(piece.text.data(), piece.used));
        // A smaller buffer handed in goes back at full size, grown here.
        if (piece.text.size() < size_) piece.text.resize(size_);
        lock.lock();
        writing_ = false;
        if (!ok) failed_ = true;
        free_.push_back(std::move(piece.text));
        changed_.notify_all();
    }
}

}  // namespace qrx::host
