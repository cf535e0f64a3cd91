#include "extract.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

#include "progress.h"
#include "qrx_file.h"
#include "staging.h"

namespace qrx::host {

namespace {

constexpr std::size_t kMaxDriverName = 255 - 2;  // room for the "./" in front
// The private folder holds one entry at a time; a final name too long for a
// driver is made under this one.
constexpr const char* kLongNameStand = "entry";

// Copies [offset, offset + size) of the archive descriptor to out.
bool CopyPlainRange(int archiveFd, int64_t offset, int64_t size, int outFd, std::string* error) {
    struct stat st;
    if (::fstat(archiveFd, &st) != 0 || offset < 0 || size < 0 || offset > st.st_size ||
        size > st.st_size - offset) {
        *error = "entry data lies past the end of the archive";
        return false;
    }
    const int64_t copied = qrx::CopyRange(archiveFd, offset, size, outFd);
    if (copied == size) return true;
    const int cause = errno;
    // A source that ends early sets no error of its own: errno would still
    // hold whatever an earlier call left there.
    if (::fstat(archiveFd, &st) == 0 && offset + copied >= st.st_size) {
        *error = "the archive ended before the entry did (it shrank while being read)";
    } else {
        *error = std::string("cannot write: ") + std::strerror(cause);
    }
    return false;
}

bool IsPlain(const OpenArchive& archive) {
    return archive.info().ExtractByDriver == 0 && archive.info().FileHandle > 0;
}

// What to say when a driver reports a failure: it gives no reason, but a
// full file system is the usual one and worth naming.
std::string DriverFailure(int folderFd) {
    struct statvfs fs;
    if (::fstatvfs(folderFd, &fs) == 0 && fs.f_bavail == 0) {
        return std::string("the driver could not extract it: ") + std::strerror(ENOSPC);
    }
    return "the driver could not extract it";
}

// Makes the entry's bytes as the new file stageName of the private folder.
bool Produce(const OpenArchive& archive, const FormatEntry& entry, const PrivateFolder& folder, int cwdFd,
             const std::string& stageName, std::string* error) {
    Fd out(::openat(folder.fd(), stageName.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!out.ok()) {
        *error = std::string("cannot create the file: ") + std::strerror(errno);
        return false;
    }
    if (IsPlain(archive)) return CopyPlainRange(archive.info().FileHandle, entry.Offset, entry.Size, out.get(), error);
    // The driver writes the (empty) file by name. Working inside the private
    // folder keeps the name short however deep the output path is, and no
    // rename of the folder by anyone can redirect the driver's open.
    out.reset();
    if (::fchdir(folder.fd()) != 0) {
        *error = std::string("cannot enter the private folder: ") + std::strerror(errno);
        return false;
    }
    bool ok = archive.driver().ExtractFile("./" + stageName, FromCounted(entry.FileName), entry);
    if (!ok) *error = DriverFailure(folder.fd());
    if (::fchdir(cwdFd) != 0) {
        *error = std::string("cannot return to the working folder: ") + std::strerror(errno);
        ok = false;
    }
    struct stat st;
    if (ok && (::fstatat(folder.fd(), stageName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))) {
        *error = "the driver left no file";
        ok = false;
    }
    return ok;
}

// Writes the entry as target in dirFd: made in the private folder, then
// renamed into place. A failed entry leaves nothing behind.
bool WriteInto(const OpenArchive& archive, const FormatEntry& entry, const PrivateFolder& folder, int dirFd,
               int cwdFd, const std::string& target, bool overwrite, std::string* error) {
    struct stat st;
    // Ask first, so that a taken name costs no work; the rename asks again.
    if (!overwrite && ::fstatat(dirFd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        *error = "exists (use --overwrite to replace it)";
        return false;
    }
    const std::string stageName = target.size() <= kMaxDriverName ? target : kLongNameStand;
    bool ok = Produce(archive, entry, folder, cwdFd, stageName, error) &&
              MoveIntoPlace(folder.fd(), stageName, dirFd, target, overwrite, error);
    if (!ok) ::unlinkat(folder.fd(), stageName.c_str(), 0);
    return ok;
}

Fd OpenCwd() { return Fd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

timespec Now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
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
    // The driver writes to a file by name: make it in a private folder.
    const char* tmp = std::getenv("TMPDIR");
    const std::string tempRoot = tmp && *tmp ? tmp : "/tmp";
    const timespec runStart = Now();
    Fd root(::open(tempRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd cwd = OpenCwd();
    if (!root.ok() || !cwd.ok()) {
        *error = "cannot open the temporary folder " + tempRoot + ": " + std::strerror(errno);
        return false;
    }
    RemoveStaleFolders(root.get(), runStart);
    const auto folder = PrivateFolder::Create(root.get(), error);
    if (!folder || !Produce(archive, entry, *folder, cwd.get(), "entry", error)) return false;
    Fd in(::openat(folder->fd(), "entry", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!in.ok() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = std::string("cannot read what the driver wrote: ") + (in.ok() ? "not a file" : std::strerror(errno));
        return false;
    }
    return CopyPlainRange(in.get(), 0, st.st_size, outFd, error);
}

ExtractSummary ExtractEntries(const OpenArchive& archive, const NameDecoder& decoder, const ExtractOptions& options,
                              Progress* progress) {
    Progress silent;
    Progress& line = progress ? *progress : silent;
    ExtractSummary summary;
    const timespec runStart = Now();
    std::error_code ec;
    std::filesystem::create_directories(options.outDir, ec);
    Fd root(::open(options.outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok()) {
        std::fprintf(stderr, "qrx: %s: cannot open the output folder: %s\n", options.outDir.c_str(),
                     std::strerror(errno));
        summary.failed = 1;
        return summary;
    }
    Fd cwd = OpenCwd();
    if (!cwd.ok()) {
        std::fprintf(stderr, "qrx: cannot open the working folder: %s\n", std::strerror(errno));
        summary.failed = 1;
        return summary;
    }
    // Folders left by runs that were killed go first, so they do not pile up.
    RemoveStaleFolders(root.get(), runStart);
    std::string error;
    const auto folder = PrivateFolder::Create(root.get(), &error);
    if (!folder) {
        std::fprintf(stderr, "qrx: %s: %s\n", options.outDir.c_str(), error.c_str());
        summary.failed = 1;
        return summary;
    }
    std::set<std::string> usedThisRun;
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
        line.Show("qrx: extracting " + std::to_string(index) + "/" + std::to_string(total) + ", " +
                                  std::to_string(summary.bytes >> 20) + " MiB");
        auto report = [&](const std::string& why) {
            line.Clear();
            std::fprintf(stderr, "qrx: %s: %s\n", name.c_str(), why.c_str());
            ++summary.failed;
        };
        SafePath safe = SanitizeEntryPath(name);
        if (!safe.error.empty()) {
            report(safe.error);
            continue;
        }
        if (safe.components.empty()) {
            // An empty name says nothing; a name such as "." that holds data
            // names no file it could be written to, and that is a failure.
            if (name.empty() || entry.Size <= 0) {
                ++summary.skipped;
            } else {
                report("names no file to write to: not written");
            }
            continue;
        }
        long pid = 0;
        if (IsPrivateFolderName(safe.components.front(), &pid)) {
            // A later run would take such a folder for one a killed run left.
            report("the name is kept for qrx's private folders: not written");
            continue;
        }
        const std::string fileName = safe.components.back();
        safe.components.pop_back();
        std::string folderKey;
        for (const auto& c : safe.components) folderKey += c + "/";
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
        if (!WriteInto(archive, entry, *folder, openFolder.get(), cwd.get(), target, options.overwrite, &error)) {
            // Say which output name is taken: repeats may have been numbered.
            report(error.rfind("exists", 0) == 0 ? folderKey + target + " " + error : error);
            continue;
        }
        ++summary.written;
        summary.bytes += entry.Size > 0 ? static_cast<uint64_t>(entry.Size) : 0;
    }
    line.Clear();
    return summary;
}

}  // namespace qrx::host
