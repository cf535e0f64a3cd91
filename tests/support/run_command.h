// Runs a program of the build tree and captures its output and exit code.
#pragma once

#include <string>
#include <vector>

namespace qrx::test {

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs program with args (no shell interpretation of the arguments), in
// folder workDir when it is not empty, standard input from /dev/null.
CommandResult RunCommand(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workDir = "");

}  // namespace qrx::test
