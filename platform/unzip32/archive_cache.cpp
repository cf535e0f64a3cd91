#include "archive_cache.h"

#include "paths.h"

namespace unzip32 {

namespace {

struct Cache {
    std::string path;
    std::unique_ptr<Archive> archive;
};

// Never destroyed: freeing an archive's directory at exit is work for nobody.
Cache& TheCache() {
    static Cache& cache = *new Cache;
    return cache;
}

// What path names now. A name of one of the caller's descriptors is asked
// of the descriptor itself, without walking the proc file system.
std::optional<FileIdentity> IdentityAt(const std::string& path) {
    if (const std::optional<qrx::NativeFile> own = qrx::OpenFileNamed(path)) return qrx::StampOf(*own);
    return qrx::StampAt(path);
}

// Opens path once and reads the archive through that descriptor from then
// on, whatever the name comes to mean later. Only regular files: a pipe
// would hang the open or the reads.
std::unique_ptr<Archive> OpenArchive(const std::string& path) {
    const LibZipApi* zip = LibZip();
    if (!zip) return nullptr;
    qrx::File file = qrx::File::OpenRead(path);
    const std::optional<FileIdentity> identity = qrx::StampOf(file.Handle());
    if (!identity) return nullptr;
    auto source = std::make_unique<DescriptorSource>(std::move(file), static_cast<uint64_t>(identity->size));
    zip_source_t* zipSource = source->MakeSource();
    if (!zipSource) return nullptr;
    ZipHandle archive(zip->openFromSource(zipSource, ZIP_RDONLY, nullptr));
    if (!archive) {
        zip->sourceFree(zipSource);
        return nullptr;
    }
    return std::make_unique<Archive>(std::move(source), std::move(archive), *identity);
}

}  // namespace

const char* RawName(zip_t* zip, uint64_t index) {
    const char* name = LibZip()->getName(zip, index, ZIP_FL_ENC_RAW);
    return name ? name : "";
}

uint64_t Archive::Count() const {
    const zip_int64_t n = LibZip()->getNumEntries(zip_.get(), 0);
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

void Archive::BuildIndex() {
    const uint64_t count = Count();
    exact_.reserve(count);
    anyCase_.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        const std::string name = RawName(zip_.get(), i);
        // emplace keeps the first member of a name that occurs twice.
        anyCase_.emplace(qrx::UpperAscii(name), i);
        exact_.emplace(name, i);
    }
    indexed_ = true;
}

std::optional<uint64_t> Archive::Find(std::string_view name, bool anyCase) {
    if (!indexed_) BuildIndex();
    if (auto it = exact_.find(name); it != exact_.end()) return it->second;
    if (anyCase) {
        if (auto it = anyCase_.find(qrx::UpperAscii(name)); it != anyCase_.end()) return it->second;
    }
    return std::nullopt;
}

Opened ArchiveToList(const std::string& path, Archive*& archive) {
    if (!LibZip()) return Opened::NoLibrary;
    Cache& cache = TheCache();
    if (!cache.archive || cache.path != path || IdentityAt(path) != cache.archive->identity()) {
        cache = Cache{};
        cache.archive = OpenArchive(path);
        if (cache.archive) cache.path = path;
    }
    archive = cache.archive.get();
    return archive ? Opened::Ok : Opened::NoArchive;
}

Opened ArchiveToExtract(const std::string& path, std::unique_ptr<Archive>& own, Archive*& archive) {
    if (!LibZip()) return Opened::NoLibrary;
    Cache& cache = TheCache();
    if (cache.archive && cache.path == path) {
        // Reopening here would extract members of a file nobody listed.
        if (IdentityAt(path) != cache.archive->identity()) return Opened::Changed;
        archive = cache.archive.get();
        return Opened::Ok;
    }
    own = OpenArchive(path);
    archive = own.get();
    return archive ? Opened::Ok : Opened::NoArchive;
}

}  // namespace unzip32
