// Random-access reading of a language file: every read is clipped to the
// file, so damaged offsets and counts can never read or allocate past it.
#pragma once

#include <cstdint>
#include <string>

#include "qrx_file.h"

namespace langcompare {

class LngFile {
public:
    LngFile() = default;
    ~LngFile();
    LngFile(const LngFile&) = delete;
    LngFile& operator=(const LngFile&) = delete;

    bool Open(const std::string& path);
    void Close();
    int64_t Size() const { return size_; }

    // The bytes of [pos, pos + count) that lie inside the file.
    std::string ReadClipped(int64_t pos, uint32_t count) const;
    // Exactly count bytes; those outside the file read as 0.
    std::string ReadFilled(int64_t pos, uint32_t count) const;

private:
    qrx::File file_;
    int64_t size_ = 0;
};

// A regular file (or a link to one) exists at path.
bool RegularFileExists(const std::string& path);

uint16_t Le16(const std::string& bytes, std::size_t at);
uint32_t Le32(const std::string& bytes, std::size_t at);

}  // namespace langcompare
