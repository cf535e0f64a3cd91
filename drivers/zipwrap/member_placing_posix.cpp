// Placing an extracted member on POSIX systems: every step relative to the
// output's folder as opened, through a private folder beside the output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "descriptor_path.h"
#include "member_placing.h"
#include "private_folder.h"
#include "qrx5drv_driver.h"

namespace qrx::zip {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

enum class OutputKind { Missing, Empty, Filled };

// The host's output file, as found at name relative to folderFd. Only a
// regular file, or nothing yet, may be an output.
std::optional<OutputKind> KindOf(int folderFd, const std::string& name, struct stat& st) {
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return std::nullopt;
        return OutputKind::Missing;
    }
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return st.st_size == 0 ? OutputKind::Empty : OutputKind::Filled;
}

}  // namespace

bool PlaceMember(const std::string& outFile, const std::string& folderName, const std::string& name,
                 const std::string& base, const std::string& entryName, bool listed) {
    struct stat st;
    errno = 0;
    std::optional<OutputKind> kind = KindOf(AT_FDCWD, outFile, st);
    if (!kind) return errno != 0 ? FailWithSystem("cannot examine the output file") : Fail("the output is no regular file");

    // When the output already has the member's name, the only file of that
    // name in its folder is the output itself (a name the host reserved, or
    // none yet): the library may write it there directly, in place. Its
    // writes follow no link and open no pipe.
    if (name == base && listed && *kind != OutputKind::Filled) {
        return Succeeded(RunExtraction(folderName, entryName));
    }

    // Every later step works relative to the output's folder as opened now.
    const qrx::File folder(::open(folderName.empty() ? "." : folderName.c_str(), kFolderFlags));
    if (!folder.IsOpen()) return FailWithSystem("cannot open the output folder");
    errno = 0;
    if (!(kind = KindOf(folder.Handle(), name, st))) {
        return errno != 0 ? FailWithSystem("cannot examine the output file") : Fail("the output is no regular file");
    }
    errno = 0;
    const std::string extractDir = Extraction().In(folder.Handle(), folderName);
    if (extractDir.empty()) return FailWithSystem("cannot make a private folder beside the output");
    const int privateFd = Extraction().Fd();

    // An empty output file (a name the host reserved) is given to the library
    // under the member's name, so the member can be written into it in place.
    // Replacing it instead would free an inode per member, which ext4 makes
    // every later file creation pay for.
    const bool reserved = listed && *kind == OutputKind::Empty;
    const bool linked = reserved && ::linkat(folder.Handle(), name.c_str(), privateFd, base.c_str(), 0) == 0;
    if (Succeeded(RunExtraction(extractDir, entryName))) {
        struct stat written;
        const bool inPlace = linked && ::fstatat(privateFd, base.c_str(), &written, AT_SYMLINK_NOFOLLOW) == 0 &&
                             SameFile(written, st);
        if (inPlace) return ::unlinkat(privateFd, base.c_str(), 0) == 0 || FailWithSystem("cannot tidy the private folder");
        // A name that was free must still be: whatever took it meanwhile stays.
        const unsigned flags = *kind == OutputKind::Missing ? RENAME_NOREPLACE : 0;
        if (::renameat2(privateFd, base.c_str(), folder.Handle(), name.c_str(), flags) == 0) return true;
        qrx::SetSystemFailure("cannot move the member into place");
    }
    // Whatever a failed extraction left (the link included) goes with the folder.
    Extraction().Remove();
    return false;
}

}  // namespace qrx::zip
