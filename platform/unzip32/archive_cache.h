// The archive the library works on, kept open between calls: listing and then
// extracting n members one call at a time opens and indexes the archive once.
// The archive is read through the descriptor opened for its listing; a later
// extraction never opens another file in its place.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "descriptor_source.h"
#include "libzip_api.h"
#include "qrx_file.h"

namespace unzip32 {

struct ZipDiscard {
    void operator()(zip_t* zip) const { LibZip()->discard(zip); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

// What tells one archive file from another, or from itself rewritten.
using FileIdentity = qrx::FileStamp;

class Archive {
public:
    Archive(std::unique_ptr<DescriptorSource> source, ZipHandle zip, const FileIdentity& identity)
        : source_(std::move(source)), zip_(std::move(zip)), identity_(identity) {}

    zip_t* handle() const { return zip_.get(); }
    const FileIdentity& identity() const { return identity_; }
    uint64_t Count() const;
    // The member stored under name exactly; failing that, when anyCase is set,
    // the first member whose name differs only in the case of a-z.
    std::optional<uint64_t> Find(std::string_view name, bool anyCase);

private:
    void BuildIndex();

    std::unique_ptr<DescriptorSource> source_;  // read by zip_, so declared first and freed last
    ZipHandle zip_;
    FileIdentity identity_;
    bool indexed_ = false;
    // Looked up by a view of the asked name, without copying it.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    using NameIndex = std::unordered_map<std::string, uint64_t, NameHash, std::equal_to<>>;
    NameIndex exact_;
    NameIndex anyCase_;
};

enum class Opened { Ok, NoLibrary, NoArchive, Changed };

// The archive at path for a listing: the open one while path names that very
// file unchanged, else the file path names now, which becomes the open one.
// NoArchive when the file is missing or no readable ZIP archive, NoLibrary
// when libzip cannot be loaded.
Opened ArchiveToList(const std::string& path, Archive*& archive);

// The archive at path for an extraction. When path was the last one listed,
// that listing's archive, and Changed once path names another file or the
// file changed since: the members of one listing come from one file. Any
// other path is opened for this call alone, into own.
Opened ArchiveToExtract(const std::string& path, std::unique_ptr<Archive>& own, Archive*& archive);

// Member names as stored, without any conversion of their 8-bit text.
const char* RawName(zip_t* zip, uint64_t index);

}  // namespace unzip32
