// Standard output of the console tools. Their messages tell how far the
// work got, so they go out line by line, straight to the system; the first
// failure is kept, so that a full disk or a reader that went away ends the
// program with one message and exit code 1 instead of a success nobody saw.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <streambuf>
#include <string>

#include "os.h"

namespace tools {

class CheckedStdout : public std::streambuf {
public:
    // Writes what is left and closes standard output. False, after one line
    // on standard error, when anything could not be written.
    bool Finish(const char* program) {
        sync();
        if (error_ == 0) error_ = qrx::os::CloseStandardOutput();
        if (error_ == 0) return true;
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program, std::strerror(error_));
        return false;
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        pending_ += ch;
        if (ch == '\n') sync();
        return c;
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        if (std::memchr(s, '\n', static_cast<std::size_t>(n)) != nullptr) sync();
        return n;
    }

    // After a failure the rest is dropped: one message says it all.
    int sync() override {
        if (error_ == 0) error_ = qrx::os::WriteStandardOutput(pending_.data(), pending_.size());
        pending_.clear();
        return error_ == 0 ? 0 : -1;
    }

private:
    std::string pending_;
    int error_ = 0;
};

}  // namespace tools
