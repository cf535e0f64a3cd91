// The archive the library works on, kept open between calls: listing and then
// extracting n members one call at a time opens and indexes the archive once.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace unzip32 {

struct ZipDiscard {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

class Archive {
public:
    explicit Archive(ZipHandle zip) : zip_(std::move(zip)) {}

    zip_t* handle() const { return zip_.get(); }
    uint64_t Count() const;
    // The member stored under name exactly; failing that, when anyCase is set,
    // the first member whose name differs only in the case of a-z.
    std::optional<uint64_t> Find(std::string_view name, bool anyCase);

private:
    void BuildIndex();

    ZipHandle zip_;
    bool indexed_ = false;
    std::unordered_map<std::string, uint64_t> exact_;
    std::unordered_map<std::string, uint64_t> anyCase_;
};

// The archive at path, reusing the open one while path, size and modification
// time are unchanged. Null when the file is missing or no readable ZIP archive.
Archive* OpenArchive(const std::string& path);

// Member names as stored, without any conversion of their 8-bit text.
const char* RawName(zip_t* zip, uint64_t index);

std::string UpperAscii(std::string_view text);

}  // namespace unzip32
