#include "descriptor_source.h"

#include <cerrno>
#include <cstring>

#include "libzip_api.h"

namespace unzip32 {

namespace {

// Large enough that a big member costs one system call per 256 KiB, and that
// the headers and data of many small members come in one read; small enough
// to stay in the cache while libzip copies it out piece by piece.
constexpr std::size_t kWindowSize = 256 << 10;
// Windows start on a page boundary, so a short step back (a local header
// read after the data before it) stays inside the window.
constexpr uint64_t kWindowAlign = 4096;
// A read before the window means members are taken from the end of the
// archive backwards (hosts often list in reverse): the next window then
// ends this far after the read, holding the members before it.
constexpr uint64_t kAheadWhenBackwards = 64 << 10;

}  // namespace

DescriptorSource::DescriptorSource(qrx::File file, uint64_t size) : file_(std::move(file)), size_(size) {
    LibZip()->errorInit(&error_);
}

DescriptorSource::~DescriptorSource() = default;

zip_source_t* DescriptorSource::MakeSource() {
    return LibZip()->sourceFunctionCreate(&DescriptorSource::Callback, this, nullptr);
}

zip_int64_t DescriptorSource::Fail(int zipError, int systemError) {
    LibZip()->errorSet(&error_, zipError, systemError);
    return -1;
}

zip_int64_t DescriptorSource::Read(uint8_t* data, uint64_t length) {
    if (position_ >= size_) return 0;
    length = std::min(length, size_ - position_);
    uint64_t done = 0;
    while (done < length) {
        const uint64_t at = position_ + done;
        // A read as large as the window gains nothing from a copy through
        // it, even where the window holds its start.
        if (length - done >= kWindowSize) {
            const int64_t got = qrx::ReadAtOrFail(file_.Handle(), data + done, static_cast<std::size_t>(length - done),
                                             static_cast<int64_t>(at));
            if (got < 0) return Fail(ZIP_ER_READ, errno);
            done += static_cast<uint64_t>(got);
            break;
        }
        if (at >= windowStart_ && at < windowStart_ + windowLength_) {
            const uint64_t from = at - windowStart_;
            const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(length - done, windowLength_ - from));
            std::memcpy(data + done, window_.get() + from, n);
            done += n;
            continue;
        }
        if (!window_) window_ = std::make_unique<uint8_t[]>(kWindowSize);
        const bool backwards = windowLength_ > 0 && at < windowStart_;
        const uint64_t start = backwards && at + kAheadWhenBackwards > kWindowSize
                                   ? at + kAheadWhenBackwards - kWindowSize
                                   : (backwards ? 0 : at);
        windowStart_ = start - start % kWindowAlign;
        const int64_t got = qrx::ReadAtOrFail(file_.Handle(), window_.get(), kWindowSize, static_cast<int64_t>(windowStart_));
        windowLength_ = got > 0 ? static_cast<std::size_t>(got) : 0;
        if (got < 0) return Fail(ZIP_ER_READ, errno);
        if (windowStart_ + windowLength_ <= at) break;  // the file is shorter than it was
    }
    position_ += done;
    return static_cast<zip_int64_t>(done);
}

zip_int64_t DescriptorSource::Seek(const void* data, uint64_t length) {
    if (length < sizeof(zip_source_args_seek_t)) return Fail(ZIP_ER_INVAL, 0);
    zip_source_args_seek_t args;
    std::memcpy(&args, data, sizeof args);
    int64_t base = 0;
    switch (args.whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<int64_t>(position_); break;
        case SEEK_END: base = static_cast<int64_t>(size_); break;
        default: return Fail(ZIP_ER_INVAL, 0);
    }
    // Within the file only; the sum cannot overflow for a file's offsets.
    if ((args.offset < 0 && -args.offset > base) ||
        (args.offset > 0 && static_cast<uint64_t>(args.offset) > size_ - static_cast<uint64_t>(base))) {
        return Fail(ZIP_ER_INVAL, 0);
    }
    position_ = static_cast<uint64_t>(base + args.offset);
    return 0;
}

zip_int64_t DescriptorSource::Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& source = *static_cast<DescriptorSource*>(self);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            source.position_ = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return source.Read(static_cast<uint8_t*>(data), length);
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            if (length < sizeof(zip_stat_t)) return source.Fail(ZIP_ER_INVAL, 0);
            auto* st = static_cast<zip_stat_t*>(data);
            LibZip()->statInit(st);
            st->size = source.size_;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return LibZip()->errorToData(&source.error_, data, length);
        case ZIP_SOURCE_FREE:
            return 0;  // the object belongs to the archive that made the source
        case ZIP_SOURCE_SEEK:
            return source.Seek(data, length);
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(source.position_);
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_SEEKABLE;
        default:
            return source.Fail(ZIP_ER_OPNOTSUPP, 0);
    }
}

}  // namespace unzip32
