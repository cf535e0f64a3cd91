#include "archive_cache.h"

#include <sys/stat.h>

namespace unzip32 {

namespace {

struct Key {
    std::string path;
    int64_t size = 0;
    int64_t mtimeSeconds = 0;
    int64_t mtimeNanoseconds = 0;
    bool operator==(const Key&) const = default;
};

struct Cache {
    Key key;
    std::unique_ptr<Archive> archive;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

}  // namespace

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

const char* RawName(zip_t* zip, uint64_t index) {
    const char* name = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
    return name ? name : "";
}

uint64_t Archive::Count() const {
    const zip_int64_t n = zip_get_num_entries(zip_.get(), 0);
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

void Archive::BuildIndex() {
    const uint64_t count = Count();
    exact_.reserve(count);
    anyCase_.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        const std::string name = RawName(zip_.get(), i);
        // emplace keeps the first member of a name that occurs twice.
        anyCase_.emplace(UpperAscii(name), i);
        exact_.emplace(name, i);
    }
    indexed_ = true;
}

std::optional<uint64_t> Archive::Find(std::string_view name, bool anyCase) {
    if (!indexed_) BuildIndex();
    if (auto it = exact_.find(std::string(name)); it != exact_.end()) return it->second;
    if (anyCase) {
        if (auto it = anyCase_.find(UpperAscii(name)); it != anyCase_.end()) return it->second;
    }
    return std::nullopt;
}

Archive* OpenArchive(const std::string& path) {
    Cache& cache = TheCache();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        cache = Cache{};
        return nullptr;
    }
    const Key key{path, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    if (cache.archive && cache.key == key) return cache.archive.get();

    cache = Cache{};
    int error = 0;
    ZipHandle zip(zip_open(path.c_str(), ZIP_RDONLY, &error));
    if (!zip) return nullptr;
    cache.key = key;
    cache.archive = std::make_unique<Archive>(std::move(zip));
    return cache.archive.get();
}

}  // namespace unzip32
