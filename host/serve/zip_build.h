// A ZIP file made in memory, for "download selected".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qrx::host::serve {

class ZipBuilder {
public:
    ZipBuilder();
    ~ZipBuilder();
    ZipBuilder(const ZipBuilder&) = delete;
    ZipBuilder& operator=(const ZipBuilder&) = delete;

    // Adds a file under path (UTF-8, "/" folders); the builder keeps the bytes.
    bool Add(const std::string& path, std::vector<uint8_t> bytes, std::string* error);
    // The whole ZIP file; the builder is done with after it.
    std::optional<std::string> Finish(std::string* error);

private:
    void* source_ = nullptr;   // zip_source_t: the buffer the archive is written to
    void* archive_ = nullptr;  // zip_t
    std::vector<std::vector<uint8_t>> kept_;  // libzip reads the added bytes when it closes
};

}  // namespace qrx::host::serve
