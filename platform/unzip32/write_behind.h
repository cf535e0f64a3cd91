// Writes a large member's pieces on a second thread while the next piece is
// decoded, so the copy into the file system overlaps the inflating. At most
// a few pieces wait at once; they are written in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace unzip32 {

class WriteBehind {
public:
    static constexpr std::size_t kPieceSize = 1 << 20;

    // write puts one piece into the output; false stops all further writes.
    explicit WriteBehind(std::function<bool(const char*, std::size_t)> write);
    // Waits for the writes handed over so far.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // A buffer of kPieceSize bytes to decode the next piece into, once one
    // is free.
    char* Next();
    // Hands size bytes of the buffer Next gave to the writer. False once a
    // write has failed: there is no point decoding further.
    bool Put(std::size_t size);
    // Waits for every write; true when all succeeded.
    bool Finish();

private:
    static constexpr int kDepth = 3;

    void Run();

    std::function<bool(const char*, std::size_t)> write_;
    char* buffers_[kDepth];
    std::size_t sizes_[kDepth] = {};
    int head_ = 0;     // the slot Next hands out
    int tail_ = 0;     // the slot written next
    int pending_ = 0;  // slots handed over and not yet written
    bool done_ = false;
    bool failed_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread writer_;
};

}  // namespace unzip32
