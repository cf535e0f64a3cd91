#include "report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace langcompare {

constexpr char kLineEnd[] = "\r\n";
constexpr mode_t kNewFileMode = 0666;

ReportFile::~ReportFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Never through a link at the report's name, never waiting on a pipe, and
// only a regular file is ever cut and written.
void ReportFile::Create(const std::string& path) {
    path_ = path;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kNewFileMode);
    struct stat st {};
    if (fd_ < 0) {
        const int error = errno;
        if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) NotRegular();
        Fail("cannot create", error);
    }
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        NotRegular();
    }
    if (::ftruncate(fd_, 0) != 0) Fail("cannot create", errno);
}

void ReportFile::Line(const std::string& text) {
    pending_ += text;
    pending_ += kLineEnd;
}

void ReportFile::Flush() {
    std::size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t put = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) Fail("cannot write", put < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(put);
    }
    pending_.clear();
}

void ReportFile::Close() {
    Flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("cannot write", errno);
}

void ReportFile::Fail(const char* action, int error) {
    throw ReportError(std::string(action) + " " + path_ + ": " + std::strerror(error));
}

void ReportFile::NotRegular() { throw ReportError("cannot create " + path_ + ": not a regular file"); }

}  // namespace langcompare
