/*
 * Drains standard input into one file of a private folder under the temporary root and keeps the
 * path by which that file can be opened. Fill has to succeed before SetExtension, which works
 * through the folder's descriptor and the current name. Both build path_ from folderPath_ and
 * name_, so a path copied before a rename no longer leads to the file.
 */
#include "stdin_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qrx_file.h"

namespace qrx::host {

namespace {
constexpr const char* kCopyName = "standard-input";
}  // namespace

bool StdinSpool::Fill(std::string* error) {
    if (::isatty(STDIN_FILENO)) {
        *error = "standard input is a terminal: give it an archive through a pipe or a redirection";
        return false;
    }
    const std::string tempRoot = TemporaryRoot();
    root_ = Fd(::open(tempRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_.ok()) {
        *error = "cannot open the temporary folder " + tempRoot + ": " + std::strerror(errno);
        return false;
    }
    // The folder keeps just the number of this descriptor, so root_ must outlive folder_; members
    // are destroyed in reverse order of declaration, which ensures it.
    folder_ = PreparePrivateFolder(root_.get(), error);
    if (!folder_) return false;
    qrx::File out(::openat(folder_->fd(), kCopyName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.IsOpen()) {
        *error = std::string("cannot make the copy of standard input: ") + std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("cannot read standard input: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        if (!out.WriteAll(buffer.data(), static_cast<std::size_t>(n))) {
            *error = std::string("cannot copy standard input: ") + std::strerror(errno);
            return false;
        }
    }
    // Set last, so a first Fill that fails leaves path() empty.
    folderPath_ = tempRoot + "/" + folder_->name() + "/";
    name_ = kCopyName;
    path_ = folderPath_ + name_;
    return true;
}

bool StdinSpool::SetExtension(const std::string& extension) {
    // Starts from the bare name, so extensions replace each other: "zip" and then "tar" gives
    // standard-input.tar.
    std::string name = kCopyName;
    if (!extension.empty()) name += "." + extension;
    if (name == name_) return true;
    if (::renameat(folder_->fd(), name_.c_str(), folder_->fd(), name.c_str()) != 0) return false;
    name_ = name;
    path_ = folderPath_ + name_;
    return true;
}

}  // namespace qrx::host
