// The system side of writing a member: its output opened in place or under
// a temporary name beside it, written, timed and moved into place. On POSIX
// every step is relative to the folder's descriptor (folderFd, or AT_FDCWD
// with names that carry the folder); on Windows names always carry it and
// folderFd is not used. One source per system.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "member_writer.h"
#include "qrx_file.h"

namespace unzip32 {

constexpr int kNotRegular = -1;  // internal: the target needs replacing by rename

bool WriteAll(qrx::NativeFile fd, const char* data, std::size_t n);

// A file written under a temporary name beside its target and moved onto the
// target only when complete; removed again when never committed.
class TempOutput {
public:
    TempOutput(int folderFd, const std::string& prefix);
    ~TempOutput();
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    bool IsOpen() const { return fd_ != qrx::kNoFile; }

    bool Write(const char* data, std::size_t n) { return WriteAll(fd_, data, n); }

    // Closes the file and moves it onto target. Without overwrite an existing
    // target is kept; that is no failure. The rename replaces whatever has
    // the name (a link is replaced, never followed).
    bool Commit(const std::string& target, bool overwrite, const timespec* mtime);

private:
    static inline unsigned counter_ = 0;
    int folderFd_;
    std::string name_;
    qrx::NativeFile fd_ = qrx::kNoFile;
    bool created_ = false;
    bool committed_ = false;
};

// The target opened for writing in place: a new file, or an existing regular
// file (which keeps its identity and so any other name it has).
struct InPlace {
    qrx::NativeFile fd = qrx::kNoFile;
    int64_t oldSize = 0;
    bool created = false;  // known only when asked for
    int refusal = kOk;     // kOk with no fd: an existing target kept (no overwrite)
};

// The open for a free or reserved name. A new file is asked for first, so
// that a failure removes only a file this call made.
InPlace OpenInPlace(int folderFd, const std::string& target, bool overwrite);

// Cuts what is left of a longer old content, sets the time and closes. On
// failure a file this call made goes again and an empty one is empty again;
// a file that held content is only ever written whole.
int FinishInPlace(int folderFd, const std::string& target, const InPlace& out, uint64_t size, bool written,
                  const timespec* mtime);

// Closes an in-place output that is not to be written after all.
void CloseInPlace(const InPlace& out);

// The folder one extraction call writes into, held for the call.
class OutputFolder {
public:
    OutputFolder() = default;
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Sets options.folderFd and options.prefix for folder; one tells that
    // the call writes one member. False when the folder cannot be opened.
    bool Open(const char* folder, bool one, ExtractOptions& options);

private:
    int fd_ = -1;
};

}  // namespace unzip32
