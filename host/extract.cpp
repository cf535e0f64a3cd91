#include "extract.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "progress.h"
#include "qrx_file.h"

namespace qrx::host {

namespace {

constexpr int kMaxTempAttempts = 100;

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Copies [offset, offset + size) of the archive descriptor to out.
bool CopyPlainRange(int archiveFd, int64_t offset, int64_t size, int outFd, std::string* error) {
    struct stat st;
    if (::fstat(archiveFd, &st) != 0 || offset < 0 || size < 0 || offset > st.st_size ||
        size > st.st_size - offset) {
        *error = "entry data lies past the end of the archive";
        return false;
    }
    if (qrx::CopyRange(archiveFd, offset, size, outFd) != size) {
        *error = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool IsPlain(const OpenArchive& archive) {
    return archive.info().ExtractByDriver == 0 && archive.info().FileHandle > 0;
}

// A fresh temporary name in the folder dirFd, created empty and exclusive.
std::string CreateTemp(int dirFd, Fd* out) {
    static std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".qrx-%016llx", static_cast<unsigned long long>(random()));
        const int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            *out = Fd(fd);
            return name;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

// Opens (creating as needed) each folder below root; never follows a link.
Fd OpenFolders(int rootFd, const std::vector<std::string>& folders, std::string* error) {
    Fd current(::dup(rootFd));
    for (const auto& folder : folders) {
        if (::mkdirat(current.get(), folder.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = "cannot create folder " + folder + ": " + std::strerror(errno);
            return Fd();
        }
        Fd next(::openat(current.get(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.ok()) {
            *error = "cannot enter folder " + folder + (errno == ELOOP ? ": it is a link" : ": not a folder");
            return Fd();
        }
        current = std::move(next);
    }
    return current;
}

// Produces the entry's bytes in the file name of dirFd, already created and
// open as fd (closed here before a driver writes the name itself).
bool Produce(const OpenArchive& archive, const FormatEntry& entry, int dirFd, int cwdFd, const std::string& name,
             Fd fd, std::string* error) {
    if (IsPlain(archive)) return CopyPlainRange(archive.info().FileHandle, entry.Offset, entry.Size, fd.get(), error);
    fd.reset();
    // Drivers take a name of at most 255 bytes; working inside the target
    // folder keeps it short however deep the output path is.
    if (::fchdir(dirFd) != 0) {
        *error = "cannot enter the output folder";
        return false;
    }
    bool ok = archive.driver().ExtractFile("./" + name, FromCounted(entry.FileName), entry);
    if (!ok) *error = "the driver could not extract it";
    if (::fchdir(cwdFd) != 0) {
        *error = "cannot return to the working folder";
        ok = false;
    }
    return ok;
}

constexpr std::size_t kMaxDriverName = 255 - 2;  // room for the "./" in front

// Writes the entry as name in dirFd. A new name is created exclusively and
// written in place; replacing an existing one goes through a temporary file
// renamed over it. Either way a failed entry leaves nothing behind and no
// link is ever followed.
bool WriteInto(const OpenArchive& archive, const FormatEntry& entry, int dirFd, int cwdFd, const std::string& name,
               bool overwrite, std::string* error) {
    if (name.size() <= kMaxDriverName) {
        Fd fresh(::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fresh.ok()) {
            if (Produce(archive, entry, dirFd, cwdFd, name, std::move(fresh), error)) return true;
            ::unlinkat(dirFd, name.c_str(), 0);
            return false;
        }
        if (errno != EEXIST) {
            *error = std::string("cannot create the file: ") + std::strerror(errno);
            return false;
        }
    } else {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) overwrite = true;  // nothing to keep
    }
    if (!overwrite) {
        *error = "exists (use --overwrite to replace it)";
        return false;
    }
    Fd temp;
    const std::string tempName = CreateTemp(dirFd, &temp);
    if (tempName.empty()) {
        *error = std::string("cannot create a file in the output folder: ") + std::strerror(errno);
        return false;
    }
    bool ok = Produce(archive, entry, dirFd, cwdFd, tempName, std::move(temp), error);
    if (ok && ::renameat(dirFd, tempName.c_str(), dirFd, name.c_str()) != 0) {
        *error = std::string("cannot rename into place: ") + std::strerror(errno);
        ok = false;
    }
    if (!ok) ::unlinkat(dirFd, tempName.c_str(), 0);
    return ok;
}

}  // namespace

bool MatchesAny(const std::vector<std::string>& patterns, const std::string& slashName) {
    if (patterns.empty()) return true;
    for (const auto& p : patterns) {
        if (::fnmatch(p.c_str(), slashName.c_str(), FNM_CASEFOLD) == 0) return true;
    }
    return false;
}

bool WriteEntryTo(const OpenArchive& archive, const FormatEntry& entry, int outFd, std::string* error) {
    if (IsPlain(archive)) return CopyPlainRange(archive.info().FileHandle, entry.Offset, entry.Size, outFd, error);
    // The driver writes to a file by name: stage it in a private folder.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qrx-cat-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        *error = "cannot create a temporary folder";
        return false;
    }
    const std::string folder = pattern;
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd cwd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    bool ok = dir.ok() && cwd.ok() && WriteInto(archive, entry, dir.get(), cwd.get(), "entry", false, error);
    if (ok) {
        Fd in(::openat(dir.get(), "entry", O_RDONLY | O_CLOEXEC));
        struct stat st;
        ok = in.ok() && ::fstat(in.get(), &st) == 0 && CopyPlainRange(in.get(), 0, st.st_size, outFd, error);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return ok;
}

ExtractSummary ExtractEntries(const OpenArchive& archive, const NameDecoder& decoder, const ExtractOptions& options) {
    ExtractSummary summary;
    std::error_code ec;
    std::filesystem::create_directories(options.outDir, ec);
    Fd root(::open(options.outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok()) {
        std::fprintf(stderr, "qrx: %s: cannot open the output folder\n", options.outDir.c_str());
        summary.failed = 1;
        return summary;
    }
    std::set<std::string> usedThisRun;
    Fd cwd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!cwd.ok()) {
        std::fprintf(stderr, "qrx: cannot open the working folder\n");
        summary.failed = 1;
        return summary;
    }
    // Entries of one folder usually come together: keep the last one open.
    std::string openFolderKey;
    Fd openFolder;
    const std::size_t total = archive.entries().size();
    std::size_t index = 0;
    for (const FormatEntry& entry : archive.entries()) {
        ++index;
        const std::string name = decoder.Decode(FromCounted(entry.FileName));
        const std::string slashName = SlashName(name);
        if (!MatchesAny(options.patterns, slashName)) continue;
        ++summary.matched;
        Progress::Instance().Show("qrx: extracting " + std::to_string(index) + "/" + std::to_string(total) + ", " +
                                  std::to_string(summary.bytes >> 20) + " MiB");
        auto report = [&](const std::string& why) {
            Progress::Instance().Clear();
            std::fprintf(stderr, "qrx: %s: %s\n", name.c_str(), why.c_str());
            ++summary.failed;
        };
        SafePath safe = SanitizeEntryPath(name);
        if (!safe.error.empty()) {
            report(safe.error);
            continue;
        }
        if (safe.components.empty()) {
            ++summary.skipped;
            continue;
        }
        const std::string fileName = safe.components.back();
        safe.components.pop_back();
        std::string folderKey;
        for (const auto& c : safe.components) folderKey += c + "/";
        std::string error;
        if (!openFolder.ok() || folderKey != openFolderKey) {
            openFolder = OpenFolders(root.get(), safe.components, &error);
            openFolderKey = openFolder.ok() ? folderKey : std::string();
            if (!openFolder.ok()) {
                report(error);
                continue;
            }
        }
        std::string target = fileName;
        for (int n = 1; usedThisRun.count(folderKey + target); ++n) target = NumberedName(fileName, n);
        usedThisRun.insert(folderKey + target);
        if (!WriteInto(archive, entry, openFolder.get(), cwd.get(), target, options.overwrite, &error)) {
            // Say which output name is taken: repeats may have been numbered.
            report(error.rfind("exists", 0) == 0 ? folderKey + target + " " + error : error);
            continue;
        }
        ++summary.written;
        summary.bytes += entry.Size > 0 ? static_cast<uint64_t>(entry.Size) : 0;
    }
    Progress::Instance().Clear();
    return summary;
}

}  // namespace qrx::host
