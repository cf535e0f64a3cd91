/*
 * Reads input files and creates output files through POSIX descriptors held in qrx::File objects.
 * Both ways of creating a file end in OpenIn, which takes an open folder and a bare name, so the
 * last step is the same for a confined path and for a free one. OutputFile keeps that folder and
 * name after success, because Remove needs them to delete the file again.
 */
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

int64_t RegularFileSize(const std::string& path) { return qrx::RegularFileSize(path); }

InputFile::~InputFile() = default;

bool InputFile::Open(const std::string& path) {
    file_ = qrx::File(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));  // a pipe cannot hang the open
    return file_.IsOpen();
}

// Loops because one read may return less than asked; a signal only repeats the call. A read error
// ends the loop like the end of the file does, so the caller sees just a short count.
std::size_t InputFile::Read(char* buffer, std::size_t count) {
    std::size_t done = 0;
    while (file_.IsOpen() && done < count) {
        const ssize_t got = ::read(file_.Handle(), buffer + done, count - done);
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
    // The bound includes path.size() so that the last part, which no slash follows, is taken too.
    // "a//./b" gives "a" and "b".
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

OutputFile::~OutputFile() = default;

// Walks down one folder at a time, each opened relative to the one before and refused if it is a
// link. For "a/b/c.bin" it opens folder, then a, then b, and leaves c.bin to OpenIn.
CreateResult OutputFile::CreateInside(const std::string& folder, const std::string& relative) {
    if (relative.empty()) return CreateResult::kFailed;
    if (relative[0] == '/') return CreateResult::kOutside;
    std::vector<std::string> parts = PathParts(relative);
    // All parts are checked before anything is opened.
    for (const auto& part : parts) {
        if (part == "..") return CreateResult::kOutside;
    }
    // "." leaves no parts, and a trailing slash names a folder, so neither can be a file.
    if (parts.empty() || relative.back() == '/') return CreateResult::kFailed;
    int current = OpenFolder(folder);
    if (current < 0) return CreateResult::kFailed;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(current, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Must run before current is closed, as the lookup goes through that descriptor.
        const bool link = next < 0 && IsLink(current, parts[i]);
        ::close(current);
        if (next < 0) return link ? CreateResult::kLinkedFolder : CreateResult::kFailed;
        current = next;
    }
    return OpenIn(qrx::File(current), parts.back());
}

CreateResult OutputFile::Create(const std::string& path) {
    if (path.empty() || path.back() == '/') return CreateResult::kFailed;
    const std::size_t slash = path.rfind('/');
    // "x.bin" gives ".", "/x.bin" gives "/" and "out/x.bin" gives "out".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int folderFd = OpenFolder(folder);
    if (folderFd < 0) return CreateResult::kFailed;
    return OpenIn(qrx::File(folderFd), slash == std::string::npos ? path : path.substr(slash + 1));
}

// Opens without truncating, so that nothing but a regular file is ever cut;
// a pipe cannot hang the open.
CreateResult OutputFile::OpenIn(qrx::File folder, const std::string& name) {
    const int folderFd = folder.Handle();
    const int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                            kNewFileMode);
    struct stat st {};
    CreateResult result = CreateResult::kCreated;
    if (fd < 0) {
        // The failed open alone does not tell why, so the name is looked up without following a
        // link.
        const bool taken = ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode);
        result = taken ? CreateResult::kNotRegular : CreateResult::kFailed;
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = CreateResult::kNotRegular;
    } else if (::ftruncate(fd, 0) != 0) {
        result = CreateResult::kFailed;
    }
    qrx::File file(fd);
    if (result != CreateResult::kCreated) return result;
    // The members change only on success, so after a failed first create Remove has no name to
    // delete.
    file_ = std::move(file);
    folder_ = std::move(folder);
    name_ = name;
    return result;
}

bool OutputFile::Write(const void* bytes, std::size_t count) {
    const char* at = static_cast<const char*>(bytes);
    // A write may take only part of the bytes; the loop goes on with the rest.
    while (count > 0) {
        const ssize_t put = ::write(file_.Handle(), at, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        at += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

int64_t OutputFile::Size() const {
    return ::lseek(file_.Handle(), 0, SEEK_END);
}

bool OutputFile::Close() { return file_.Close(); }

void OutputFile::Remove() {
    Close();
    // Deletes relative to the folder opened at creation, so a folder renamed since then does not
    // matter.
    if (folder_.IsOpen() && !name_.empty()) ::unlinkat(folder_.Handle(), name_.c_str(), 0);
}

}  // namespace lookcompiler
