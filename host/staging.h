// Where outputs are made: a private folder (mode 0700, ours alone) under the
// output folder, from which each finished entry is renamed to its final name.
// Nobody else can enter it, so no one can swap a link or a pipe in for a file
// while we or a driver write it, and a final name only ever holds a whole entry.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qrx::host {

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset();
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

class PrivateFolder {
public:
    // Makes ".qrx-<pid>-XXXXXX" in rootFd, locked while we live, and guards
    // it against SIGINT, SIGTERM and SIGHUP.
    static std::unique_ptr<PrivateFolder> Create(int rootFd, std::string* error);
    ~PrivateFolder();  // removes the folder and whatever is left in it
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    int fd() const { return fd_.get(); }
    const std::string& name() const { return name_; }

private:
    PrivateFolder(int rootFd, std::string name, Fd fd);
    int rootFd_;
    std::string name_;
    Fd fd_;
};

// True for the names PrivateFolder gives, and then the pid in it.
bool IsPrivateFolderName(std::string_view name, long* pid);

// Removes the private folders of rootFd left by runs that were killed: ours
// by name, owner and mode, not locked by a live process, and either the pid
// in the name is gone or the folder was made well before runStart (the pid
// was given again). Returns how many it removed.
int RemoveStaleFolders(int rootFd, const timespec& runStart);

// Clears the folders killed runs left in rootFd, so they do not pile up,
// then makes this run's private folder there.
std::unique_ptr<PrivateFolder> PreparePrivateFolder(int rootFd, std::string* error);

// The folder temporary files go in: $TMPDIR, or /tmp without it.
std::string TemporaryRoot();

// Opens (creating it when missing) the folder `name` of parentFd; never
// follows a link. *made tells whether this call created it.
Fd OpenFolder(int parentFd, const std::string& name, bool* made, std::string* error);

// Opens (creating as needed) each folder below root; never follows a link.
Fd OpenFolders(int rootFd, const std::vector<std::string>& folders, std::string* error);

// Renames `name` of fromFd to `target` of toFd. Without overwrite an existing
// target is kept and the error starts with "exists"; with it the target name
// is replaced, a link as a link (never its target).
bool MoveIntoPlace(int fromFd, const std::string& name, int toFd, const std::string& target, bool overwrite,
                   std::string* error);

// The files of the entries the host writes itself, named only when whole:
// where the system allows, an unnamed file of the private folder linked to
// its final name (threads may do so side by side, where renames out of one
// folder queue behind each other, and an interrupt leaves nothing named);
// elsewhere a file staged under a name of the private folder and renamed.
class EntryFiles {
public:
    // The ways of naming a finished file, best first: the unnamed file by its
    // descriptor, by its /proc path (kernels before 6.10 allow that only),
    // or staged under a name. A way the system lacks gives the next one.
    enum class Way { ByDescriptor, ByProcPath, Staged };
    explicit EntryFiles(const PrivateFolder& folder, Way best = Way::ByDescriptor);

    // stageName: a name of the private folder no other entry uses meanwhile.
    Fd Create(const std::string& stageName, std::string* error) const;
    // Gives the finished file its final name, as MoveIntoPlace would.
    bool Name(const Fd& file, const std::string& stageName, int dirFd, const std::string& target, bool overwrite,
              std::string* error) const;
    // Drops a file that will not be named.
    void Discard(const std::string& stageName) const;

private:
    bool Link(int fd, int dirFd, const char* name) const;

    const PrivateFolder& folder_;
    bool unnamed_ = false;
    Way way_ = Way::Staged;
};

}  // namespace qrx::host
