#include "look_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace lookcompiler {

constexpr mode_t kNewFileMode = 0666;

bool RegularFileExists(const std::string& path) {
    return RegularFileSize(path) >= 0;
}

int64_t RegularFileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool InputFile::Open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a pipe cannot hang the open
    return fd_ >= 0;
}

std::size_t InputFile::Read(char* buffer, std::size_t count) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < count) {
        const ssize_t got = ::read(fd_, buffer + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

namespace {

// The parts of a relative path, without empty and "." parts.
std::vector<std::string> PathParts(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

bool IsLink(int folderFd, const std::string& name) {
    struct stat st {};
    return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

int OpenFolder(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

}  // namespace

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (folderFd_ >= 0) ::close(folderFd_);
}

CreateResult OutputFile::CreateInside(const std::string& folder, const std::string& relative) {
    if (relative.empty()) return CreateResult::kFailed;
    if (relative[0] == '/') return CreateResult::kOutside;
    std::vector<std::string> parts = PathParts(relative);
    for (const auto& part : parts) {
        if (part == "..") return CreateResult::kOutside;
    }
    if (parts.empty() || relative.back() == '/') return CreateResult::kFailed;
    int current = OpenFolder(folder);
    if (current < 0) return CreateResult::kFailed;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(current, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const bool link = next < 0 && IsLink(current, parts[i]);
        ::close(current);
        if (next < 0) return link ? CreateResult::kLinkedFolder : CreateResult::kFailed;
        current = next;
    }
    return OpenIn(current, parts.back());
}

CreateResult OutputFile::Create(const std::string& path) {
    if (path.empty() || path.back() == '/') return CreateResult::kFailed;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int folderFd = OpenFolder(folder);
    if (folderFd < 0) return CreateResult::kFailed;
    return OpenIn(folderFd, slash == std::string::npos ? path : path.substr(slash + 1));
}

// Takes folderFd. Opens without truncating, so that nothing but a regular
// file is ever cut; a pipe cannot hang the open.
CreateResult OutputFile::OpenIn(int folderFd, const std::string& name) {
    const int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                            kNewFileMode);
    struct stat st {};
    CreateResult result = CreateResult::kCreated;
    if (fd < 0) {
        const bool taken = ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode);
        result = taken ? CreateResult::kNotRegular : CreateResult::kFailed;
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = CreateResult::kNotRegular;
    } else if (::ftruncate(fd, 0) != 0) {
        result = CreateResult::kFailed;
    }
    if (result != CreateResult::kCreated) {
        if (fd >= 0) ::close(fd);
        ::close(folderFd);
        return result;
    }
    fd_ = fd;
    folderFd_ = folderFd;
    name_ = name;
    return result;
}

bool OutputFile::Write(const void* bytes, std::size_t count) {
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t put = ::write(fd_, at, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        at += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

int64_t OutputFile::Size() const {
    return ::lseek(fd_, 0, SEEK_END);
}

bool OutputFile::Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
}

void OutputFile::Remove() {
    Close();
    if (folderFd_ >= 0 && !name_.empty()) ::unlinkat(folderFd_, name_.c_str(), 0);
}

}  // namespace lookcompiler
