// Helpers of the fault tests: qrx run in the background (to be signalled or
// raced), a hostile neighbour that swaps links into the output folder, and
// a look for the private folders qrx leaves.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qrx::test {

// qrx started in the background with --drivers for the fake driver, in workDir.
class Background {
public:
    Background(const std::vector<std::string>& args, const std::filesystem::path& workDir);
    ~Background();  // kills and reaps a run still going
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end; the exit code, 128 + signal when killed, or -1 when
    // it was still running after the bound (it is then killed).
    int Wait();
    std::string err() const;

private:
    pid_t pid_ = -1;
    std::filesystem::path errPath_;
};

// The arguments every run gets: the fake driver's folder.
std::vector<std::string> WithFakeDrivers(std::vector<std::string> args);

// Waits, up to a bound, until path exists; false when it never did.
bool WaitForFile(const std::filesystem::path& path);

// What qrx made for itself (named ".qrx-*") and left below root, at any depth.
std::vector<std::string> LeftoversIn(const std::filesystem::path& root);

// A process, without our rights when we are root, that watches folder and its
// subfolders and renames a link to `outside` (or a FIFO) over every new name
// that appears there, as a neighbour with write access to the output folder could.
class Neighbour {
public:
    enum class Bait { Link, Fifo };
    Neighbour(const std::filesystem::path& folder, const std::filesystem::path& outside, Bait bait);
    ~Neighbour();
    Neighbour(const Neighbour&) = delete;
    Neighbour& operator=(const Neighbour&) = delete;

private:
    pid_t pid_ = -1;
};

}  // namespace qrx::test
