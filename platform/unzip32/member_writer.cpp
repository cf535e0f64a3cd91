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

struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

// A file written under a temporary name beside its target and moved onto the
// target only when complete; removed again when never committed.
class TempOutput {
public:
    explicit TempOutput(const std::string& folder) {
        for (int attempt = 0; attempt < kTempNameAttempts && fd_ < 0; ++attempt) {
            path_ = folder + ".unzip32-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".part";
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        created_ = fd_ >= 0;
    }
    ~TempOutput() {
        if (fd_ >= 0) ::close(fd_);
        if (created_ && !committed_) ::unlink(path_.c_str());
    }
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    bool IsOpen() const { return fd_ >= 0; }

    bool Write(const char* data, std::size_t n) {
        while (n > 0) {
            const ssize_t put = ::write(fd_, data, n);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            data += put;
            n -= static_cast<std::size_t>(put);
        }
        return true;
    }

    // Closes the file and moves it onto target. Without overwrite an existing
    // target is kept; that is no failure.
    bool Commit(const std::string& target, bool overwrite, const timespec* mtime) {
        if (mtime) {
            const timespec times[2] = {*mtime, *mtime};
            ::futimens(fd_, times);
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return false;
        const unsigned flags = overwrite ? 0 : RENAME_NOREPLACE;
        if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), flags) != 0) {
            return !overwrite && errno == EEXIST;
        }
        committed_ = true;
        return true;
    }

private:
    static inline unsigned counter_ = 0;
    std::string path_;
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

    TempOutput out(options.folder);
    if (!out.IsOpen()) return kDisk;
    std::vector<char>& buffer = ChunkBuffer();
    for (;;) {
        const zip_int64_t got = zip_fread(member.get(), buffer.data(), buffer.size());
        if (got < 0) return kBadData;
        if (got == 0) break;
        if (!out.Write(buffer.data(), static_cast<std::size_t>(got))) return kDisk;
    }
    // Reading to the end is what makes libzip check the CRC.
    member.reset();

    timespec mtime{};
    const bool hasTime = (st.valid & ZIP_STAT_MTIME) != 0;
    if (hasTime) mtime.tv_sec = st.mtime;
    return out.Commit(options.folder + base, options.overwrite, hasTime ? &mtime : nullptr) ? kOk : kDisk;
}

}  // namespace unzip32
