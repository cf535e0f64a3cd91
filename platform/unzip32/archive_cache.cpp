#include "archive_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "paths.h"

namespace unzip32 {

namespace {

constexpr std::string_view kOwnDescriptors = "/proc/self/fd/";

struct Cache {
    std::string path;
    std::unique_ptr<Archive> archive;
};

// Never destroyed: freeing an archive's directory at exit is work for nobody.
Cache& TheCache() {
    static Cache& cache = *new Cache;
    return cache;
}

// The descriptor a name of the process's own descriptor folder stands for,
// or -1 for any other name.
int OwnDescriptor(std::string_view path) {
    if (!path.starts_with(kOwnDescriptors)) return -1;
    const std::string_view digits = path.substr(kOwnDescriptors.size());
    if (digits.empty() || digits.size() > 9) return -1;
    int fd = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        fd = fd * 10 + (c - '0');
    }
    return fd;
}

// What path names now. A name of one of the caller's descriptors is asked
// of the descriptor itself, without walking the proc file system.
std::optional<FileIdentity> IdentityAt(const std::string& path) {
    struct stat st;
    const int fd = OwnDescriptor(path);
    if ((fd >= 0 ? ::fstat(fd, &st) : ::stat(path.c_str(), &st)) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity::Of(st);
}

// Opens path once and reads the archive through that descriptor from then
// on, whatever the name comes to mean later. Only regular files: a pipe
// would hang the open or the reads.
std::unique_ptr<Archive> OpenArchive(const std::string& path) {
    const LibZipApi* zip = LibZip();
    if (!zip) return nullptr;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto source = std::make_unique<DescriptorSource>(fd, static_cast<uint64_t>(st.st_size));
    zip_source_t* zipSource = source->MakeSource();
    if (!zipSource) return nullptr;
    ZipHandle archive(zip->openFromSource(zipSource, ZIP_RDONLY, nullptr));
    if (!archive) {
        zip->sourceFree(zipSource);
        return nullptr;
    }
    return std::make_unique<Archive>(std::move(source), std::move(archive), FileIdentity::Of(st));
}

}  // namespace

FileIdentity FileIdentity::Of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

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
