/*
 * Gives random access to one file whose size is taken once, at Open. ReadClipped cuts a request to
 * that size, and ReadFilled builds on it to return a fixed length. Le16 and Le32 decode
 * little-endian numbers from such bytes.
 */
#include "lng_file.h"

namespace langcompare {

LngFile::~LngFile() { Close(); }

bool LngFile::Open(const std::string& path) {
    Close();
    file_ = qrx::File::OpenRead(path);  // a pipe cannot hang the open
    if (!file_.IsOpen()) return false;
    size_ = file_.Size();
    return true;
}

void LngFile::Close() {
    file_.Close();
    size_ = 0;
}

std::string LngFile::ReadClipped(int64_t pos, uint32_t count) const {
    if (!file_.IsOpen() || pos < 0 || pos >= size_) return {};
    const int64_t available = size_ - pos;
    std::string bytes(static_cast<std::size_t>(count < available ? count : available), '\0');
    // ReadAt may deliver fewer bytes than asked; the resize drops the unread tail.
    bytes.resize(file_.ReadAt(pos, bytes.data(), bytes.size()));
    return bytes;
}

std::string LngFile::ReadFilled(int64_t pos, uint32_t count) const {
    std::string bytes(count, '\0');
    // Only the part of the range inside the file is read; the rest stays 0.
    const int64_t start = pos < 0 ? 0 : pos;
    const int64_t end = pos + count;
    if (start < end) {
        const std::string inside = ReadClipped(start, static_cast<uint32_t>(end - start));
        // With pos -2 and count 6, start is 0 and end is 4, so up to four file bytes land at index
        // 2.
        bytes.replace(static_cast<std::size_t>(start - pos), inside.size(), inside);
    }
    return bytes;
}

bool RegularFileExists(const std::string& path) { return qrx::RegularFileSize(path) >= 0; }

// The caller must ensure that at + 1 is inside bytes; 0x34 0x12 gives 0x1234.
uint16_t Le16(const std::string& bytes, std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

uint32_t Le32(const std::string& bytes, std::size_t at) {
    return static_cast<uint32_t>(Le16(bytes, at)) | static_cast<uint32_t>(Le16(bytes, at + 2)) << 16;
}

}  // namespace langcompare
