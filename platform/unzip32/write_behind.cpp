/*
 * Passes pieces from a decoding caller to one writer thread through a ring of three buffers. The
 * caller alternates Next and Put, then calls Finish, while Run hands the slots to write_ in the
 * same order. The mutex guards indices, count and flags, and changed_ wakes both sides.
 */
#include "write_behind.h"

#include <memory>

namespace unzip32 {

namespace {

// One writer at a time (the library's calls do not overlap), so one set of
// buffers serves them all. Never freed, like the buffer of small members.
char* const* PieceBuffers() {
    static char* const* const buffers = [] {
        static char* set[3];
        for (char*& b : set) b = new char[WriteBehind::kPieceSize];
        return set;
    }();
    return buffers;
}

}  // namespace

WriteBehind::WriteBehind(std::function<bool(const char*, std::size_t)> write) : write_(std::move(write)) {
    static_assert(kDepth == 3, "PieceBuffers makes three");
    char* const* buffers = PieceBuffers();
    for (int i = 0; i < kDepth; ++i) buffers_[i] = buffers[i];
    writer_ = std::thread([this] { Run(); });
}

WriteBehind::~WriteBehind() { Finish(); }

void WriteBehind::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ > 0 || done_; });
        if (pending_ == 0) return;  // done, and all written
        const int slot = tail_;
        // After a failed write the later slots are still released, unwritten, so a caller waiting
        // in Next is not stuck.
        const bool skip = failed_;
        lock.unlock();
        // Runs unlocked so the caller can go on; the slot stays counted in pending_ meanwhile, so
        // Next cannot hand it out.
        const bool written = skip || write_(buffers_[slot], sizes_[slot]);
        lock.lock();
        if (!written) failed_ = true;
        tail_ = (tail_ + 1) % kDepth;
        --pending_;
        changed_.notify_all();
    }
}

char* WriteBehind::Next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_ < kDepth; });
    return buffers_[head_];
}

bool WriteBehind::Put(std::size_t size) {
    std::lock_guard lock(mutex_);
    sizes_[head_] = size;
    head_ = (head_ + 1) % kDepth;
    ++pending_;
    changed_.notify_all();
    return !failed_;
}

bool WriteBehind::Finish() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    // No longer joinable after the first call, so the destructor may follow an explicit Finish.
    if (writer_.joinable()) writer_.join();
    return !failed_;
}

}  // namespace unzip32
