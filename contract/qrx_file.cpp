#include "qrx_file.h"

#include <algorithm>
#include <cstring>

namespace qrx {

namespace {
constexpr std::size_t kReadBufferSize = 64 * 1024;
}  // namespace

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

NativeFile File::Release() {
    const NativeFile fd = fd_;
    fd_ = kNoFile;
    return fd;
}

bool WriteWholeFile(const std::string& path, std::span<const uint8_t> data) {
    File out = File::Create(path);
    if (!out.IsOpen()) return false;
    const bool written = out.WriteAll(data);
    out.Close();
    return written;
}

FileReader::FileReader(File file) : file_(std::move(file)) { size_ = file_.Size(); }

FileReader FileReader::Open(const std::string& path) {
    int64_t size = 0;
    File file = File::OpenRead(path, &size);
    return FileReader(std::move(file), size);
}

std::size_t FileReader::Read(void* buffer, std::size_t n) {
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n && pos_ < size_) {
        const bool inBuffer = pos_ >= bufferStart_ && pos_ < bufferStart_ + static_cast<int64_t>(bufferLength_);
        if (!inBuffer) {
            // Large reads go straight to the file; small ones refill the buffer.
            // Neither asks for more than the size: the read that would only
            // confirm the end is spared.
            const auto left = static_cast<std::size_t>(size_ - pos_);
            if (n - done >= kReadBufferSize) {
                const std::size_t got = file_.ReadAt(pos_, out + done, std::min(n - done, left));
                done += got;
                pos_ += static_cast<int64_t>(got);
                break;
            }
            // Not cleared first: only what the read fills is ever looked at.
            if (!buffer_) buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kReadBufferSize);
            bufferStart_ = pos_;
            bufferLength_ = file_.ReadAt(pos_, buffer_.get(), std::min(kReadBufferSize, left));
            if (bufferLength_ == 0) break;
        }
        const std::size_t offset = static_cast<std::size_t>(pos_ - bufferStart_);
        const std::size_t take = std::min(n - done, bufferLength_ - offset);
        std::memcpy(out + done, buffer_.get() + offset, take);
        done += take;
        pos_ += static_cast<int64_t>(take);
    }
    if (done < n) {
        std::memset(out + done, 0, n - done);
        // A read at the end still moves the position, as a file read would try to.
        pos_ += static_cast<int64_t>(n - done);
    }
    return done;
}

std::vector<uint8_t> FileReader::ReadBytes(std::size_t n) {
    // Never allocate more than the file can still give.
    const std::size_t available = static_cast<std::size_t>(Remaining());
    std::vector<uint8_t> bytes(std::min(n, available));
    Read(bytes.data(), bytes.size());
    if (n > bytes.size()) pos_ += static_cast<int64_t>(n - bytes.size());
    return bytes;
}

uint8_t FileReader::U8() {
    uint8_t b = 0;
    Read(&b, 1);
    return b;
}

uint16_t FileReader::U16() {
    uint8_t b[2];
    Read(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t FileReader::U32() {
    uint8_t b[4];
    Read(b, 4);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

uint64_t FileReader::U64() {
    const uint64_t low = U32();
    const uint64_t high = U32();
    return low | (high << 32);
}

void FileReader::Close() {
    file_.Close();
    size_ = 0;
    pos_ = 0;
    bufferLength_ = 0;
    buffer_.reset();
}

}  // namespace qrx
