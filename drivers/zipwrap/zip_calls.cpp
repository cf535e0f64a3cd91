#include "zip_calls.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

#include "library_search.h"
#include "private_folder.h"
#include "qrx5drv_driver.h"

namespace zipwrap {

namespace {

using UnZip32::DCL;
using UnZip32::USERFUNCTIONS;

constexpr std::string_view kFormat = "ZIP";
constexpr std::string_view kGames = "Medal of Honor: Allied Assault, Quake 3 Arena, ...";
constexpr int kQuiet = 2;
constexpr int kPrivilege = 2;
constexpr int kReplaceAnswer = 104;
constexpr int kPasswordAnswer = 1;
constexpr int kServiceAnswer = 1;

struct ZipState {
    std::string archiveName;  // of the last listing; extraction reads it
    int32_t memberCounter = 0;
    bool listingFailed = false;
    // Names of the listed members: for these the library writes under the
    // name's own last part (it matches exactly before it matches in any case).
    std::unordered_set<std::string> listed;
    DCL options{};
    USERFUNCTIONS callbacks{};
};

ZipState& Zip() {
    static ZipState state;
    return state;
}

extern "C" {

int UNZIP32_CALL Print(char* /*text*/, unsigned long length) { return static_cast<int>(length); }

int UNZIP32_CALL Replace(char* /*fileName*/) { return kReplaceAnswer; }

int UNZIP32_CALL Password(char* /*buffer*/, int /*size*/, const char* /*prompt*/, const char* /*name*/) {
    return kPasswordAnswer;
}

int UNZIP32_CALL Service(const char* /*name*/, unsigned long /*size*/) { return kServiceAnswer; }

// Queues one entry per file member; directory members end with "/".
void UNZIP32_CALL ApplicationMessage(unsigned long uncompressedSize, unsigned long /*compressedSize*/,
                                     unsigned /*factor*/, unsigned /*month*/, unsigned /*day*/,
                                     unsigned /*year*/, unsigned /*hour*/, unsigned /*minute*/,
                                     char /*factorSign*/, char* name, char* /*method*/, unsigned long crc,
                                     char /*encrypted*/) {
    ZipState& zip = Zip();
    try {
        if (!name) return;
        std::string member(name);
        if (!member.empty() && member.back() == '/') return;
        ++zip.memberCounter;
        zip.listed.insert(member);
        // The full size: sizes of ZIP64 members do not fit 32 bits.
        const uint64_t size = std::min<uint64_t>(uncompressedSize, std::numeric_limits<int64_t>::max());
        qrx::AddEntry(std::move(member), static_cast<int32_t>(static_cast<uint32_t>(crc)), 0,
                      zip.memberCounter, static_cast<int64_t>(size));
    } catch (...) {
        // Nothing may unwind through the library.
        zip.listingFailed = true;
    }
}

}  // extern "C"

void FillCallbacks(USERFUNCTIONS& c) {
    c = USERFUNCTIONS{};
    c.print = Print;
    c.sound = nullptr;
    c.replace = Replace;
    c.password = Password;
    c.SendApplicationMessage = ApplicationMessage;
    c.ServCallBk = Service;
}

// The option words that listing and extraction share.
void FillCommonOptions(DCL& o, std::string& archiveName) {
    o = DCL{};
    o.fQuiet = kQuiet;
    o.C_flag = 1;
    o.fPrivilege = kPrivilege;
    o.lpszZipFN = archiveName.data();
}

// The identity of an empty regular file: what a host that reserves the
// output name leaves.
std::optional<std::pair<dev_t, ino_t>> EmptyFile(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

bool IsFile(const std::string& path, const std::pair<dev_t, ino_t>& identity) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && st.st_dev == identity.first && st.st_ino == identity.second;
}

}  // namespace

int32_t RefuseArchive() {
    qrx::SetError(kFormat, kGames);
    return kWrongContent;
}

void EndExtractions() { Extraction().Remove(); }

int32_t ListMembers(const std::string& fileName) {
    ZipState& zip = Zip();
    zip.archiveName = fileName;
    FillCallbacks(zip.callbacks);
    FillCommonOptions(zip.options, zip.archiveName);
    zip.options.nvflag = 1;
    zip.options.ndflag = 1;
    zip.options.naflag = 1;
    zip.options.lpszExtractDir = nullptr;
    zip.memberCounter = 0;
    zip.listingFailed = false;
    zip.listed.clear();

    const int result = Library().SingleEntryUnzip()(0, nullptr, 0, nullptr, &zip.options, &zip.callbacks);
    if (result != UnZip32::kResultOk || zip.listingFailed) return RefuseArchive();
    qrx::SetCurrent(true, "/", kFormat, 0, true);
    return zip.memberCounter;
}

namespace {

bool Missing(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// One member into folder ("" for the current folder, else ending with "/").
int RunExtraction(std::string folder, const std::string& entryName) {
    ZipState& zip = Zip();
    FillCommonOptions(zip.options, zip.archiveName);
    zip.options.noflag = 1;
    zip.options.lpszExtractDir = folder.empty() ? nullptr : folder.data();
    std::string name = entryName;
    char* names[1] = {name.data()};
    const int result = Library().SingleEntryUnzip()(1, names, 0, nullptr, &zip.options, &zip.callbacks);
    zip.options.lpszExtractDir = nullptr;  // pointed into this call's folder name
    return result;
}

bool Succeeded(int result) {
    return result == UnZip32::kResultOk || result == UnZip32::kResultAlsoAcceptedOnExtract;
}

}  // namespace

bool ExtractMember(const std::string& outFile, const std::string& entryName) {
    if (!Library().Loaded()) return false;
    // The library writes the member under the part of its name after the
    // last separator; names made on Windows separate with "\".
    const std::string slashed = qrx::ToSlashes(entryName);
    const std::string base = slashed.substr(qrx::LastPos("/", slashed));
    if (base.empty() || base == "." || base == "..") return false;  // a folder member writes nothing
    ZipState& zip = Zip();
    const auto reserved = zip.listed.count(entryName) ? EmptyFile(outFile) : std::nullopt;

    // When the output already has the member's name, the only file of that
    // name in its folder is the output itself (a name the host reserved, or
    // none yet): the library may write it there directly, in place.
    if (outFile.substr(qrx::LastPos("/", outFile)) == base && (reserved || Missing(outFile))) {
        return Succeeded(RunExtraction(qrx::FolderOf(outFile), entryName));
    }

    std::string extractDir = Extraction().In(qrx::FolderOf(outFile));
    if (extractDir.empty()) return false;
    const std::string written = extractDir + base;

    // An empty output file (a name the host reserved) is given to the library
    // under the member's name, so the member can be written into it in place.
    // Replacing it instead would free an inode per member, which ext4 makes
    // every later file creation pay for.
    const bool linked = reserved && ::link(outFile.c_str(), written.c_str()) == 0;
    if (Succeeded(RunExtraction(extractDir, entryName))) {
        if (linked && IsFile(written, *reserved)) return qrx::DeleteFile(written);
        if (qrx::RenameFile(written, outFile)) return true;
    }
    // Whatever a failed extraction left (the link included) goes with the folder.
    Extraction().Remove();
    return false;
}

}  // namespace zipwrap
