#include "zip_calls.h"

#include <cerrno>
#include <limits>
#include <optional>
#include <utility>

#include "library_search.h"
#include "name_set.h"
#include "member_placing.h"
#include "os.h"
#include "private_folder.h"
#include "paths.h"
#include "qrx5drv_driver.h"
#include "text_readers.h"

namespace qrx::zip {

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
    // The archive of the last listing, open from its listing on: the library
    // is given a name that leads to this descriptor, so the members extracted
    // are the members listed even when another file is renamed over the
    // archive's name meanwhile.
    qrx::File archive;
    std::string archiveName;  // what the library is given
    // Without a name for the descriptor the library reads fileName, which
    // must then still name the file this descriptor has open.
    bool byDescriptor = false;
    std::string fileName;
    int32_t memberCounter = 0;
    bool listingFailed = false;
    // Names of the listed members: for these the library writes under the
    // name's own last part (it matches exactly before it matches in any case).
    NameSet listed;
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
        const std::string_view member(name);
        if (!member.empty() && member.back() == '/') return;
        ++zip.memberCounter;
        zip.listed.Add(member);
        // The full size: sizes of ZIP64 members do not fit 32 bits.
        const uint64_t size = std::min<uint64_t>(uncompressedSize, std::numeric_limits<int64_t>::max());
        qrx::QueueEntry(member, zip.memberCounter, static_cast<int64_t>(size),
                        static_cast<int32_t>(static_cast<uint32_t>(crc)));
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

// The listed archive, as the library is to read it now; false when the
// file it read can no longer be told to be the one the driver has open.
bool ArchiveStillNamed(const ZipState& zip) {
    if (!zip.archive.IsOpen()) return false;
    if (zip.byDescriptor) return true;
    const std::optional<qrx::FileStamp> own = qrx::StampOf(zip.archive.Handle());
    const std::optional<qrx::FileStamp> named = qrx::StampAt(zip.fileName);
    return own && named && own->SameFileAs(*named);
}

}  // namespace

int32_t RefuseArchive(std::string reason) {
    qrx::SetError(kFormat, kGames);
    qrx::SetRefusalReason(std::move(reason));
    return kWrongContent;
}

void EndListing() {
    Extraction().Remove();
    ZipState& zip = Zip();
    zip.archive.Close();
    zip.archiveName.clear();
    zip.fileName.clear();
    zip.byDescriptor = false;
}

int32_t ListMembers(qrx::File archive, const std::string& fileName) {
    ZipState& zip = Zip();
    zip.archive = std::move(archive);
    zip.fileName = fileName;
    zip.archiveName = qrx::NameOfOpenFile(zip.archive.Handle());
    zip.byDescriptor = !zip.archiveName.empty();
    if (!zip.byDescriptor) zip.archiveName = fileName;
    FillCallbacks(zip.callbacks);
    FillCommonOptions(zip.options, zip.archiveName);
    zip.options.nvflag = 1;
    zip.options.ndflag = 1;
    zip.options.naflag = 1;
    zip.options.lpszExtractDir = nullptr;
    zip.memberCounter = 0;
    zip.listingFailed = false;
    zip.listed.Clear();

    // Read by name, the library may only have listed the driver's file when
    // the name meant that file before and after.
    constexpr std::string_view kRenamed = "the file's name no longer leads to the file the driver opened";
    std::string refusal;
    if (!ArchiveStillNamed(zip)) {
        refusal = kRenamed;
    } else if (const int result = Library().SingleEntryUnzip()(0, nullptr, 0, nullptr, &zip.options, &zip.callbacks);
               result != UnZip32::kResultOk) {
        refusal = std::string(result == UnZip32::kResultNoZip ? "the UnZip library finds no readable ZIP directory"
                                                              : "the UnZip library could not list it") +
                  " (error " + std::to_string(result) + ")";
    } else if (zip.listingFailed) {
        refusal = "a member's entry could not be queued";
    } else if (!ArchiveStillNamed(zip)) {
        refusal = kRenamed;
    }
    if (!refusal.empty()) {
        EndListing();
        return RefuseArchive(std::move(refusal));
    }
    qrx::SetCurrent(true, "/", kFormat, 0, true);
    return zip.memberCounter;
}

namespace {

// The library's result code in words, for the host's message.
std::string ResultText(int result) {
    switch (result) {
        case UnZip32::kResultError: return "the library could not write the member";
        case UnZip32::kResultNoZip: return "the archive is no longer a readable ZIP archive";
        case UnZip32::kResultParameter: return "the library refused the extraction options";
        case UnZip32::kResultNotFound: return "the archive has no such member";
        case UnZip32::kResultDisk: return "the output could not be created or written";
        case UnZip32::kResultBadData: return "the member's data is damaged or its CRC differs";
        case UnZip32::kResultUnsupported: return "the member's compression or encryption is not supported";
        case UnZip32::kResultBadPassword: return "the member is encrypted and no right password was given";
        default: return "the library failed with code " + std::to_string(result);
    }
}

}  // namespace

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
    if (result == UnZip32::kResultOk || result == UnZip32::kResultAlsoAcceptedOnExtract) return true;
    qrx::SetFailureReason(ResultText(result));
    return false;
}

bool Fail(std::string reason) {
    qrx::SetFailureReason(std::move(reason));
    return false;
}

bool FailWithSystem(std::string_view what) {
    qrx::SetSystemFailure(what);
    return false;
}

bool ExtractMember(const std::string& outFile, const std::string& entryName) {
    if (!Library().Loaded()) return Fail("the ZIP library is not loaded");
    ZipState& zip = Zip();
    // Without the listed file the member could only come from another one.
    if (!ArchiveStillNamed(zip)) return Fail("the archive was replaced or removed since it was listed");
    // The library writes the member under the part of its name after the
    // last separator; names made on Windows separate with "\".
    const std::string slashed = qrx::ToSlashes(entryName);
    const std::string base = slashed.substr(qrx::LastPos("/", slashed));
    if (base.empty() || base == "." || base == "..") return Fail("a folder member holds no data");
    const std::string folderName = qrx::os::FolderOfPath(outFile);
    const std::string name = outFile.substr(folderName.size());
    if (name.empty() || name == "." || name == "..") return Fail("the output name names no file");
    const bool listed = zip.listed.Contains(entryName);
    return PlaceMember(outFile, folderName, name, base, entryName, listed);
}

}  // namespace qrx::zip
