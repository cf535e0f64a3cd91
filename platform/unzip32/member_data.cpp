#include "member_data.h"

#include <algorithm>
#include <climits>

#include "crc32_fold.h"
#include "unzip32.h"

namespace unzip32 {

namespace {

// Raw data is read this much at a time: a large member costs one system
// call per piece, read straight into the buffer past the archive's window.
constexpr std::size_t kInputSize = 256 << 10;
constexpr int kRawDeflate = -15;  // window bits: deflate data with no header

int OpenFailure(zip_t* zip) {
    switch (LibZip()->errorCodeZip(LibZip()->getError(zip))) {
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
            return kBadPassword;
        case ZIP_ER_COMPNOTSUPP:
        case ZIP_ER_ENCRNOTSUPP:
            return kUnsupported;
        default:
            return kBadData;
    }
}

// What the raw path needs to know and check; anything else is left to libzip.
bool TakenRaw(const zip_stat_t& st) {
    constexpr zip_uint64_t kNeeded =
        ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    return (st.valid & kNeeded) == kNeeded && !IsEncrypted(st) &&
           (st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE) && Zlib() != nullptr;
}

// One inflate state and input buffer serve every member until the process
// ends; each member only resets the state. Never freed, like the archive.
struct Inflater {
    z_stream stream{};
    std::unique_ptr<uint8_t[]> input;
    bool ready = false;
};

Inflater& TheInflater() {
    static Inflater& inflater = *new Inflater;
    return inflater;
}

// Readies the inflater for a new member's stream.
bool StartStream() {
    Inflater& inflater = TheInflater();
    if (!inflater.ready) {
        if (Zlib()->inflateInit2Versioned(&inflater.stream, kRawDeflate, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) !=
            Z_OK) {
            return false;
        }
        inflater.input = std::make_unique<uint8_t[]>(kInputSize);
        inflater.ready = true;
    } else if (Zlib()->inflateReset2(&inflater.stream, kRawDeflate) != Z_OK) {
        return false;
    }
    inflater.stream.avail_in = 0;  // what the last member left unread is not this one's
    return true;
}

uint32_t Crc32(uint32_t crc, const char* data, std::size_t size) {
    static const Crc32Function folding = FoldingCrc32();
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    if (folding) return folding(crc, bytes, size);
    while (size > 0) {
        const auto n = static_cast<uInt>(std::min<std::size_t>(size, UINT_MAX));
        crc = static_cast<uint32_t>(Zlib()->crc32(crc, bytes, n));
        bytes += n;
        size -= n;
    }
    return crc;
}

}  // namespace

bool IsEncrypted(const zip_stat_t& st) {
    return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
}

int MemberData::Open(zip_t* zip, uint64_t index, const zip_stat_t& st, const char* password) {
    const LibZipApi& api = *LibZip();
    *this = MemberData{};
    if (!TakenRaw(st)) {
        file_.reset(password ? api.fopenIndexEncrypted(zip, index, 0, password) : api.fopenIndex(zip, index, 0));
        return file_ ? kOk : OpenFailure(zip);
    }
    // Deflated with no data at all is how some writers store an empty file;
    // it is checked as stored data of no bytes.
    mode_ = st.comp_method == ZIP_CM_STORE || st.comp_size == 0 ? Mode::Stored : Mode::Deflated;
    if (mode_ == Mode::Deflated && !StartStream()) return kBadData;
    file_.reset(api.fopenIndex(zip, index, ZIP_FL_COMPRESSED));
    if (!file_) return OpenFailure(zip);
    rawLeft_ = st.comp_size;
    size_ = st.size;
    expectedCrc_ = st.crc;
    return kOk;
}

int64_t MemberData::Fail() {
    failed_ = true;
    return -1;
}

int64_t MemberData::Finish() {
    finished_ = true;
    return produced_ == size_ && crc_ == expectedCrc_ ? 0 : Fail();
}

int64_t MemberData::Read(char* buffer, std::size_t capacity) {
    if (failed_) return -1;
    if (finished_) return 0;
    if (mode_ == Mode::LibZip) {
        const zip_int64_t got = LibZip()->fread(file_.get(), buffer, capacity);
        if (got < 0) failed_ = true;
        return got;
    }
    const int64_t got = mode_ == Mode::Stored ? ReadStored(buffer, capacity) : ReadDeflated(buffer, capacity);
    if (got <= 0) return got;
    produced_ += static_cast<uint64_t>(got);
    if (produced_ > size_) return Fail();  // more than the directory declares
    crc_ = Crc32(crc_, buffer, static_cast<std::size_t>(got));
    return got;
}

int64_t MemberData::ReadStored(char* buffer, std::size_t capacity) {
    if (rawLeft_ == 0) return Finish();
    const auto want = static_cast<std::size_t>(std::min<uint64_t>(capacity, rawLeft_));
    const zip_int64_t got = LibZip()->fread(file_.get(), buffer, want);
    if (got <= 0) return Fail();  // the archive ends inside the data
    rawLeft_ -= static_cast<uint64_t>(got);
    return got;
}

int64_t MemberData::ReadDeflated(char* buffer, std::size_t capacity) {
    Inflater& inflater = TheInflater();
    z_stream& z = inflater.stream;
    const auto room = static_cast<uInt>(std::min<std::size_t>(capacity, UINT_MAX));
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = room;
    // Until the buffer is full or the stream ends: whole pieces make fewer
    // and larger writes.
    while (z.avail_out > 0 && !streamEnded_) {
        if (z.avail_in == 0) {
            if (rawLeft_ == 0) return Fail();  // the stream runs on past its data
            const auto want = static_cast<std::size_t>(std::min<uint64_t>(kInputSize, rawLeft_));
            const zip_int64_t got = LibZip()->fread(file_.get(), inflater.input.get(), want);
            if (got <= 0) return Fail();  // the archive ends inside the data
            rawLeft_ -= static_cast<uint64_t>(got);
            z.next_in = inflater.input.get();
            z.avail_in = static_cast<uInt>(got);
        }
        const int result = Zlib()->inflate(&z, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            streamEnded_ = true;
        } else if (result != Z_OK) {
            return Fail();
        }
    }
    const uInt made = room - z.avail_out;
    if (made == 0) return Finish();  // bytes after the stream's end are never looked at
    return made;
}

}  // namespace unzip32
