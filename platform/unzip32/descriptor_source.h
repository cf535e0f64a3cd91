// What libzip reads an archive through: the archive's descriptor, read with
// pread in large pieces into a window that libzip's small reads and seeks are
// served from. libzip's own file source reads through a 4 KiB stdio buffer
// and seeks before every read.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>

#include "qrx_file.h"

namespace unzip32 {

class DescriptorSource {
public:
    // Takes file (a regular file of size bytes); it is closed with the source.
    DescriptorSource(qrx::File file, uint64_t size);
    ~DescriptorSource();
    DescriptorSource(const DescriptorSource&) = delete;
    DescriptorSource& operator=(const DescriptorSource&) = delete;

    const qrx::File& file() const { return file_; }

    // The libzip source over this object, which must outlive it; null when
    // libzip refuses to make one.
    zip_source_t* MakeSource();

private:
    static zip_int64_t Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t Read(uint8_t* data, uint64_t length);
    zip_int64_t Seek(const void* data, uint64_t length);
    zip_int64_t Fail(int zipError, int systemError);

    qrx::File file_;
    uint64_t size_;
    uint64_t position_ = 0;
    std::unique_ptr<uint8_t[]> window_;
    uint64_t windowStart_ = 0;
    std::size_t windowLength_ = 0;
    zip_error_t error_{};
};

}  // namespace unzip32
