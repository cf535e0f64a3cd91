// A ZIP file written to disk, for "download selected": the entries are read
// one at a time while the file is written, so memory holds none of them whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "entry_source.h"

namespace qrx::host::serve {

class ZipBuilder {
public:
    // Makes the file at path (which must not exist) when Finish succeeds.
    explicit ZipBuilder(const std::string& path);
    ~ZipBuilder();
    ZipBuilder(const ZipBuilder&) = delete;
    ZipBuilder& operator=(const ZipBuilder&) = delete;

    // Where an entry's bytes come from; called while Finish writes that entry.
    using Opener = std::function<bool(EntrySource*, std::string*)>;

    // Adds a file under name (UTF-8, "/" folders). Small bytes, kept until Finish.
    bool Add(const std::string& name, std::vector<uint8_t> bytes, std::string* error);
    // Adds a file under name whose bytes open reads when its turn comes.
    bool Add(const std::string& name, Opener open, std::string* error);
    // Writes the file; the builder is done with after it.
    bool Finish(std::string* error);

private:
    void* archive_ = nullptr;  // zip_t
    std::string openError_;    // why libzip could not make the file
    std::string readFailure_;  // the first entry that could not be read, and why
    std::vector<std::vector<uint8_t>> kept_;  // libzip reads the added bytes when it closes
};

}  // namespace qrx::host::serve
