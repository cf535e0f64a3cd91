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
#include "rows.h"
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

enum class WriteResult { Written, Exists, Failed };

bool IsPlain(const OpenArchive& archive) {
    return archive.info().ExtractByDriver == 0 && archive.info().FileHandle > 0;
}

// What to say when a driver reports a failure: its own reason when it gives
// one; a full file system is the usual cause and worth naming either way.
std::string DriverFailure(int folderFd, const std::string& detail) {
    std::string text = "the driver could not extract it";
    if (!detail.empty()) text += ": " + Printable(detail);  // it may quote a name from the archive
    struct statvfs fs;
    if (::fstatvfs(folderFd, &fs) == 0 && fs.f_bavail == 0 && detail.find(std::strerror(ENOSPC)) == std::string::npos) {
        text += std::string(": ") + std::strerror(ENOSPC);
    }
    return text;
}

// Makes the entry's bytes as the new file stageName of the private folder.
bool Produce(const OpenArchive& archive, const ListedEntry& entry, const PrivateFolder& folder, int cwdFd,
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
    bool ok = archive.driver().ExtractFile("./" + stageName, std::string(entry.FileName), entry);
    if (!ok) *error = DriverFailure(folder.fd(), archive.driver().GetErrorDetail());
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

// Renames the staged file into place as target in dirFd. A file that cannot
// go there is removed, so the private folder is ready for the next entry.
WriteResult Place(const PrivateFolder& folder, const std::string& stageName, int dirFd, const std::string& target,
                  bool overwrite, std::string* error) {
    if (MoveIntoPlace(folder.fd(), stageName, dirFd, target, overwrite, error)) return WriteResult::Written;
    ::unlinkat(folder.fd(), stageName.c_str(), 0);
    return !overwrite && error->rfind("exists", 0) == 0 ? WriteResult::Exists : WriteResult::Failed;
}

// Writes the entry as target in dirFd: made in the private folder, then
// renamed into place. A failed entry leaves nothing behind. *written gets
// the size of what was made.
WriteResult WriteInto(const OpenArchive& archive, const ListedEntry& entry, const PrivateFolder& folder, int dirFd,
                      int cwdFd, const std::string& target, bool overwrite, std::string* error, int64_t* written) {
    struct stat st;
    // Ask first, so that a taken name costs no work; the rename asks again.
    if (!overwrite && ::fstatat(dirFd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return WriteResult::Exists;
    const std::string stageName = target.size() <= kMaxDriverName ? target : kLongNameStand;
    if (!Produce(archive, entry, folder, cwdFd, stageName, error)) {
        ::unlinkat(folder.fd(), stageName.c_str(), 0);
        return WriteResult::Failed;
    }
    *written = ::fstatat(folder.fd(), stageName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_size : 0;
    return Place(folder, stageName, dirFd, target, overwrite, error);
}

// Writes bytes as the new file stageName of the private folder.
bool StageBytes(const PrivateFolder& folder, const std::string& stageName, const std::vector<uint8_t>& bytes,
                std::string* error) {
    qrx::File out(::openat(folder.fd(), stageName.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!out.WriteAll(bytes)) {
        *error = std::string("cannot write the file: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// --convert: the entry is made in the private folder as usual, read back and
// converted; each output is staged there and renamed into place. An entry
// the converter declines is written as is, under its own name.
WriteResult WriteConvertedInto(const OpenArchive& archive, const Row& row, const ConvertSettings& settings,
                               const PrivateFolder& folder, int dirFd, int cwdFd, bool overwrite,
                               std::string* error, int64_t* written, std::string* warning) {
    struct stat st;
    if (!overwrite && ::fstatat(dirFd, row.fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return WriteResult::Exists;
    const ListedEntry& entry = *row.entry;
    const std::string sourceName = "convert-source";
    if (!Produce(archive, entry, folder, cwdFd, sourceName, error)) {
        ::unlinkat(folder.fd(), sourceName.c_str(), 0);
        return WriteResult::Failed;
    }
    std::optional<std::vector<uint8_t>> bytes;
    {
        Fd in(::openat(folder.fd(), sourceName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (in.ok()) bytes = ReadAll(in.get());
    }
    if (!bytes) {
        *error = std::string("cannot read the entry back: ") + std::strerror(errno);
        ::unlinkat(folder.fd(), sourceName.c_str(), 0);
        return WriteResult::Failed;
    }
    const convert::ConverterRow* converter = ConverterFor(archive, row.name, entry);
    convert::ConvertResult result;
    if (converter) result = ConvertBytes(archive, *converter, row.name, entry, *bytes, settings);
    *warning = result.warning;
    if (result.files.empty()) {
        // Declined: the bytes as extracted, under the entry's own name.
        if (!overwrite && ::fstatat(dirFd, row.rawFileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            ::unlinkat(folder.fd(), sourceName.c_str(), 0);
            return WriteResult::Exists;
        }
        *written = static_cast<int64_t>(bytes->size());
        return Place(folder, sourceName, dirFd, row.rawFileName, overwrite, error);
    }
    ::unlinkat(folder.fd(), sourceName.c_str(), 0);
    // Outputs share the stem of the placed ".png" name, "~n" included.
    const std::string stem = convert::ReplaceExtension(row.fileName, "");
    *written = 0;
    for (const convert::OutputFile& file : result.files) {
        std::vector<uint8_t> encoded;
        if (!EncodeOutput(file, settings.pngLevel, encoded, error)) return WriteResult::Failed;
        const std::string target = stem + file.suffix;
        const std::string stageName = target.size() <= kMaxDriverName ? target : kLongNameStand;
        if (!StageBytes(folder, stageName, encoded, error)) {
            ::unlinkat(folder.fd(), stageName.c_str(), 0);
            return WriteResult::Failed;
        }
        const WriteResult placed = Place(folder, stageName, dirFd, target, overwrite, error);
        if (placed != WriteResult::Written) return placed;
        *written += static_cast<int64_t>(encoded.size());
    }
    return WriteResult::Written;
}

Fd OpenCwd() { return Fd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

timespec Now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

}  // namespace

bool WriteEntryTo(const OpenArchive& archive, const ListedEntry& entry, int outFd, std::string* error) {
    if (IsPlain(archive)) return CopyPlainRange(archive.info().FileHandle, entry.Offset, entry.Size, outFd, error);
    // The driver writes to a file by name: make it in a private folder.
    const std::string tempRoot = TemporaryRoot();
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

ExtractSummary ExtractEntries(const OpenArchive& archive, const std::vector<Row>& rows, const ExtractOptions& options,
                              Progress* progress) {
    Progress silent;
    Progress& line = progress ? *progress : silent;
    ExtractSummary summary;
    std::vector<const Row*> chosen;
    for (const Row& row : rows) {
        if (Selects(options.selection, row)) chosen.push_back(&row);
    }
    summary.matched = chosen.size();
    // Nothing to write makes no output folder.
    if (chosen.empty()) return summary;
    const timespec runStart = Now();
    std::error_code made;
    std::filesystem::create_directories(options.outDir, made);
    Fd root(::open(options.outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok()) {
        // The reason the folder could not be made says more than the open's.
        const std::string why = made ? made.message() : std::string(std::strerror(errno));
        std::fprintf(stderr, "qrx: %s: cannot open the output folder: %s\n", Printable(options.outDir).c_str(),
                     why.c_str());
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
        std::fprintf(stderr, "qrx: %s: %s\n", Printable(options.outDir).c_str(), error.c_str());
        summary.failed = 1;
        return summary;
    }
    // Entries of one folder usually come together: keep the last one open.
    const std::vector<std::string>* openFolderPath = nullptr;
    Fd openFolder;
    const std::size_t total = chosen.size();
    std::size_t done = 0;
    for (const Row* row : chosen) {
        ++done;
        line.Show("qrx: extracting " + std::to_string(done) + "/" + std::to_string(total) + ", " +
                  std::to_string(summary.bytes >> 20) + " MiB");
        auto report = [&](const std::string& why) {
            line.Clear();
            std::fprintf(stderr, "qrx: %s: %s\n", Printable(row->shown).c_str(), why.c_str());
            ++summary.failed;
        };
        if (!row->refusal.empty()) {
            report(row->refusal);
            continue;
        }
        if (row->skipped) {
            ++summary.skipped;
            continue;
        }
        if (!openFolder.ok() || row->folders != *openFolderPath) {
            openFolder = OpenFolders(root.get(), row->folders, &error);
            openFolderPath = &row->folders;
            if (!openFolder.ok()) {
                report(error);
                continue;
            }
        }
        int64_t written = 0;
        const ListedEntry& entry = *row->entry;
        std::string warning;
        const WriteResult result =
            options.convert && row->convert
                ? WriteConvertedInto(archive, *row, *options.convert, *folder, openFolder.get(), cwd.get(),
                                     options.overwrite, &error, &written, &warning)
                : WriteInto(archive, entry, *folder, openFolder.get(), cwd.get(), row->fileName, options.overwrite,
                            &error, &written);
        if (!warning.empty()) {
            line.Clear();
            std::fprintf(stderr, "qrx: warning: %s: %s\n", Printable(row->shown).c_str(), warning.c_str());
        }
        switch (result) {
            case WriteResult::Exists:
                ++(options.skipExisting ? summary.kept : summary.existing);
                continue;
            case WriteResult::Failed: report(error); continue;
            case WriteResult::Written: break;
        }
        ++summary.written;
        summary.bytes += written > 0 ? static_cast<uint64_t>(written) : 0;
        if (options.onWritten) {
            line.Clear();
            options.onWritten(*row);
        }
        if (written == 0 && entry.Size > 0) {
            // Stripped packages list data they no longer hold; say so rather than pass it off.
            line.Clear();
            std::fprintf(stderr, "qrx: warning: %s: written empty, the listing gives it %lld bytes\n",
                         Printable(row->shown).c_str(), static_cast<long long>(entry.Size));
            ++summary.empty;
        }
    }
    line.Clear();
    return summary;
}

}  // namespace qrx::host
