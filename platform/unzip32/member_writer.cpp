#include "member_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "archive_cache.h"

namespace unzip32 {

namespace {

// Members under this size are decoded whole before their output is touched.
constexpr std::size_t kChunkSize = 1 << 20;
// Larger members are streamed in pieces small enough to stay in the cache
// between their decoding and their write.
constexpr std::size_t kStreamPiece = 128 << 10;
constexpr int kTempNameAttempts = 100;
constexpr mode_t kFileMode = 0666;  // narrowed by the umask
constexpr const char* kPasswordPrompt = "Enter password for: ";
constexpr int kNotRegular = -1;  // internal: the target needs replacing by rename

struct ZipFileClose {
    void operator()(zip_file_t* file) const { LibZip()->fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

bool WriteAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// Every output open: never through a link, never waiting on a pipe, never
// inherited by a child process.
constexpr int kOutputFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

void SetTime(int fd, const timespec* mtime) {
    if (!mtime) return;
    const timespec times[2] = {*mtime, *mtime};
    ::futimens(fd, times);
}

// A file written under a temporary name beside its target and moved onto the
// target only when complete; removed again when never committed.
class TempOutput {
public:
    TempOutput(int folderFd, const std::string& prefix) : folderFd_(folderFd) {
        for (int attempt = 0; attempt < kTempNameAttempts && fd_ < 0; ++attempt) {
            name_ = prefix + ".unzip32-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".part";
            fd_ = ::openat(folderFd_, name_.c_str(), kOutputFlags | O_CREAT | O_EXCL, kFileMode);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        created_ = fd_ >= 0;
    }
    ~TempOutput() {
        if (fd_ >= 0) ::close(fd_);
        if (created_ && !committed_) ::unlinkat(folderFd_, name_.c_str(), 0);
    }
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    bool IsOpen() const { return fd_ >= 0; }

    bool Write(const char* data, std::size_t n) { return WriteAll(fd_, data, n); }

    // Closes the file and moves it onto target. Without overwrite an existing
    // target is kept; that is no failure. The rename replaces whatever has
    // the name (a link is replaced, never followed).
    bool Commit(const std::string& target, bool overwrite, const timespec* mtime) {
        SetTime(fd_, mtime);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return false;
        const unsigned flags = overwrite ? 0 : RENAME_NOREPLACE;
        if (::renameat2(folderFd_, name_.c_str(), folderFd_, target.c_str(), flags) != 0) {
            return !overwrite && errno == EEXIST;
        }
        committed_ = true;
        return true;
    }

private:
    static inline unsigned counter_ = 0;
    int folderFd_;
    std::string name_;
    int fd_ = -1;
    bool created_ = false;
    bool committed_ = false;
};

// The target opened for writing in place: a new file, or an existing regular
// file (which keeps its inode and so any other name it has). The open itself
// refuses links, pipes and folders, and the fstat after it whatever else is
// no regular file.
struct InPlace {
    int fd = -1;
    off_t oldSize = 0;
    bool created = false;  // known only when asked for
    int refusal = kOk;     // kOk with fd -1: an existing target kept (no overwrite)
};

// No O_TRUNC: truncating makes ext4 flush the file on close; a longer old
// content is cut after the write instead.
constexpr int kInPlaceFlags = kOutputFlags | O_CREAT;

// One open for a free or reserved name. knowCreated asks first for a new
// file, so that a failure removes only a file this call made.
InPlace OpenInPlace(int folderFd, const std::string& target, bool overwrite, bool knowCreated) {
    InPlace out;
    int fd = -1;
    if (!overwrite || knowCreated) {
        fd = ::openat(folderFd, target.c_str(), kInPlaceFlags | O_EXCL, kFileMode);
        out.created = fd >= 0;
        if (fd < 0 && errno == EEXIST && !overwrite) return out;  // taken, and kept
    }
    if (fd < 0 && overwrite) fd = ::openat(folderFd, target.c_str(), kInPlaceFlags, kFileMode);
    if (fd < 0) {
        out.refusal = kNotRegular;  // whatever is at the name only a rename may replace
        return out;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.refusal = kNotRegular;
        return out;
    }
    out.fd = fd;
    out.oldSize = st.st_size;
    return out;
}

// Cuts what is left of a longer old content, sets the time and closes. On
// failure a file this call made goes again and an empty one is empty again;
// a file that held content is only ever written whole.
int FinishInPlace(int folderFd, const std::string& target, const InPlace& out, uint64_t size, bool written,
                  const timespec* mtime) {
    const off_t newSize = static_cast<off_t>(size);
    written = written && (out.oldSize <= newSize || ::ftruncate(out.fd, newSize) == 0);
    if (written) SetTime(out.fd, mtime);
    if (!written && !out.created && out.oldSize == 0) ::ftruncate(out.fd, 0);
    written = ::close(out.fd) == 0 && written;
    if (!written && out.created) ::unlinkat(folderFd, target.c_str(), 0);
    return written ? kOk : kDisk;
}

int OpenFailure(zip_t* zip) {
    switch (LibZip()->errorCodeZip(LibZip()->getError(zip))) {
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
            return kBadPassword;
        case ZIP_ER_COMPNOTSUPP:
        case ZIP_ER_ENCRNOTSUPP:
            return kUnsupported;
        default:
            return kBadData;
    }
}

bool IsEncrypted(const zip_stat_t& st) {
    return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
}

// Never freed: it serves every extraction until the process ends.
char* ChunkBuffer() {
    static char* const buffer = new char[kChunkSize];
    return buffer;
}

// Writes a member decoded whole: in place when the target is a regular file
// or free, else through a temporary file renamed over whatever is there.
int PlaceDecoded(const ExtractOptions& options, const std::string& target, const char* data, std::size_t size,
                 const timespec* mtime) {
    const InPlace out = OpenInPlace(options.folderFd, target, options.overwrite, false);
    if (out.fd >= 0) return FinishInPlace(options.folderFd, target, out, size, WriteAll(out.fd, data, size), mtime);
    if (out.refusal == kOk) return kOk;  // kept
    TempOutput temp(options.folderFd, options.prefix);
    if (!temp.IsOpen() || !temp.Write(data, size)) return kDisk;
    return temp.Commit(target, options.overwrite, mtime) ? kOk : kDisk;
}

// Streams a member too large to decode whole. A free or empty target is
// written in place; a regular file with content goes through a temporary
// file, so a member that turns out damaged leaves the old content whole.
int StreamMember(zip_file_t* member, const ExtractOptions& options, const std::string& target,
                 const timespec* mtime) {
    char* buffer = ChunkBuffer();
    InPlace out = OpenInPlace(options.folderFd, target, options.overwrite, true);
    if (out.fd >= 0 && out.oldSize == 0) {
        uint64_t size = 0;
        int code = kOk;
        for (;;) {
            const zip_int64_t got = LibZip()->fread(member, buffer, kStreamPiece);
            if (got < 0) code = kBadData;
            if (got <= 0) break;
            if (!WriteAll(out.fd, buffer, static_cast<std::size_t>(got))) {
                code = kDisk;
                break;
            }
            size += static_cast<uint64_t>(got);
        }
        const int finished = FinishInPlace(options.folderFd, target, out, size, code == kOk, mtime);
        return code != kOk ? code : finished;
    }
    if (out.fd >= 0) ::close(out.fd);
    TempOutput temp(options.folderFd, options.prefix);
    if (!temp.IsOpen()) return kDisk;
    for (;;) {
        const zip_int64_t got = LibZip()->fread(member, buffer, kStreamPiece);
        if (got < 0) return kBadData;
        if (got == 0) break;
        if (!temp.Write(buffer, static_cast<std::size_t>(got))) return kDisk;
    }
    return temp.Commit(target, options.overwrite, mtime) ? kOk : kDisk;
}

}  // namespace

std::string OutputName(std::string_view memberName) {
    const std::size_t cut = memberName.find_last_of("/\\");
    const std::string_view base = cut == std::string_view::npos ? memberName : memberName.substr(cut + 1);
    if (base == "." || base == "..") return {};
    return std::string(base);
}

int ExtractMember(zip_t* zip, uint64_t index, const ExtractOptions& options) {
    const LibZipApi& api = *LibZip();
    const char* memberName = RawName(zip, index);
    const std::string_view name = memberName;
    if (!name.empty() && name.back() == '/') return kOk;  // a directory: nothing to write
    std::string base = OutputName(name);
    if (base.empty()) return kError;
    if (options.spaceToUnderscore) {
        for (char& c : base) {
            if (c == ' ') c = '_';
        }
    }
    const std::string target = options.prefix + base;

    zip_stat_t st;
    api.statInit(&st);
    if (api.statIndex(zip, index, ZIP_FL_ENC_RAW, &st) != 0) return kBadData;

    ZipFile member;
    if (IsEncrypted(st)) {
        char password[kPasswordBufferSize] = {};
        if (!options.password ||
            options.password(password, kPasswordBufferSize, kPasswordPrompt, memberName) != kPasswordEntered) {
            return kBadPassword;
        }
        password[kPasswordBufferSize - 1] = '\0';
        if (password[0] == '\0') return kBadPassword;
        member.reset(api.fopenIndexEncrypted(zip, index, 0, password));
    } else {
        member.reset(api.fopenIndex(zip, index, 0));
    }
    if (!member) return OpenFailure(zip);

    timespec mtime{};
    const bool hasTime = (st.valid & ZIP_STAT_MTIME) != 0;
    if (hasTime) mtime.tv_sec = st.mtime;
    const timespec* time = hasTime ? &mtime : nullptr;

    // A small member is decoded whole before any file is touched. Reading
    // on to the end of the data is what makes libzip check the CRC, so the
    // buffer always keeps room for that last read.
    if ((st.valid & ZIP_STAT_SIZE) && st.size < kChunkSize) {
        char* buffer = ChunkBuffer();
        std::size_t size = 0;
        for (;;) {
            const zip_int64_t got = api.fread(member.get(), buffer + size, kChunkSize - size);
            if (got < 0) return kBadData;
            if (got == 0) break;
            size += static_cast<std::size_t>(got);
            if (size == kChunkSize) return kBadData;  // more than the directory declared
        }
        member.reset();
        return PlaceDecoded(options, target, buffer, size, time);
    }
    return StreamMember(member.get(), options, target, time);
}

}  // namespace unzip32
