/*
 * Turns the paths the server was given into one flat list of archives, in the order the paths
 * came. FindArchives sorts each path by kind: a folder goes to WalkFolder, a regular file becomes
 * a record at once, and the rest become lines in problems. Both routes ask Claimants which drivers
 * take a file.
 */
#include "discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qrx::host::serve {

namespace {

namespace fs = std::filesystem;

// Gives positions in drivers, in rising order because the loop runs forward: if drivers 1 and 3 of
// four accept the file, the result is {1, 3}.
std::vector<std::size_t> Claimants(const DriverList& drivers, const std::string& path, bool deep) {
    std::vector<std::size_t> claimants;
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        if (drivers[i]->IsFormat(path, deep)) claimants.push_back(i);
    }
    return claimants;
}

void WalkFolder(const DriverList& drivers, const std::string& folder, bool deep, Discovery& out) {
    struct Candidate {
        std::string path;
        uint64_t size;
    };
    std::vector<Candidate> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Separate from ec, so a file that vanished or cannot be queried is skipped without ending
        // the walk.
        std::error_code statError;
        // symlink_status describes the link itself, so a link to a regular file fails the next
        // test and is left out.
        const fs::file_status status = it->symlink_status(statError);
        if (statError || !fs::is_regular_file(status)) continue;
        const uintmax_t size = it->file_size(statError);
        if (statError) continue;
        files.push_back({it->path().string(), static_cast<uint64_t>(size)});
    }
    // Directory iteration has no set order; sorting by full path gives the same list for the same
    // tree.
    std::sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) { return a.path < b.path; });
    for (Candidate& f : files) {
        std::vector<std::size_t> claimants = Claimants(drivers, f.path, deep);
        if (claimants.empty()) continue;
        FoundArchive found;
        // Worked out before f.path is moved from: "/data/a/b.bin" under "/data" is shown as
        // "a/b.bin".
        found.shown = fs::path(f.path).lexically_relative(folder).string();
        found.path = std::move(f.path);
        found.size = f.size;
        found.claimants = std::move(claimants);
        out.archives.push_back(std::move(found));
    }
}

}  // namespace

Discovery FindArchives(const DriverList& drivers, const std::vector<std::string>& paths, bool deep) {
    Discovery out;
    for (const std::string& path : paths) {
        struct stat st;
        // stat follows links, so a link named outright counts as its target, unlike one met in a
        // walk.
        if (::stat(path.c_str(), &st) != 0) {
            out.problems.push_back(path + ": " + std::strerror(errno));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            WalkFolder(drivers, path, deep, out);
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            out.problems.push_back(path + ": not a regular file or folder");
            continue;
        }
        // A file the user named is offered even if no driver claims it: its
        // listing then says why no driver reads it.
        FoundArchive found;
        found.path = path;
        found.shown = path;
        found.size = static_cast<uint64_t>(st.st_size);
        found.claimants = Claimants(drivers, path, deep);
        out.archives.push_back(std::move(found));
    }
    return out;
}

}  // namespace qrx::host::serve
