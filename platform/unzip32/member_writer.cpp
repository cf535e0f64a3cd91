#include "member_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "archive_cache.h"

namespace unzip32 {

namespace {

constexpr std::size_t kChunkSize = 1 << 20;
constexpr int kTempNameAttempts = 100;
constexpr mode_t kFileMode = 0666;  // narrowed by the umask
constexpr const char* kPasswordPrompt = "Enter password for: ";
constexpr int kNotRegular = -1;  // internal: the target needs replacing by rename

struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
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

// A file written under a temporary name beside its target and moved onto the
// target only when complete; removed again when never committed.
class TempOutput {
public:
    explicit TempOutput(int folderFd) : folderFd_(folderFd) {
        for (int attempt = 0; attempt < kTempNameAttempts && fd_ < 0; ++attempt) {
            name_ = ".unzip32-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".part";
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
        if (mtime) {
            const timespec times[2] = {*mtime, *mtime};
            ::futimens(fd_, times);
        }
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

int OpenFailure(zip_t* zip) {
    switch (zip_error_code_zip(zip_get_error(zip))) {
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

std::vector<char>& ChunkBuffer() {
    static std::vector<char> buffer(kChunkSize);
    return buffer;
}

// Writes a decoded member straight to target in folderFd: a new file, or an
// existing regular file overwritten in place (it keeps its inode and so any
// other name it has). kNotRegular when target is something else (a link, a
// pipe, a folder), which only a rename may replace.
int WriteInPlace(int folderFd, const std::string& target, const char* data, std::size_t size, bool overwrite,
                 const timespec* mtime) {
    bool created = true;
    off_t oldSize = 0;
    int fd = ::openat(folderFd, target.c_str(), kOutputFlags | O_CREAT | O_EXCL, kFileMode);
    if (fd < 0 && errno == EEXIST) {
        if (!overwrite) return kOk;  // kept
        created = false;
        // Looked at before it is opened: opening a device may act on it.
        struct stat st;
        if (::fstatat(folderFd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
            return kNotRegular;
        }
        fd = ::openat(folderFd, target.c_str(), kOutputFlags);
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) ::close(fd);
            return kNotRegular;
        }
        oldSize = st.st_size;
    }
    if (fd < 0) return kDisk;
    // Only a longer old content needs cutting (no O_TRUNC: truncating makes
    // ext4 flush the file on close).
    const off_t newSize = static_cast<off_t>(size);
    bool written = WriteAll(fd, data, size) && (oldSize <= newSize || ::ftruncate(fd, newSize) == 0);
    if (written && mtime) {
        const timespec times[2] = {*mtime, *mtime};
        ::futimens(fd, times);
    }
    written = ::close(fd) == 0 && written;
    if (!written && created) ::unlinkat(folderFd, target.c_str(), 0);
    return written ? kOk : kDisk;
}

}  // namespace

std::string OutputName(std::string_view memberName) {
    const std::size_t cut = memberName.find_last_of("/\\");
    const std::string_view base = cut == std::string_view::npos ? memberName : memberName.substr(cut + 1);
    if (base == "." || base == "..") return {};
    return std::string(base);
}

int ExtractMember(zip_t* zip, uint64_t index, const ExtractOptions& options) {
    const std::string memberName = RawName(zip, index);
    if (!memberName.empty() && memberName.back() == '/') return kOk;  // a directory: nothing to write
    std::string base = OutputName(memberName);
    if (base.empty()) return kError;
    if (options.spaceToUnderscore) {
        for (char& c : base) {
            if (c == ' ') c = '_';
        }
    }

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, index, ZIP_FL_ENC_RAW, &st) != 0) return kBadData;

    ZipFile member;
    if (IsEncrypted(st)) {
        char password[kPasswordBufferSize] = {};
        if (!options.password ||
            options.password(password, kPasswordBufferSize, kPasswordPrompt, memberName.c_str()) != kPasswordEntered) {
            return kBadPassword;
        }
        password[kPasswordBufferSize - 1] = '\0';
        if (password[0] == '\0') return kBadPassword;
        member.reset(zip_fopen_index_encrypted(zip, index, 0, password));
    } else {
        member.reset(zip_fopen_index(zip, index, 0));
    }
    if (!member) return OpenFailure(zip);

    timespec mtime{};
    const bool hasTime = (st.valid & ZIP_STAT_MTIME) != 0;
    if (hasTime) mtime.tv_sec = st.mtime;
    const timespec* time = hasTime ? &mtime : nullptr;
    std::vector<char>& buffer = ChunkBuffer();

    // A small member is decoded whole before any file is touched. Reading
    // on to the end of the data is what makes libzip check the CRC, so the
    // buffer always keeps room for that last read.
    if ((st.valid & ZIP_STAT_SIZE) && st.size < buffer.size()) {
        std::size_t size = 0;
        for (;;) {
            const zip_int64_t got = zip_fread(member.get(), buffer.data() + size, buffer.size() - size);
            if (got < 0) return kBadData;
            if (got == 0) break;
            size += static_cast<std::size_t>(got);
            if (size == buffer.size()) return kBadData;  // more than the directory declared
        }
        const int placed = WriteInPlace(options.folderFd, base, buffer.data(), size, options.overwrite, time);
        if (placed != kNotRegular) return placed;
        TempOutput out(options.folderFd);
        if (!out.IsOpen() || !out.Write(buffer.data(), size)) return kDisk;
        return out.Commit(base, options.overwrite, time) ? kOk : kDisk;
    }

    TempOutput out(options.folderFd);
    if (!out.IsOpen()) return kDisk;
    for (;;) {
        const zip_int64_t got = zip_fread(member.get(), buffer.data(), buffer.size());
        if (got < 0) return kBadData;
        if (got == 0) break;
        if (!out.Write(buffer.data(), static_cast<std::size_t>(got))) return kDisk;
    }
    member.reset();
    return out.Commit(base, options.overwrite, time) ? kOk : kDisk;
}

}  // namespace unzip32
