// Text written by a thread of its own from a few large buffers, so that a
// long document is written while the rest of it is still being made, in
// bounded memory: the maker waits when every buffer is queued.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qrx::host {

class OutputRing {
public:
    // write is called with the pieces in the order handed in, on the
    // ring's thread (or in WriteHere, on the maker's), never on both at
    // once; once it returns false nothing more is written.
    OutputRing(std::function<bool(std::string_view)> write, std::size_t buffers = 3, std::size_t size = 1 << 20);
    ~OutputRing();  // Finish
    OutputRing(const OutputRing&) = delete;
    OutputRing& operator=(const OutputRing&) = delete;

    // The size each buffer is made with, to fill before handing it in.
    std::size_t size() const { return size_; }
    // Queues the first used bytes of text to be written, and gives text a
    // free buffer in exchange (size() bytes long, its contents stale).
    // False once a write failed: what is handed in then is dropped.
    bool Hand(std::string& text, std::size_t used);
    // Writes text on the calling thread, once everything handed in before
    // is written: for a maker that would only wait while the ring's thread
    // writes. False once a write failed, this one or one before.
    bool WriteHere(std::string_view text);
    // Returns once everything handed in is written (or dropped after a
    // failed write); false when a write failed. Later Hands are dropped.
    bool Finish();

private:
    struct Piece {
        std::string text;
        std::size_t used = 0;
    };
    void Start();
    void Work();

    const std::function<bool(std::string_view)> write_;
    const std::size_t size_;
    std::size_t buffers_ = 1;  // free ones the ring's thread makes as it starts
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Piece> queued_;      // to write, oldest first
    std::vector<std::string> free_;  // written, to fill again
    bool failed_ = false;
    bool finishing_ = false;
    bool writing_ = false;  // the ring's thread is writing a piece taken off queued_
    std::thread thread_;  // started by the first Hand
};

}  // namespace qrx::host
