// Runs `qrx serve` for a test: the program in the build tree, its address
// read from the first line it prints, stopped by a signal at the end.
#pragma once

#include <string>
#include <vector>

namespace qrx::test {

class ServeProcess {
public:
    // Starts qrx serve --no-open with args in workDir; port() is 0 when no address came.
    ServeProcess(const std::vector<std::string>& args, const std::string& workDir);
    ~ServeProcess();
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    int port() const { return port_; }
    const std::string& token() const { return token_; }
    const std::string& firstLine() const { return line_; }
    // Sends the signal and waits: the exit code, or 128 + the signal that killed it.
    int Stop(int signal);

private:
    int pid_ = -1;
    int port_ = 0;
    std::string token_;
    std::string line_;
};

}  // namespace qrx::test
