// The report file: CR LF text lines, written section by section; a failure
// carries the system's error text.
#pragma once

#include <stdexcept>
#include <string>

#include "qrx_file.h"

namespace langcompare {

class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ReportFile {
public:
    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    void Create(const std::string& path);  // throws ReportError, also for anything but a regular file
    void Line(const std::string& text = "");
    void Flush();                          // throws ReportError
    void Close();                          // throws ReportError

private:
    [[noreturn]] void Fail(const char* action, int error);
    [[noreturn]] void NotRegular();

    std::string path_;
    std::string pending_;
    qrx::File file_;
};

}  // namespace langcompare
