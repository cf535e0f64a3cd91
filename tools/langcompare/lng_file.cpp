#include "lng_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace langcompare {

LngFile::~LngFile() { Close(); }

bool LngFile::Open(const std::string& path) {
    Close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a pipe cannot hang the open
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        Close();
        return false;
    }
    size_ = st.st_size;
    return true;
}

void LngFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

std::string LngFile::ReadClipped(int64_t pos, uint32_t count) const {
    if (fd_ < 0 || pos < 0 || pos >= size_) return {};
    const int64_t available = size_ - pos;
    std::string bytes(static_cast<std::size_t>(count < available ? count : available), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd_, bytes.data() + done, bytes.size() - done,
                                    static_cast<off_t>(pos + static_cast<int64_t>(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

std::string LngFile::ReadFilled(int64_t pos, uint32_t count) const {
    std::string bytes(count, '\0');
    // Only the part of the range inside the file is read; the rest stays 0.
    const int64_t start = pos < 0 ? 0 : pos;
    const int64_t end = pos + count;
    if (start < end) {
        const std::string inside = ReadClipped(start, static_cast<uint32_t>(end - start));
        bytes.replace(static_cast<std::size_t>(start - pos), inside.size(), inside);
    }
    return bytes;
}

bool RegularFileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

uint16_t Le16(const std::string& bytes, std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

uint32_t Le32(const std::string& bytes, std::size_t at) {
    return static_cast<uint32_t>(Le16(bytes, at)) | static_cast<uint32_t>(Le16(bytes, at + 2)) << 16;
}

}  // namespace langcompare
