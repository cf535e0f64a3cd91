/*
 * Runs shell commands and turns their output into values that tests can compare. The zip and unzip
 * helpers build a command line, pass paths through Quote, and hand it to Run, which collects
 * standard output and the exit code. They throw on a nonzero exit code, whereas Run itself leaves
 * that judgement to its caller. The other helpers write and list folder trees, or compute a
 * checksum, without a shell.
 */
#include "zip_tools.h"

#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "temp_dir.h"

namespace qrx::test {

CommandResult Run(const std::string& command) {
    CommandResult result;
    // The guard closes the pipe if appending to the output throws. On the normal path release()
    // gives it up first, so pclose runs once and its status can be read.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) result.output.append(buffer.data(), n);
    const int status = ::pclose(pipe.release());
    // A command ended by a signal has no exit code and gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // added and a new one opened: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    return quoted + "'";
}

void MakeTree(const std::string& folder, const std::map<std::string, std::string>& files) {
    for (const auto& [name, content] : files) {
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        std::filesystem::create_directories(path.parent_path());
        WriteFile(path.string(), content);
    }
}

void ZipFolder(const std::string& folder, const std::string& archive, const std::string& options) {
    // Options stay unquoted so that "-Z bzip2" reaches zip as two words. The cd makes member names
    // relative to folder.
    const auto r = Run("cd " + Quote(folder) + " && zip -q -r " + options + " " + Quote(archive) + " . 2>&1");
    if (r.exitCode != 0) throw std::runtime_error("zip failed: " + r.output);
}

std::vector<std::string> UnzipNames(const std::string& archive) {
    const auto r = Run("unzip -Z1 " + Quote(archive));
    if (r.exitCode != 0) throw std::runtime_error("unzip -Z1 failed on " + archive);
    std::vector<std::string> names;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    return names;
}

std::string UnzipContent(const std::string& archive, const std::string& member) {
    const auto r = Run("unzip -p " + Quote(archive) + " " + Quote(member));
    if (r.exitCode != 0) throw std::runtime_error("unzip -p failed on " + member);
    return r.output;
}

uint32_t Crc32(const std::string& bytes) {
    return static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::vector<std::string> TreeOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        names.push_back(std::filesystem::relative(item.path(), folder).string());
    }
    // Directory iteration has no fixed order; expected lists are written sorted.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qrx::test
