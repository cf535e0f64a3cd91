#include "report_file.h"

#include <cerrno>
#include <cstring>

namespace langcompare {

constexpr char kLineEnd[] = "\r\n";

ReportFile::~ReportFile() = default;

// Never through a link at the report's name, never waiting on a pipe, and
// only a regular file is ever cut and written.
void ReportFile::Create(const std::string& path) {
    path_ = path;
    file_ = qrx::File::Create(path);
    if (!file_.IsOpen()) {
        const int error = errno;
        if (qrx::NameHeldByNonFile(path)) NotRegular();
        Fail("cannot create", error);
    }
}

void ReportFile::Line(const std::string& text) {
    pending_ += text;
    pending_ += kLineEnd;
}

void ReportFile::Flush() {
    if (!file_.WriteAll(pending_.data(), pending_.size())) Fail("cannot write", errno);
    pending_.clear();
}

void ReportFile::Close() {
    Flush();
    if (!file_.Close()) Fail("cannot write", errno);
}

void ReportFile::Fail(const char* action, int error) {
    throw ReportError(std::string(action) + " " + path_ + ": " + std::strerror(error));
}

void ReportFile::NotRegular() { throw ReportError("cannot create " + path_ + ": not a regular file"); }

}  // namespace langcompare
