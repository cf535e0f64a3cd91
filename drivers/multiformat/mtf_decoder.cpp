#include "mtf_decoder.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "qrx5drv_driver.h"

namespace qrx::multiformat {

namespace {

constexpr uint8_t kCompressedMark = 0xBE;
constexpr uint8_t kCompressedKindA = 0xAE;
constexpr uint8_t kCompressedKindB = 0xAF;

constexpr int kItemsPerGroup = 8;
constexpr unsigned kLengthShift = 10;
constexpr unsigned kDistanceMask = 0x3FF;
constexpr unsigned kMinLength = 3;
constexpr unsigned kMaxLength = (0xFFFFu >> kLengthShift) + kMinLength;
constexpr std::size_t kWindowSize = 1024;  // the farthest a reference reaches back

constexpr std::size_t kInputBlock = 16384;
constexpr std::size_t kOutputChunk = 1024 * 1024;

// Input held in memory.
class SpanInput {
public:
    explicit SpanInput(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool Next(uint8_t& byte) {
        if (at_ >= bytes_.size()) return false;
        byte = bytes_[at_++];
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Input read from a file one block at a time, each block continuing where the
// previous one ended.
class FileInput {
public:
    FileInput(const qrx::File& file, int64_t start) : file_(file), position_(start) {}
    bool Next(uint8_t& byte) {
        if (at_ == length_ && !Refill()) return false;
        byte = block_[at_++];
        return true;
    }

private:
    bool Refill() {
        length_ = file_.ReadAt(position_, block_.data(), block_.size());
        position_ += static_cast<int64_t>(length_);
        at_ = 0;
        return length_ > 0;
    }
    const qrx::File& file_;
    int64_t position_;
    std::vector<uint8_t> block_ = std::vector<uint8_t>(kInputBlock);
    std::size_t at_ = 0;
    std::size_t length_ = 0;
};

// Appends a back reference at out[at]: byte by byte, so that a copy may
// repeat bytes it has itself just written.
inline void CopyBack(uint8_t* out, std::size_t at, std::size_t distance, std::size_t length) {
    const uint8_t* from = out + at - distance;
    uint8_t* to = out + at;
    if (distance >= length) {
        std::copy(from, from + length, to);
    } else {
        for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
    }
}

// Output kept whole in memory, in a buffer sized once for all it can receive.
class VectorOutput {
public:
    VectorOutput(std::vector<uint8_t>& bytes, std::size_t most) : bytes_(bytes) { bytes_.resize(most); }
    ~VectorOutput() { bytes_.resize(used_); }
    void Put(uint8_t byte) { bytes_[used_++] = byte; }
    void Copy(std::size_t distance, std::size_t length) {
        CopyBack(bytes_.data(), used_, distance, length);
        used_ += length;
    }

private:
    std::vector<uint8_t>& bytes_;
    std::size_t used_ = 0;
};

// Output written to a file in chunks, keeping the last window of bytes for
// back references.
class FileOutput {
public:
    explicit FileOutput(qrx::File& out) : out_(out), buffer_(kWindowSize + kOutputChunk + kMaxLength) {}
    void Put(uint8_t byte) {
        buffer_[used_++] = byte;
        if (used_ >= kWindowSize + kOutputChunk) Flush();
    }
    void Copy(std::size_t distance, std::size_t length) {
        CopyBack(buffer_.data(), used_, distance, length);
        used_ += length;
        if (used_ >= kWindowSize + kOutputChunk) Flush();
    }
    // Writes what is new and keeps the last window, already written, at the front.
    void Flush() {
        if (ok_ && !out_.WriteAll(buffer_.data() + written_, used_ - written_)) {
            ok_ = false;
            cause_ = errno;
        }
        const std::size_t keep = std::min(used_, kWindowSize);
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(used_ - keep),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(used_), buffer_.begin());
        used_ = keep;
        written_ = keep;
    }
    bool Finish() {
        Flush();
        return ok_;
    }
    int Cause() const { return cause_; }

private:
    qrx::File& out_;
    std::vector<uint8_t> buffer_;
    std::size_t used_ = 0;
    std::size_t written_ = 0;  // bytes at the front already written
    bool ok_ = true;
    int cause_ = 0;  // errno of the write that failed
};

// Decodes until size bytes exist. A reference of distance 0 or one reaching
// before the first output byte, or input that ends early, stops the decoding.
template <typename Input, typename Output>
bool Expand(Input& in, Output& out, uint64_t size) {
    uint64_t produced = 0;
    while (produced < size) {
        uint8_t flags;
        if (!in.Next(flags)) return false;
        for (int k = 0; k < kItemsPerGroup && produced < size; ++k) {
            if (flags & (1u << k)) {
                uint8_t literal;
                if (!in.Next(literal)) return false;
                out.Put(literal);
                ++produced;
                continue;
            }
            uint8_t lo, hi;
            if (!in.Next(lo) || !in.Next(hi)) return false;
            const unsigned word = lo | (static_cast<unsigned>(hi) << 8);
            const uint64_t distance = word & kDistanceMask;
            const uint64_t length = std::min<uint64_t>((word >> kLengthShift) + kMinLength, size - produced);
            if (distance == 0 || distance > produced) return false;
            out.Copy(static_cast<std::size_t>(distance), static_cast<std::size_t>(length));
            produced += length;
        }
    }
    return true;
}

}  // namespace

bool IsMtfCompressed(std::span<const uint8_t> head) {
    return head.size() >= 2 && head[1] == kCompressedMark &&
           (head[0] == kCompressedKindA || head[0] == kCompressedKindB);
}

MtfExpansion ExpandMtf(std::span<const uint8_t> stream, std::size_t size) {
    MtfExpansion result;
    // Every two input bytes give at most kMaxLength output bytes, so no stream
    // of this length needs more room than that.
    const std::size_t most = stream.size() / 2 * kMaxLength + stream.size();
    SpanInput in(stream);
    {
        VectorOutput out(result.bytes, std::min(size, most));
        result.complete = Expand(in, out, size);
    }
    return result;
}

bool ExpandMtfFile(const qrx::File& source, int64_t streamStart, int64_t size, qrx::File& out) {
    if (size < 0) {
        qrx::SetFailureReason("negative entry size " + std::to_string(size));
        return false;
    }
    FileInput in(source, streamStart);
    FileOutput sink(out);
    const bool complete = Expand(in, sink, static_cast<uint64_t>(size));
    if (!sink.Finish()) {
        errno = sink.Cause();
        qrx::SetSystemFailure("cannot write the output file");
        return false;
    }
    if (!complete) {
        qrx::SetFailureReason("MTF stream is damaged or cut: it does not expand to the entry's " +
                              std::to_string(size) + " bytes");
    }
    return complete;
}

}  // namespace qrx::multiformat
