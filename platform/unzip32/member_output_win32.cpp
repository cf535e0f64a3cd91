// The system side of writing a member on Windows, over the file layer. Names
// always carry the folder (folderFd is not used); the layer refuses to write
// through a reparse point or into anything but a plain file.
#include "member_output.h"

#include <cerrno>

namespace unzip32 {

namespace {

constexpr int kTempNameAttempts = 100;

// The layer's operations on a handle this unit keeps open between calls.
template <typename Body>
auto OnHandle(qrx::NativeFile fd, Body&& body) {
    qrx::File file(fd);
    auto result = body(file);
    file.Release();
    return result;
}

void SetTime(qrx::NativeFile fd, const timespec* mtime) {
    if (mtime) OnHandle(fd, [&](qrx::File& file) { return file.SetModified(mtime->tv_sec); });
}

}  // namespace

bool WriteAll(qrx::NativeFile fd, const char* data, std::size_t n) {
    return OnHandle(fd, [&](qrx::File& file) { return file.WriteAll(data, n); });
}

TempOutput::TempOutput(int folderFd, const std::string& prefix) : folderFd_(folderFd) {
    for (int attempt = 0; attempt < kTempNameAttempts && fd_ == qrx::kNoFile; ++attempt) {
        name_ = prefix + ".unzip32-" + std::to_string(counter_++) + ".part";
        qrx::File file = qrx::File::Create(name_, qrx::File::Existing::kRefuse);
        if (!file.IsOpen() && errno != EEXIST) break;
        fd_ = file.Release();
    }
    created_ = fd_ != qrx::kNoFile;
}

TempOutput::~TempOutput() {
    if (fd_ != qrx::kNoFile) qrx::File(fd_).Close();
    if (created_ && !committed_) qrx::DeleteFile(name_);
}

bool TempOutput::Commit(const std::string& target, bool overwrite, const timespec* mtime) {
    SetTime(fd_, mtime);
    qrx::File file(fd_);
    fd_ = qrx::kNoFile;
    if (!file.Close()) return false;
    const bool moved = overwrite ? qrx::RenameFile(name_, target) : qrx::RenameFileNoReplace(name_, target);
    if (!moved) return !overwrite && errno == EEXIST;
    committed_ = true;
    return true;
}

InPlace OpenInPlace(int /*folderFd*/, const std::string& target, bool overwrite) {
    InPlace out;
    qrx::File file = qrx::File::Create(target, qrx::File::Existing::kRefuse);
    out.created = file.IsOpen();
    if (!file.IsOpen() && errno == EEXIST && !overwrite) return out;  // taken, and kept
    if (!file.IsOpen() && overwrite) file = qrx::File::Create(target, qrx::File::Existing::kKeep);
    if (!file.IsOpen()) {
        out.refusal = kNotRegular;  // whatever is at the name only a rename may replace
        return out;
    }
    out.oldSize = file.Size();
    out.fd = file.Release();
    return out;
}

int FinishInPlace(int /*folderFd*/, const std::string& target, const InPlace& out, uint64_t size, bool written,
                  const timespec* mtime) {
    qrx::File file(out.fd);
    const int64_t newSize = static_cast<int64_t>(size);
    written = written && (out.oldSize <= newSize || file.Resize(newSize));
    if (written && mtime) file.SetModified(mtime->tv_sec);
    if (!written && !out.created && out.oldSize == 0) file.Resize(0);
    written = file.Close() && written;
    if (!written && out.created) qrx::DeleteFile(target);
    return written ? kOk : kDisk;
}

void CloseInPlace(const InPlace& out) { qrx::File(out.fd).Close(); }

OutputFolder::~OutputFolder() = default;

bool OutputFolder::Open(const char* folder, bool one, ExtractOptions& options) {
    options.folderFd = -1;
    options.prefix = folder;
    if (options.prefix.back() != '/' && options.prefix.back() != '\\') options.prefix.push_back('\\');
    // Like the other systems, a call about several members needs the folder now.
    return one || qrx::FileExists(folder);
}

}  // namespace unzip32
