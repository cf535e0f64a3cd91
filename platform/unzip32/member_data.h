// A member's decoded bytes, read piece by piece. Plain stored and deflated
// members (the usual kind) are read raw and inflated here, with large
// buffers and one inflate state for the whole process; libzip's stack of
// sources and fresh inflate state per member cost more than the small
// members' data. Every other member (encrypted, other methods) is decoded
// by libzip. Either way the end of the data is checked against the
// directory's size and CRC.
#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "libzip_api.h"

namespace unzip32 {

struct ZipFileClose {
    void operator()(zip_file_t* file) const { LibZip()->fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

bool IsEncrypted(const zip_stat_t& st);

class MemberData {
public:
    // Opens member index described by st; password is for an encrypted
    // member (null for others). kOk, or the result code of the failure.
    int Open(zip_t* zip, uint64_t index, const zip_stat_t& st, const char* password);

    // Up to capacity decoded bytes into buffer: their count, 0 at the end of
    // data whose size and CRC match the directory, -1 for damaged data.
    int64_t Read(char* buffer, std::size_t capacity);

    void Close() { file_.reset(); }

private:
    enum class Mode { LibZip, Stored, Deflated };

    int64_t ReadStored(char* buffer, std::size_t capacity);
    int64_t ReadDeflated(char* buffer, std::size_t capacity);
    int64_t Fail();
    // The end of the data: 0 when it matches the directory, else -1.
    int64_t Finish();

    ZipFile file_;
    Mode mode_ = Mode::LibZip;
    uint64_t rawLeft_ = 0;     // raw bytes not yet read
    uint64_t size_ = 0;        // decoded size the directory declares
    uint64_t produced_ = 0;    // decoded bytes so far
    uint32_t expectedCrc_ = 0;
    uint32_t crc_ = 0;
    bool streamEnded_ = false;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace unzip32
