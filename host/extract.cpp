#include "extract.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "folder_cache.h"
#include "job_pool.h"
#include "plain_copy.h"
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
// Entries up to this size are read whole and written in one call; nearby
// ones are read together, up to this much of the archive at a time.
constexpr int64_t kSmallEntry = 1 << 20;
constexpr int64_t kReadSpan = 1 << 20;
constexpr std::size_t kMaxBatch = 256;
// Entries handed to the threads and not yet reported, per thread: enough to
// keep them busy, few enough to bound memory and open folders.
constexpr std::size_t kInFlightPerJob = 64;
// Entries a driver made, handed to the thread placing them at a time.
constexpr std::size_t kPlaceBatch = 32;
// Open folders kept, at most; never more than half of the descriptors. An
// archive cycling through more folders than are kept would open one per entry.
constexpr std::size_t kMaxOpenFolders = 32768;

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

// The working folder belongs to the whole process, so those who have a
// driver write inside the private folder (the server's requests too) take
// turns. Working inside it keeps the name short however deep the output
// path is, and no rename of the folder by anyone can redirect the driver's
// open. A run of driver entries holds one turn, entering once.
class PrivateTurn {
public:
    PrivateTurn(const PrivateFolder& folder, int cwdFd) : turn_(Mutex()), cwdFd_(cwdFd) {
        if (::fchdir(folder.fd()) != 0) enterError_ = std::string("cannot enter the private folder: ") + std::strerror(errno);
    }
    ~PrivateTurn() { Leave(nullptr); }
    PrivateTurn(const PrivateTurn&) = delete;
    PrivateTurn& operator=(const PrivateTurn&) = delete;

    // Why the folder could not be entered, or empty.
    const std::string& enterError() const { return enterError_; }

    // Back to the working folder; false (with *error set) when that fails.
    bool Leave(std::string* error) {
        if (left_) return true;
        left_ = true;
        if (!enterError_.empty() || ::fchdir(cwdFd_) == 0) return true;
        if (error) *error = std::string("cannot return to the working folder: ") + std::strerror(errno);
        return false;
    }

private:
    static std::mutex& Mutex() {
        static std::mutex workingFolder;
        return workingFolder;
    }
    std::lock_guard<std::mutex> turn_;
    int cwdFd_;
    std::string enterError_;
    bool left_ = false;
};

// Has the driver write the entry as stageName of the private folder, inside
// which `turn` has us.
bool CallDriver(const OpenArchive& archive, const ListedEntry& entry, const PrivateFolder& folder,
                const PrivateTurn& turn, const std::string& stageName, std::string* error) {
    if (!turn.enterError().empty()) {
        *error = turn.enterError();
        return false;
    }
    if (!archive.driver().ExtractFile("./" + stageName, std::string(entry.FileName()), entry)) {
        *error = DriverFailure(folder.fd(), archive.driver().GetErrorDetail());
        return false;
    }
    return true;
}

// Looks at what the driver made as stageName of the private folder, by
// descriptor alone (any thread may); *missing when it made nothing. *size
// gets the size of what was made.
bool Examine(const PrivateFolder& folder, const std::string& stageName, std::string* error, int64_t* size,
             bool* missing) {
    *size = 0;
    *missing = false;
    struct stat st;
    if (::fstatat(folder.fd(), stageName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            *error = std::string("cannot look at what the driver wrote: ") + std::strerror(errno);
            return false;
        }
        *missing = true;
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "the driver left no file";
        return false;
    }
    *size = st.st_size;
    return true;
}

// A driver that reports success without writing anything gets an empty
// file, as the contract has it.
bool MakeEmpty(const PrivateFolder& folder, const std::string& stageName, std::string* error) {
    Fd empty(::openat(folder.fd(), stageName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                      0666));
    if (empty.ok()) return true;
    *error = std::string("cannot create the file: ") + std::strerror(errno);
    return false;
}

// Checks what the driver made as stageName of the private folder.
bool CheckMade(const PrivateFolder& folder, const std::string& stageName, std::string* error, int64_t* size) {
    bool missing = false;
    return Examine(folder, stageName, error, size, &missing) && (!missing || MakeEmpty(folder, stageName, error));
}

// The same for one entry on its own: a turn of its own.
bool ProduceByDriver(const OpenArchive& archive, const ListedEntry& entry, const PrivateFolder& folder, int cwdFd,
                     const std::string& stageName, std::string* error) {
    int64_t size = 0;
    PrivateTurn turn(folder, cwdFd);
    const bool ok = CallDriver(archive, entry, folder, turn, stageName, error);
    return turn.Leave(error) && ok && CheckMade(folder, stageName, error, &size);
}

// Makes the entry's bytes as the new file stageName of the private folder.
bool Produce(const OpenArchive& archive, const PlainSource& source, const ListedEntry& entry,
             const PrivateFolder& folder, int cwdFd, const std::string& stageName, std::string* error) {
    if (!IsPlain(archive)) return ProduceByDriver(archive, entry, folder, cwdFd, stageName, error);
    Fd out(::openat(folder.fd(), stageName.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!out.ok()) {
        *error = std::string("cannot create the file: ") + std::strerror(errno);
        return false;
    }
    return CopyPlainRange(source, entry.Offset, entry.Size, out.get(), error);
}

// Renames the staged file into place as target in dirFd. A file that cannot
// go there is removed, so the private folder is ready for the next entry.
WriteResult Place(const PrivateFolder& folder, const std::string& stageName, int dirFd, const std::string& target,
                  bool overwrite, std::string* error) {
    if (MoveIntoPlace(folder.fd(), stageName, dirFd, target, overwrite, error)) return WriteResult::Written;
    ::unlinkat(folder.fd(), stageName.c_str(), 0);
    return !overwrite && error->rfind("exists", 0) == 0 ? WriteResult::Exists : WriteResult::Failed;
}

// The name target is made under in the private folder, or in its subfolder
// `sub` when one is given.
std::string StageName(const std::string& target, const std::string& sub = {}) {
    const std::string prefix = sub.empty() ? sub : sub + "/";
    return prefix + (target.size() <= kMaxDriverName - prefix.size() ? target : kLongNameStand);
}

// Has the driver make an entry that is to be target in dirFd, as stageName
// of the private folder; FinishByDriver then places it. A failed entry
// leaves nothing behind. freshFolder: dirFd was made by this run, so no name
// in it can be taken before the run.
WriteResult StartByDriver(const OpenArchive& archive, const ListedEntry& entry, const PrivateFolder& folder,
                          const PrivateTurn& turn, int dirFd, bool freshFolder, const std::string& target,
                          const std::string& stageName, bool overwrite, std::string* error) {
    struct stat st;
    // Ask first, so that a taken name costs no work; the rename asks again.
    if (!overwrite && !freshFolder && ::fstatat(dirFd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return WriteResult::Exists;
    }
    if (!CallDriver(archive, entry, folder, turn, stageName, error)) {
        ::unlinkat(folder.fd(), stageName.c_str(), 0);
        return WriteResult::Failed;
    }
    return WriteResult::Written;
}

// Checks what the driver made and renames it into place; by descriptors
// alone, so it may run beside the driver's next entry. *written gets the
// size of what was made. Nothing made leaves *missing set and the rest to
// the caller's thread: an interrupt empties the private folder on that
// thread, so there a missing file is one the driver never made, where here
// it may be one the interrupt just removed.
WriteResult FinishByDriver(const PrivateFolder& folder, const std::string& stageName, int dirFd,
                           const std::string& target, bool overwrite, std::string* error, int64_t* written,
                           bool* missing) {
    if (!Examine(folder, stageName, error, written, missing)) {
        ::unlinkat(folder.fd(), stageName.c_str(), 0);
        return WriteResult::Failed;
    }
    if (*missing) return WriteResult::Failed;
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
WriteResult WriteConvertedInto(const OpenArchive& archive, const PlainSource& source, const Row& row,
                               const ConvertSettings& settings, const PrivateFolder& folder, int dirFd, int cwdFd,
                               bool overwrite, std::string* error, int64_t* written, std::string* warning) {
    struct stat st;
    if (!overwrite && ::fstatat(dirFd, row.fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return WriteResult::Exists;
    const ListedEntry& entry = *row.entry;
    const std::string sourceName = "convert-source";
    if (!Produce(archive, source, entry, folder, cwdFd, sourceName, error)) {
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
        const std::string stageName = StageName(target);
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

// What became of one selected row, reported when its turn comes.
struct Outcome {
    bool skipped = false;  // nothing to write, nothing to say
    WriteResult result = WriteResult::Failed;
    std::string error;
    std::string warning;
    int64_t written = 0;
    bool madeNothing = false;  // the driver made no file: one is made empty when reported
};

// One plain entry for a thread to write.
struct PlainJob {
    const Row* row = nullptr;
    Outcome* outcome = nullptr;
    FolderCache::Folder folder;
};

// One entry the driver made, for the finishing thread to check and place.
struct PlaceJob {
    Outcome* outcome = nullptr;
    std::string stage;               // its name in the private folder
    std::shared_ptr<const Fd> dir;   // the folder it goes to
    const std::string* target = nullptr;
};

// The state of one run of ExtractEntries: the rows are dealt out in order;
// plain entries go to the threads, in runs of neighbours read together,
// while everything else waits its turn; outcomes are reported in row order
// whatever thread made them, so the run looks the same for any -j.
class Extraction {
public:
    Extraction(const OpenArchive& archive, const ExtractOptions& options, Progress& line, int rootFd, int cwdFd,
               bool rootFresh, const PrivateFolder& folder, unsigned jobs, std::size_t rows)
        : archive_(archive),
          options_(options),
          line_(line),
          cwdFd_(cwdFd),
          folder_(folder),
          files_(folder),
          source_(PlainSourceOf(archive)),
          jobs_(jobs),
          cache_(rootFd, rootFresh, OpenFolderLimit()),
          pool_(PoolThreads(archive, jobs, rows)) {}

    void Run(const std::vector<const Row*>& chosen) {
        total_ = chosen.size();
        for (const Row* row : chosen) Deal(*row);
        LeavePrivateFolder(nullptr);
        Flush();
        while (!pending_.empty()) ReportFront();
        line_.Clear();
    }

    ExtractSummary summary;

private:
    struct Pending {
        const Row* row = nullptr;
        Outcome outcome;
        uint64_t ticket = kNoTicket;
        uint64_t hash = 0;  // of the path it is written to, while a thread may be writing it
        std::string stage;  // its name in the private folder, while a thread may be placing it
        std::shared_ptr<const Fd> dir;  // the folder a driver's entry goes to
    };
    static constexpr uint64_t kNoTicket = UINT64_MAX;

    // Takes as many descriptors as the system lets us (the usual soft
    // limit of 1024 is there for programs that use select).
    static std::size_t OpenFolderLimit() {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
        const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 2 * kMaxOpenFolders);
        if (limit.rlim_cur < wanted) {
            rlimit raised = limit;
            raised.rlim_cur = wanted;
            if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
        }
        if (limit.rlim_cur == RLIM_INFINITY) return kMaxOpenFolders;
        return std::clamp<std::size_t>(limit.rlim_cur / 2, 1, kMaxOpenFolders);
    }

    // No threads for one entry; one, placing what the driver made, for
    // entries that a driver writes.
    static unsigned PoolThreads(const OpenArchive& archive, unsigned jobs, std::size_t rows) {
        const auto threads = static_cast<unsigned>(std::min<std::size_t>(jobs, rows));
        if (threads <= 1) return 0;
        return IsPlain(archive) ? threads : 1;
    }

    // Ends the turn in the private folder, if one is held. Failing to get
    // back fails `o`, or the run when no entry is at hand.
    bool LeavePrivateFolder(Outcome* o) {
        if (!turn_) return true;
        std::string error;
        const bool back = turn_->Leave(&error);
        turn_.reset();
        if (back) return true;
        if (o) {
            o->error = error;
            o->result = WriteResult::Failed;
            return false;
        }
        line_.Clear();
        std::fprintf(stderr, "qrx: %s\n", error.c_str());
        ++summary.failed;
        return false;
    }

    static uint64_t Mix(uint64_t seed, const std::string& part) {
        const uint64_t h = std::hash<std::string>{}(part);
        return seed ^ (h + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2));
    }

    void Deal(const Row& row) {
        Pending& p = pending_.emplace_back();
        p.row = &row;
        ++dealt_;
        if (!row.refusal.empty()) {
            p.outcome.error = row.refusal;
        } else if (row.skipped) {
            p.outcome.skipped = true;
        } else {
            Write(p);
        }
        while (pending_.size() > std::max<std::size_t>(1, jobs_) * kInFlightPerJob) ReportFront();
    }

    void Write(Pending& p) {
        const Row& row = *p.row;
        FolderCache::Folder folder;
        // A folder about to be made may have the name of a file a thread
        // is still writing: that file goes first, as it would on one thread.
        auto beforeMaking = [&] {
            uint64_t h = 0;
            for (const std::string& part : row.folders) {
                h = Mix(h, part);
                const auto it = writing_.find(h);
                if (it != writing_.end()) ReportUpTo(it->second);
            }
        };
        if (!cache_.Open(row.folders, &folder, &p.outcome.error, beforeMaking)) return;
        if (options_.convert && row.convert) {
            // Converters work one entry at a time, in order.
            Flush();
            while (pending_.size() > 1) ReportFront();
            Outcome& o = p.outcome;
            if (!LeavePrivateFolder(&o)) return;
            o.result = WriteConvertedInto(archive_, source_, row, *options_.convert, folder_, folder.fd->get(), cwdFd_,
                                          options_.overwrite, &o.error, &o.written, &o.warning);
            return;
        }
        if (!IsPlain(archive_)) {
            WriteByDriver(p, folder);
            return;
        }
        LeavePrivateFolder(nullptr);
        MarkWriting(p);
        const ListedEntry& e = *row.entry;
        PlainJob job{&row, &p.outcome, std::move(folder)};
        const bool small = e.Offset >= 0 && e.Size >= 0 && e.Size <= kSmallEntry && e.Offset <= source_.size &&
                           e.Size <= source_.size - e.Offset;
        if (!small) {
            Flush();
            p.ticket = pool_.Submit([this, job] {
                try {
                    WriteLarge(job);
                } catch (const std::exception& e) {
                    Unexpected(job, e);
                }
            });
            return;
        }
        if (!batch_.empty() && (e.Offset < batchStart_ || e.Offset + e.Size - batchStart_ > kReadSpan ||
                                batch_.size() >= kMaxBatch)) {
            Flush();
        }
        if (batch_.empty()) batchStart_ = e.Offset;
        batchEnd_ = std::max(batchEnd_, e.Offset + e.Size);
        batch_.push_back(std::move(job));
        batchMembers_.push_back(&p);
    }

    // The path p is written to, while a thread may be writing it.
    void MarkWriting(Pending& p) {
        uint64_t h = 0;
        for (const std::string& part : p.row->folders) h = Mix(h, part);
        p.hash = Mix(h, p.row->fileName);
        writing_[p.hash] = dealt_ - 1;
    }

    // The driver makes the entry here, on this thread and in order (drivers
    // are not thread-safe); the check of what it made and the rename into
    // place go to the finishing thread meanwhile, first in, first out.
    void WriteByDriver(Pending& p, const FolderCache::Folder& folder) {
        const Row& row = *p.row;
        Outcome& o = p.outcome;
        // Nothing else of the run needs the working folder meanwhile: it
        // stays in the private folder until the drivers' entries end.
        if (!turn_) turn_.emplace(folder_, cwdFd_);
        std::string stage = StageName(row.fileName, HalfInUse());
        // The driver writes under the entry's own name: an entry of that
        // name still waiting to be placed goes first.
        const auto busy = stages_.find(stage);
        if (busy != stages_.end()) ReportUpTo(busy->second);
        o.result = StartByDriver(archive_, *row.entry, folder_, *turn_, folder.fd->get(), folder.fresh, row.fileName,
                                 stage, options_.overwrite, &o.error);
        if (o.result != WriteResult::Written) return;
        MarkWriting(p);
        stages_[stage] = dealt_ - 1;
        p.stage = stage;
        p.dir = folder.fd;
        placing_.push_back(PlaceJob{&o, std::move(stage), folder.fd, &row.fileName});
        placingMembers_.push_back(&p);
        if (placing_.size() >= kPlaceBatch) FlushPlacing();
    }

    // Hands the driver's entries made so far to the finishing thread. They go
    // in runs, so that it does not sleep and wake for every entry.
    void FlushPlacing() {
        if (placing_.empty()) return;
        auto jobs = std::make_shared<std::vector<PlaceJob>>(std::move(placing_));
        const uint64_t ticket = pool_.Submit([this, jobs] {
            for (const PlaceJob& job : *jobs) Finish(job);
        });
        for (Pending* p : placingMembers_) p->ticket = ticket;
        placing_.clear();
        placingMembers_.clear();
        half_ = 1 - half_;
    }

    // The subfolder of the private folder the driver writes in now. Runs of
    // entries alternate between two, so that the finishing thread's renames
    // out of one do not hold up the driver's lookups and creations in the
    // other (they would queue on the one folder's lock); none when they
    // cannot be made.
    const std::string& HalfInUse() {
        if (!halvesTried_) {
            halvesTried_ = true;
            for (const char* name : {"0", "1"}) {
                if (::mkdirat(folder_.fd(), name, 0700) != 0) {
                    halves_.clear();
                    break;
                }
                halves_.emplace_back(name);
            }
        }
        static const std::string none;
        return halves_.size() == 2 ? halves_[half_] : none;
    }

    void Finish(const PlaceJob& job) const {
        Outcome& o = *job.outcome;
        try {
            o.result = FinishByDriver(folder_, job.stage, job.dir->get(), *job.target, options_.overwrite, &o.error,
                                      &o.written, &o.madeNothing);
        } catch (const std::exception& e) {
            ::unlinkat(folder_.fd(), job.stage.c_str(), 0);
            o.result = WriteResult::Failed;
            if (o.error.empty()) o.error = e.what();
        }
    }

    // Hands the gathered neighbours to a thread.
    void Flush() {
        if (batch_.empty()) return;
        auto jobs = std::make_shared<std::vector<PlainJob>>(std::move(batch_));
        const int64_t start = batchStart_;
        const int64_t end = batchEnd_;
        const uint64_t ticket = pool_.Submit([this, jobs, start, end] {
            try {
                WriteSmall(*jobs, start, end);
            } catch (const std::exception& e) {
                for (const PlainJob& job : *jobs) Unexpected(job, e);
            }
        });
        for (Pending* p : batchMembers_) p->ticket = ticket;
        batch_.clear();
        batchMembers_.clear();
        batchEnd_ = 0;
    }

    // A thread's task that threw (out of memory): what it had not done fails.
    static void Unexpected(const PlainJob& job, const std::exception& e) {
        Outcome& o = *job.outcome;
        if (o.result == WriteResult::Failed && o.error.empty()) o.error = e.what();
    }

    // Names the file of a finished plain entry, or drops it.
    void Finish(const PlainJob& job, const Fd& out, const std::string& stage, bool ok) const {
        Outcome& o = *job.outcome;
        if (!ok) {
            files_.Discard(stage);
            o.result = WriteResult::Failed;
            return;
        }
        if (files_.Name(out, stage, job.folder.fd->get(), job.row->fileName, options_.overwrite, &o.error)) {
            o.result = WriteResult::Written;
            o.written = job.row->entry->Size;
            return;
        }
        o.result = !options_.overwrite && o.error.rfind("exists", 0) == 0 ? WriteResult::Exists : WriteResult::Failed;
    }

    // A name taken before the run costs no work; the final link asks again.
    bool Taken(const PlainJob& job) const {
        struct stat st;
        return !options_.overwrite && !job.folder.fresh &&
               ::fstatat(job.folder.fd->get(), job.row->fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    static std::string StageOf(const PlainJob& job) { return "part-" + std::to_string(job.row->index); }

    void WriteSmall(const std::vector<PlainJob>& jobs, int64_t start, int64_t end) const {
        // Neighbours are gathered so that they span no more than this.
        thread_local const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kReadSpan]);
        const std::size_t got = qrx::ReadAt(source_.fd, start, buffer.get(), static_cast<std::size_t>(end - start));
        const int readCause = errno;
        for (const PlainJob& job : jobs) {
            Outcome& o = *job.outcome;
            const ListedEntry& e = *job.row->entry;
            if (Taken(job)) {
                o.result = WriteResult::Exists;
                continue;
            }
            const int64_t from = e.Offset - start;
            if (from + e.Size > static_cast<int64_t>(got)) {
                const int64_t have = std::max<int64_t>(0, static_cast<int64_t>(got) - from);
                o.error = ShortCopyReason(source_, e.Offset, have, readCause, "cannot read the archive");
                o.result = WriteResult::Failed;
                continue;
            }
            const std::string stage = StageOf(job);
            Fd out = files_.Create(stage, &o.error);
            if (!out.ok()) {
                o.result = WriteResult::Failed;
                continue;
            }
            const bool ok = qrx::WriteAll(out.get(), buffer.get() + from, static_cast<std::size_t>(e.Size));
            if (!ok) o.error = std::string("cannot write: ") + std::strerror(errno);
            Finish(job, out, stage, ok);
        }
    }

    void WriteLarge(const PlainJob& job) const {
        Outcome& o = *job.outcome;
        if (Taken(job)) {
            o.result = WriteResult::Exists;
            return;
        }
        const std::string stage = StageOf(job);
        Fd out = files_.Create(stage, &o.error);
        if (!out.ok()) {
            o.result = WriteResult::Failed;
            return;
        }
        const ListedEntry& e = *job.row->entry;
        const bool ok = CopyPlainRangeInParts(source_, e.Offset, e.Size, out.get(), jobs_, &o.error);
        Finish(job, out, stage, ok);
    }

    // Reports rows until the one dealt as number `dealt` has been.
    void ReportUpTo(std::size_t dealt) {
        while (reported_ <= dealt && !pending_.empty()) ReportFront();
    }

    void ReportFront() {
        Pending& p = pending_.front();
        // Its neighbours may still be gathering: hand them over first.
        if (!batchMembers_.empty() && batchMembers_.front() == &p) Flush();
        if (!placingMembers_.empty() && placingMembers_.front() == &p) FlushPlacing();
        if (p.ticket != kNoTicket) pool_.Wait(p.ticket);
        if (p.outcome.madeNothing) {
            Outcome& o = p.outcome;
            o.madeNothing = false;
            o.result = MakeEmpty(folder_, p.stage, &o.error)
                           ? Place(folder_, p.stage, p.dir->get(), p.row->fileName, options_.overwrite, &o.error)
                           : WriteResult::Failed;
        }
        if (p.hash != 0) {
            const auto it = writing_.find(p.hash);
            if (it != writing_.end() && it->second == reported_) writing_.erase(it);
        }
        if (!p.stage.empty()) {
            const auto it = stages_.find(p.stage);
            if (it != stages_.end() && it->second == reported_) stages_.erase(it);
        }
        Report(*p.row, p.outcome);
        ++reported_;
        pending_.pop_front();
    }

    void Report(const Row& row, const Outcome& o) {
        if (line_.Due()) {  // the line is made only when it is drawn
            line_.Show("qrx: extracting " + std::to_string(reported_ + 1) + "/" + std::to_string(total_) + ", " +
                       std::to_string(summary.bytes >> 20) + " MiB");
        }
        auto fail = [&](const std::string& why) {
            line_.Clear();
            std::fprintf(stderr, "qrx: %s: %s\n", Printable(row.shown).c_str(), why.c_str());
            ++summary.failed;
        };
        if (o.skipped) {
            ++summary.skipped;
            return;
        }
        if (!o.warning.empty()) {
            line_.Clear();
            std::fprintf(stderr, "qrx: warning: %s: %s\n", Printable(row.shown).c_str(), o.warning.c_str());
        }
        switch (o.result) {
            case WriteResult::Exists: ++(options_.skipExisting ? summary.kept : summary.existing); return;
            case WriteResult::Failed: fail(o.error); return;
            case WriteResult::Written: break;
        }
        ++summary.written;
        summary.bytes += o.written > 0 ? static_cast<uint64_t>(o.written) : 0;
        if (options_.onWritten) {
            line_.Clear();
            options_.onWritten(row);
        }
        if (o.written == 0 && row.entry->Size > 0) {
            // Stripped packages list data they no longer hold; say so rather than pass it off.
            line_.Clear();
            std::fprintf(stderr, "qrx: warning: %s: written empty, the listing gives it %lld bytes\n",
                         Printable(row.shown).c_str(), static_cast<long long>(row.entry->Size));
            ++summary.empty;
        }
    }

    const OpenArchive& archive_;
    const ExtractOptions& options_;
    Progress& line_;
    int cwdFd_;
    const PrivateFolder& folder_;
    EntryFiles files_;
    PlainSource source_;
    unsigned jobs_;
    FolderCache cache_;
    std::deque<Pending> pending_;  // dealt, not yet reported, in order
    std::unordered_map<uint64_t, std::size_t> writing_;  // path hash -> the row writing it
    std::unordered_map<std::string, std::size_t> stages_;  // private folder name -> the row placing it
    std::size_t dealt_ = 0;
    std::size_t reported_ = 0;
    std::size_t total_ = 0;
    std::vector<PlainJob> batch_;
    std::vector<Pending*> batchMembers_;
    std::vector<PlaceJob> placing_;  // made by the driver, not yet handed to the finishing thread
    std::vector<Pending*> placingMembers_;
    std::vector<std::string> halves_;  // the private folder's two subfolders, once made
    bool halvesTried_ = false;
    int half_ = 0;  // the one the driver writes in now
    int64_t batchStart_ = 0;
    int64_t batchEnd_ = 0;
    std::optional<PrivateTurn> turn_;  // held while drivers write a run of entries
    JobPool pool_;  // last: its threads are joined before anything they use goes
};

}  // namespace

Scratch::Scratch() = default;
Scratch::~Scratch() = default;

const PrivateFolder* Scratch::Folder(std::string* error) {
    if (folder_) return folder_.get();
    const std::string tempRoot = TemporaryRoot();
    root_ = Fd(::open(tempRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    cwd_ = OpenCwd();
    if (!root_.ok() || !cwd_.ok()) {
        *error = "cannot open the temporary folder " + tempRoot + ": " + std::strerror(errno);
        return nullptr;
    }
    folder_ = PreparePrivateFolder(root_.get(), error);
    return folder_.get();
}

Fd MadeByDriver(const OpenArchive& archive, const ListedEntry& entry, Scratch& scratch, std::string* error) {
    const PrivateFolder* folder = scratch.Folder(error);
    if (!folder) return Fd();
    const std::string name = "entry";
    if (!ProduceByDriver(archive, entry, *folder, scratch.cwd(), name, error)) {
        ::unlinkat(folder->fd(), name.c_str(), 0);
        return Fd();
    }
    Fd in(::openat(folder->fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const int cause = errno;
    ::unlinkat(folder->fd(), name.c_str(), 0);
    struct stat st;
    if (!in.ok() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = std::string("cannot read what the driver wrote: ") + (in.ok() ? "not a file" : std::strerror(cause));
        return Fd();
    }
    return in;
}

bool WriteEntryTo(const OpenArchive& archive, const ListedEntry& entry, int outFd, std::string* error,
                  Scratch* scratch) {
    if (IsPlain(archive)) return CopyPlainRange(PlainSourceOf(archive), entry.Offset, entry.Size, outFd, error);
    // The driver writes to a file by name: make it in a private folder.
    Scratch own;
    Fd in = MadeByDriver(archive, entry, scratch ? *scratch : own, error);
    if (!in.ok()) return false;
    PlainSource made;
    made.fd = in.get();
    struct stat st;
    made.size = ::fstat(in.get(), &st) == 0 ? st.st_size : 0;
    return CopyPlainRange(made, 0, made.size, outFd, error);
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
    std::error_code made;
    const bool rootFresh = std::filesystem::create_directories(options.outDir, made);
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
    std::string error;
    const auto folder = PreparePrivateFolder(root.get(), &error);
    if (!folder) {
        std::fprintf(stderr, "qrx: %s: %s\n", Printable(options.outDir).c_str(), error.c_str());
        summary.failed = 1;
        return summary;
    }
    const unsigned jobs = options.jobs > 0 ? options.jobs : ProcessorCount();
    Extraction run(archive, options, line, root.get(), cwd.get(), rootFresh, *folder, jobs, chosen.size());
    run.Run(chosen);
    run.summary.matched = summary.matched;
    return run.summary;
}

}  // namespace qrx::host
