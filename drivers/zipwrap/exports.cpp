// ZIP archives, also those that games ship under their own extensions (PK3,
// CRF, GRO, NOB, RVI, RVM, RVR, VL2, and PAC and MGZ by content), listed and
// extracted through the UnZip library loaded at run time.
#include <algorithm>
#include <array>

#include "library_search.h"
#include "paths.h"
#include "qrx5drv_driver.h"
#include "zip_calls.h"

namespace {

using namespace qrx;
using qrx::zip::Library;
using qrx::zip::LibraryState;

constexpr std::string_view kAuthor = "The qrx developers";
constexpr std::string_view kComment =
    "This Driver is a wrapper to the Info-ZIP UnZip32.DLL. "
    "It uses the UnZip32 import layer written by the qrx developers.";
constexpr std::string_view kMissingFormat = "ZIP";
constexpr std::string_view kMissingLibrary = "UNZIP32.DLL";
constexpr std::string_view kTitle = "ZIP archive";

constexpr std::array<FormatSlot, 8> kFormats = {{
    {"*.pk3",
     "Quake 3 Arena (*.PK3)|Medal of Honor: Allied Assault (*.PK3)|American McGee Alice (*.PK3)|"
     "Jedi Knight 2: Jedi Outcast (*.PK3)|Heavy Metal: F.A.K.K.2 (*.PK3)"},
    {"*.rvi;*.rvm;*.rvr", "Revenant (*.RVI;*.RVM;*.RVR)"},
    {"*.crf", "System Shock 2 (*.CRF)|Thief (*.CRF)|Thief 2 (*.CRF)"},
    {"*.nob", "Vampire: The Masquerade (*.NOB)"},
    {"*.gro", "Serious Sam (*.GRO)|Serious Sam 2 (*.GRO)"},
    {"*.pac", "Desperados: Wanted Dead or Alive (*.PAC)"},
    {"*.vl2", "Tribes 2 (*.VL2)"},
    {"*.mgz", "Metal Gear Solid (*.MGZ)"},
}};

// Extensions listed without looking at the content; PAC and MGZ need Deep.
constexpr std::array<std::string_view, 9> kExtensions = {"PK3", "CRF", "GRO", "NOB", "RVI",
                                                         "RVM", "RVR", "VL2", "ZIP"};
constexpr std::array<uint8_t, 4> kLocalHeaderSignature = {0x50, 0x4B, 0x03, 0x04};

// The list holds upper-case names without a dot, so a match needs FileExtension to return that
// form.
bool HasZipExtension(const std::string& fileName) {
    const std::string ext = FileExtension(fileName);
    return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

enum class Lead { Other, LocalHeader };

Lead LeadOf(const File& file) {
    std::array<uint8_t, 4> lead{};
    // A file shorter than four bytes counts as Other. So does an empty archive, which starts with
    // its end record, and one with a program in front of it.
    if (file.ReadAt(0, lead.data(), lead.size()) != lead.size()) return Lead::Other;
    return lead == kLocalHeaderSignature ? Lead::LocalHeader : Lead::Other;
}

int32_t ListArchive(const std::string& fileName, bool deep) {
    // Tested before the file is looked at, so without a usable library the caller hears about the
    // missing companion whatever the file is.
    if (!Library().Loaded()) {
        SetError(kMissingFormat, kMissingLibrary);
        SetRefusalReason(Library().State() == LibraryState::Bad
                             ? "the UnZip library found could not be loaded or lacks a function the driver calls"
                             : "no acceptable UnZip library was found");
        return kCompanionMissing;
    }
    // Without deep, the name alone decides and the file is not even opened. A PAC or MGZ file is
    // therefore turned down here and accepted only by the content test below.
    if (!deep && !HasZipExtension(fileName)) return kNotThisDriver;
    // Opened once: the content test and the library read this very file.
    File file = File::OpenRead(fileName);
    if (!file.IsOpen()) return kCannotOpen;
    if (deep && LeadOf(file) != Lead::LocalHeader) {
        return qrx::zip::RefuseArchive("the file does not start with a ZIP local header");
    }
    // Ownership of the open file passes to ListMembers; it must not be used here afterwards.
    return qrx::zip::ListMembers(std::move(file), fileName);
}

std::string VersionText() {
    // Missing leaves the switch and reaches the return at the end, which also covers a value
    // outside the enumeration.
    switch (Library().State()) {
        case LibraryState::Loaded: return "1.0.1 (DLL v" + Library().VersionText() + ")";
        case LibraryState::Bad: return "1.0.1 (Bad DLL!)";
        case LibraryState::Missing: break;
    }
    return "1.0.1 (No DLL!)";
}

std::string_view NameText() {
    switch (Library().State()) {
        case LibraryState::Loaded: return "ZIP Driver (Info-ZIP DLL wrapper)";
        case LibraryState::Bad: return "ZIP Driver [BAD UNZIP32.DLL]";
        case LibraryState::Missing: break;
    }
    return "ZIP Driver [MISSING UNZIP32.DLL]";
}

}  // namespace

QRX_EXPORT_RECORDS()

QRX_EXPORT void QRX_CALL GetEntry(FormatEntry* entry) {
    qrx::GuardVoid([&] { qrx::TakeEntry(entry); });
}

// The archive's descriptor is closed; the library stays loaded.
QRX_EXPORT void QRX_CALL CloseFormat() {
    // GuardVoid wraps the work so that an exception does not cross the exported C interface. The
    // archive is closed before the listing state is ended.
    qrx::GuardVoid([] {
        qrx::CloseArchive();
        qrx::zip::EndListing();
    });
}

QRX_EXPORT int32_t QRX_CALL GetNumVersion() { return 1; }

QRX_EXPORT void QRX_CALL GetDriverInfo(DriverInfo* info) {
    qrx::GuardVoid([&] {
        const std::string version = VersionText();
        // Without a loaded library the driver offers no formats, while its name and version texts
        // still tell the user why.
        const std::span<const qrx::FormatSlot> formats =
            Library().Loaded() ? std::span<const qrx::FormatSlot>(kFormats) : std::span<const qrx::FormatSlot>();
        qrx::FillDriverInfo(info, {NameText(), kAuthor, version, kComment, formats});
    });
}

QRX_EXPORT uint8_t QRX_CALL IsFormat(const uint8_t* fileName, uint8_t deep) {
    return qrx::Guard<uint8_t>(0, [&] {
        // A driver that cannot list anything claims no file, so the host is free to try others.
        if (!Library().Loaded()) return uint8_t{0};
        const std::string name = qrx::FromCounted(fileName);
        // Uses the same tests as ListArchive, so a file claimed here is not refused there for its
        // extension or first bytes, provided deep is the same and the file has not changed.
        const bool claimed = deep ? LeadOf(File::OpenRead(name)) == Lead::LocalHeader : HasZipExtension(name);
        return claimed ? uint8_t{1} : uint8_t{0};
    });
}

// The callback is neither stored nor called: the library reports no progress.
QRX_EXPORT int32_t QRX_CALL ReadFormat(const uint8_t* fileName, PercentCallback /*percent*/, uint8_t deep) {
    try {
        // Everything left from an earlier archive is cleared before the new one is tried, so a
        // failure cannot show old entries, an old reason or an old title.
        qrx::Queue().Clear();
        qrx::SetRefusalReason({});
        qrx::SetFormatTitle({});
        qrx::zip::EndListing();
        const int32_t result = ListArchive(qrx::FromCounted(fileName), deep != 0);
        // A refused file leaves no entries behind.
        if (result < 0) qrx::Queue().Clear();
        // Results below zero are refusals. Zero or more counts as success, and only then is the
        // title set.
        if (result >= 0) qrx::SetFormatTitle(std::string(kTitle));
        return result;
    } catch (...) {
        // An exception can arrive after some entries were queued, so the queue is emptied here as
        // well, and the caller gets an ordinary error code.
        qrx::Queue().Clear();
        qrx::SetFormatTitle({});
        return kWrongContent;
    }
}

// The member is found by its name alone; the offset and size the host passes back are ignored.
// Both names arrive as counted strings and are converted inside the lambda, so a failure there is
// handled by RunExtractFile too.
QRX_EXPORT uint8_t QRX_CALL ExtractFile(const uint8_t* outFile, const uint8_t* entryName, int64_t /*offset*/,
                                        int64_t /*size*/, int32_t /*dataX*/, int32_t /*dataY*/,
                                        int32_t /*unused*/) {
    return qrx::RunExtractFile(
        [&] { return qrx::zip::ExtractMember(qrx::FromCounted(outFile), qrx::FromCounted(entryName)); });
}
