// The UnZip library interface over libzip: listing through the
// SendApplicationMessage callback, extraction of named members into a folder,
// validation and the version record.
#include "unzip32.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "archive_cache.h"
#include "local_time.h"
#include "member_output.h"
#include "member_writer.h"

namespace unzip32 {

namespace {

// Messages are dropped from this fQuiet value upward, so 0 and 1 still print.
constexpr int kQuietLevel = 2;
constexpr int32_t kMethodZstd = 93;  // not named by every libzip version

// Starts from a zeroed record, so a field not set here reads as zero; zipinfo repeats the unzip
// version.
UzpVer MakeVersion() {
    UzpVer v{};
    v.structlen = sizeof(UzpVer);
    v.unzip = {UNZIP32_VERSION_MAJOR, UNZIP32_VERSION_MINOR, UNZIP32_VERSION_PATCH, 0};
    v.zipinfo = v.unzip;
    return v;
}

// Takes text by value because print is handed a writable pointer, and the newline is added to that
// same copy. The length passed includes the newline.
void Say(const DCL& dcl, const USERFUNCTIONS* callbacks, std::string text) {
    if (dcl.fQuiet >= kQuietLevel || !callbacks || !callbacks->print) return;
    text.push_back('\n');
    callbacks->print(text.data(), static_cast<unsigned long>(text.size()));
}

// List passes -1 when libzip gives no method, which ends in the default case like any number not
// named here.
const char* MethodName(int32_t method) {
    switch (method) {
        case ZIP_CM_STORE: return "Stored";
        case ZIP_CM_SHRINK: return "Shrunk";
        case ZIP_CM_IMPLODE: return "Implode";
        case ZIP_CM_DEFLATE: return "Defl:N";
        case ZIP_CM_DEFLATE64: return "Def64";
        case ZIP_CM_BZIP2: return "BZip2";
        case ZIP_CM_LZMA: return "LZMA";
        case ZIP_CM_XZ: return "XZ";
        case kMethodZstd: return "Zstd";
        default: return "Unknown";
    }
}

// Space saved in percent, and whether the member grew instead.
std::pair<unsigned, bool> Factor(uint64_t compressed, uint64_t size) {
    // An empty member would divide by zero; it reports 0 percent and no growth even when its
    // compressed form takes a few bytes.
    if (size == 0) return {0, false};
    // Both sizes become doubles first, since an unsigned subtraction would wrap for a member that
    // grew. 250 bytes from 1000 gives 75; 1100 from 1000 gives -10, returned as 10 with the growth
    // flag set. Growth that rounds to zero percent is not flagged.
    const double saved = std::round((1.0 - static_cast<double>(compressed) / static_cast<double>(size)) * 100.0);
    // A member that grew a billionfold still reports a factor that fits.
    const double magnitude = std::min(std::fabs(saved), static_cast<double>(std::numeric_limits<unsigned>::max()));
    return {static_cast<unsigned>(magnitude), saved < 0};
}

// The members a call works on, in archive order unless names were given.
struct Selection {
    // Indexes into the archive; a member named twice in the request appears twice.
    std::vector<uint64_t> members;
    bool allFound = true;
};

Selection Select(Archive& archive, int ifnc, char** ifnv, int xfnc, char** xfnv, bool anyCase) {
    // Only a call that excludes names pays for marking them.
    std::vector<bool> excluded;
    // Stays empty when nothing is excluded, which kept below takes as keeping every member.
    if (xfnc > 0) excluded.assign(archive.Count(), false);
    for (int i = 0; i < xfnc; ++i) {
        if (!xfnv[i]) continue;
        // An excluded name that matches no member is passed over and does not affect allFound.
        if (auto found = archive.Find(xfnv[i], anyCase)) excluded[*found] = true;
    }
    auto kept = [&](uint64_t index) { return excluded.empty() || !excluded[index]; };
    Selection s;
    // No names given means the whole archive, less the exclusions.
    if (ifnc == 0) {
        s.members.reserve(archive.Count());
        for (uint64_t i = 0; i < archive.Count(); ++i) {
            if (kept(i)) s.members.push_back(i);
        }
        return s;
    }
    for (int i = 0; i < ifnc; ++i) {
        // A null entry counts as a name that was not found.
        const auto found = ifnv[i] ? archive.Find(ifnv[i], anyCase) : std::nullopt;
        if (!found) {
            // The search goes on, so the members that were found are still listed or extracted. A
            // name that is found but excluded is left out without clearing this flag.
            s.allFound = false;
        } else if (kept(*found)) {
            s.members.push_back(*found);
        }
    }
    return s;
}

// Copies text into a buffer reused from member to member: the callback is
// given writable names, and libzip's own must stay as they are.
char* Writable(std::string& buffer, const char* text) {
    // The pointer returned holds only until the next call with the same buffer, which is why List
    // keeps separate buffers for name and method.
    buffer.assign(text);
    return buffer.data();
}

int List(Archive& archive, const Selection& selection, USERFUNCTIONS* callbacks) {
    const LibZipApi& api = *LibZip();
    zip_t* zip = archive.handle();
    uint64_t totalSize = 0;
    uint64_t totalCompressed = 0;
    unsigned members = 0;
    std::string name;
    std::string method;
    LocalTimes times;
    for (const uint64_t index : selection.members) {
        zip_stat_t st;
        api.statInit(&st);
        // Ends the listing at once: members before this one have already been sent, but the totals
        // in callbacks stay unwritten.
        if (api.statIndex(zip, index, ZIP_FL_ENC_RAW, &st) != 0) return kNoZip;
        // A field of st means something only when its valid bit is set; a missing size counts as
        // zero in the totals.
        const uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        const uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        totalSize += size;
        totalCompressed += compressed;
        ++members;
        // Comes after the sums, so a caller without this callback still receives the totals below.
        if (!callbacks || !callbacks->SendApplicationMessage) continue;

        const LocalTime date = times.Of((st.valid & ZIP_STAT_MTIME) ? st.mtime : 0);
        const auto [factor, grew] = Factor(compressed, size);
        const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        callbacks->SendApplicationMessage(
            static_cast<unsigned long>(size), static_cast<unsigned long>(compressed), factor, date.month, date.day,
            date.year, date.hour, date.minute, grew ? '-' : ' ', Writable(name, st.name ? st.name : ""),
            Writable(method, MethodName((st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : -1)),
            (st.valid & ZIP_STAT_CRC) ? st.crc : 0, encrypted ? 'E' : ' ');
    }
    if (callbacks) {
        int commentLength = 0;
        // Called only for the length it stores; the comment text itself is not passed on.
        api.getArchiveComment(zip, &commentLength, ZIP_FL_ENC_RAW);
        callbacks->TotalSize = static_cast<unsigned long>(totalSize);
        callbacks->TotalSizeComp = static_cast<unsigned long>(totalCompressed);
        // Worked out from the two sums, not averaged over members, and without the growth flag:
        // totals that grew by 10 percent also give 10.
        callbacks->CompFactor = Factor(totalCompressed, totalSize).first;
        callbacks->NumMembers = members;
        callbacks->cchComment = static_cast<uint16_t>(commentLength);
    }
    return selection.allFound ? kOk : kNotFound;
}

// Options that would change what extraction writes in ways this library does
// not offer; refusing them beats silently doing something else.
bool OffersExtraction(const DCL& dcl) {
    return !dcl.ExtractOnlyNewer && !dcl.ncflag && !dcl.ntflag && !dcl.nfflag && !dcl.ndflag && !dcl.naflag &&
           !dcl.nZIflag;
}

// One member's failure does not stop the others: each is reported through Say, and the first code
// is what the call returns.
int Extract(Archive& archive, const Selection& selection, const DCL& dcl, USERFUNCTIONS* callbacks) {
    ExtractOptions options;
    // A null or empty folder means the current directory.
    const char* folder = dcl.lpszExtractDir && dcl.lpszExtractDir[0] ? dcl.lpszExtractDir : ".";
    OutputFolder output;
    if (!output.Open(folder, selection.members.size() == 1, options)) {
        Say(dcl, callbacks, std::string(folder) + ": cannot open the extraction folder");
        return kDisk;
    }
    options.overwrite = dcl.noflag != 0;
    options.spaceToUnderscore = dcl.SpaceToUnderscore != 0;
    // With no callback here, ExtractMember answers kBadPassword for an encrypted member.
    options.password = callbacks ? callbacks->password : nullptr;

    // A name that was not found is recorded first, so kNotFound outlasts any later member's error.
    int result = selection.allFound ? kOk : kNotFound;
    for (const uint64_t index : selection.members) {
        const int code = ExtractMember(archive.handle(), index, options);
        if (code != kOk) {
            Say(dcl, callbacks, std::string(RawName(archive.handle(), index)) + ": not extracted (error " +
                                    std::to_string(code) + ")");
            if (result == kOk) result = code;
        }
    }
    return result;
}

int SingleEntryUnzip(int ifnc, char** ifnv, int xfnc, char** xfnv, const DCL* dcl, USERFUNCTIONS* callbacks) {
    // A null name array is accepted as long as its count is zero.
    if (!dcl || !dcl->lpszZipFN || ifnc < 0 || xfnc < 0 || (ifnc > 0 && !ifnv) || (xfnc > 0 && !xfnv)) {
        return kParameter;
    }
    const bool listing = dcl->nvflag != 0;
    // Listing writes no files, so these options are refused only for extraction.
    if (!listing && !OffersExtraction(*dcl)) return kParameter;
    const std::string path = dcl->lpszZipFN;
    // Passed only when extracting; archive is the pointer used from here on in both cases, so own
    // has to live until the return.
    std::unique_ptr<Archive> own;
    Archive* archive = nullptr;
    const Opened opened = listing ? ArchiveToList(path, archive) : ArchiveToExtract(path, own, archive);
    if (opened == Opened::Changed) {
        Say(*dcl, callbacks, path + ": changed since it was listed; list it again");
        return kNoZip;
    }
    if (opened == Opened::NoLibrary) {
        Say(*dcl, callbacks, path + ": cannot load libzip (" LIBZIP_SONAME ")");
        return kNoZip;
    }
    if (opened == Opened::NoArchive) {
        Say(*dcl, callbacks, path + ": cannot open as a ZIP archive");
        return kNoZip;
    }
    const Selection selection = Select(*archive, ifnc, ifnv, xfnc, xfnv, dcl->C_flag != 0);
    return listing ? List(*archive, selection, callbacks) : Extract(*archive, selection, *dcl, callbacks);
}

}  // namespace

}  // namespace unzip32

UZ_EXPORT int UZ_WINAPI Wiz_SingleEntryUnzip(int ifnc, char** ifnv, int xfnc, char** xfnv, LPDCL lpDCL,
                                             LPUSERFUNCTIONS lpUserFunc) {
    // Callers come through a C interface that exceptions must not cross, so one such as a failed
    // allocation becomes kError.
    try {
        return unzip32::SingleEntryUnzip(ifnc, ifnv, xfnc, xfnv, lpDCL, lpUserFunc);
    } catch (...) {
        return unzip32::kError;
    }
}

// Returns 1 or 0, not one of the result codes; a library that cannot be loaded also gives 0.
UZ_EXPORT int UZ_WINAPI Wiz_Validate(char* archive, int AllCodes) {
    if (!archive) return 0;
    const unzip32::LibZipApi* api = unzip32::LibZip();
    if (!api) return 0;
    int error = 0;
    // AllCodes asks libzip for its stricter consistency checks on opening. Member data is not
    // decompressed, so damage there can go unnoticed.
    unzip32::ZipHandle zip(api->open(archive, ZIP_RDONLY | (AllCodes ? ZIP_CHECKCONS : 0), &error));
    return zip ? 1 : 0;
}

UZ_EXPORT UzpVer* UZ_WINAPI UzpVersion(void) {
    // Built on the first call and shared by all callers, who must not free it.
    static UzpVer version = unzip32::MakeVersion();
    return &version;
}
