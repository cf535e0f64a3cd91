// The Unreal package driver: sound, music, texture and other packages of
// Unreal-engine games (Unreal, Unreal Tournament, Rune, Deus Ex, Harry
// Potter). Every export of a package is one entry; textures are extracted as
// BMP files, sounds and music as the files stored inside, everything else as
// its stored bytes. Entries come straight from the export table, not a queue.
// By name the driver takes the sound, music and texture packages; asked to
// look at the content, it takes any package (maps, code, meshes, ...).
#include <array>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "paths.h"
#include "qrx5drv_driver.h"
#include "qrx_bytes.h"
#include "qrx_file.h"
#include "ut_errors.h"
#include "ut_objects.h"
#include "ut_packages.h"
#include "ut_sounds.h"
#include "ut_textures.h"

namespace {

using namespace qrx;

constexpr std::string_view kFormat = "UTPKG";
constexpr std::string_view kTitle = "Unreal package";
constexpr std::string_view kGames = "Unreal, Unreal Tournament, Rune, Deus Ex, ..";
constexpr std::array<std::string_view, 4> kExtensions = {"UAX", "UTX", "UMX", "UMS"};

constexpr std::array<FormatSlot, 1> kFormats = {
    {{"*.uax;*.umx;*.ums;*.utx",
      "Unreal Tournament (*.UAX;*.UMX;*.UTX)|Rune (*.UAX;*.UMS;*.UTX)|Deus Ex (*.UAX;*.UMX;*.UTX)|"
      "Harry Potter (*.UAX;*.UMX;*.UTX)"}}};

struct ExtensionRow {
    std::string_view className;
    std::string_view extension;
};

// Entry extensions by class name (exact letter case); other classes use their own name.
constexpr std::array<ExtensionRow, 5> kClassExtensions = {{
    {"Sound", "wav"},
    {"Texture", "bmp"},
    {"Palette", "pal"},
    {"SkelModel", "skl"},
    {"FireTexture", "fire"},
}};

struct UnrealDriver {
    std::unique_ptr<unreal::TUTPackage> package = std::make_unique<unreal::TUTPackage>();
    int32_t entryCounter = 0;  // next export GetEntry reports
    bool held = false;         // the listed package stays open for the session's objects

    // One open for the whole session instead of one per object read.
    void Hold() {
        try {
            package->OpenStream();
            held = true;
        } catch (...) {
            // Each object read then opens the file itself, and says why it cannot.
        }
    }
    void Unhold() {
        if (held) package->CloseStream();
        held = false;
    }
    void Reset() {
        Unhold();
        package = std::make_unique<unreal::TUTPackage>();
        entryCounter = 0;
    }
};

UnrealDriver& Unreal() {
    static UnrealDriver driver;
    return driver;
}

// The extension after its first "_" (names such as Textures.bak_utx count).
bool AcceptsName(const std::string& fileName) {
    std::string extension = FileExtension(fileName);
    const std::size_t underscore = extension.find('_');
    if (underscore != std::string::npos) extension.erase(0, underscore + 1);
    for (std::string_view accepted : kExtensions) {
        if (extension == accepted) return true;
    }
    return false;
}

// Maps (.unr), code (.u) and the other package kinds share the package tag.
bool StartsWithPackageTag(const std::string& fileName) {
    const qrx::File file = qrx::File::OpenRead(fileName);
    if (!file.IsOpen()) return false;
    uint8_t tag[4] = {};
    if (file.ReadAt(0, tag, sizeof tag) != sizeof tag) return false;
    return qrx::ReadLE<uint32_t>(tag) == unreal::kPackageSignature;
}

// The name decides; with deep set, the content's first bytes may claim the
// file too (a .utx that is no package still reaches ReadFormat, which says so).
bool Accepts(const std::string& fileName, bool deep) {
    return AcceptsName(fileName) || (deep && StartsWithPackageTag(fileName));
}

std::string ExtensionOf(const std::string& className) {
    for (const ExtensionRow& row : kClassExtensions) {
        if (row.className == className) return std::string(row.extension);
    }
    return className;
}

// A music export is named after its module type, which only its object knows.
std::string MusicExtension(unreal::TUTExportTableObjectData& row, const std::string& className) {
    unreal::TUTObject& object = row.GetObject();
    std::string extension = className;
    try {
        object.ReadObject(true);
        if (auto* music = dynamic_cast<unreal::TUTObjectClassMusic*>(&object)) extension = music->FormatName();
    } catch (...) {
        extension = className;
    }
    object.ReleaseObject();
    return extension;
}

int32_t Refuse(std::string reason) {
    // A refused file leaves nothing to list.
    Unreal().Reset();
    SetError(kFormat, kGames);
    SetRefusalReason(std::move(reason));
    return kWrongContent;
}

int32_t ListPackage(const std::string& fileName, bool deep) {
    SetRefusalReason({});
    SetFormatTitle({});
    if (!Accepts(fileName, deep)) return kNotThisDriver;
    UnrealDriver& driver = Unreal();
    // Entries of an earlier listing never taken are dropped with it.
    driver.entryCounter = 0;
    driver.Unhold();
    try {
        driver.package->LoadPackage(fileName, unreal::kGameDefault);
    } catch (const unreal::TUTError& e) {
        return Refuse(e.Detail().empty() ? e.what() : e.Detail());
    } catch (const std::exception& e) {
        return Refuse(e.what());
    } catch (...) {
        return Refuse("the package could not be read");
    }
    driver.Hold();
    SetCurrent(false, "", kFormat, 0, true);
    SetFormatTitle(std::string(kTitle));
    return driver.package->ExportCount();
}

void NextEntry(FormatEntry* entry) {
    if (!entry) return;
    UnrealDriver& driver = Unreal();
    unreal::TUTExportTableObjectData* row = driver.package->GetExport(driver.entryCounter);
    if (!row) {
        SetCounted(entry->FileName, {});
        entry->Offset = entry->Size = 0;
        entry->DataX = entry->DataY = 0;
        return;
    }
    const std::string className = row->GetClassName();
    if (className == "Package") {
        SetCounted(entry->FileName, {});
        entry->Offset = entry->Size = 0;
    } else {
        const std::string extension = className == "Music" ? MusicExtension(*row, className) : ExtensionOf(className);
        const unreal::TUTObject& object = row->GetObject();
        SetCounted(entry->FileName, row->GetObjectName() + "." + extension);
        entry->Offset = object.DataOffset();
        entry->Size = object.DataSize();
    }
    entry->DataX = driver.entryCounter;
    entry->DataY = 0;
    ++driver.entryCounter;
}

void WriteObject(unreal::TUTObject& object, const std::string& className, const std::string& outFile) {
    if (className == "Sound") {
        dynamic_cast<unreal::TUTObjectClassSound&>(object).SaveData(outFile);
    } else if (className == "Music") {
        dynamic_cast<unreal::TUTObjectClassMusic&>(object).SaveData(outFile);
    } else if (className == "Texture") {
        auto& texture = dynamic_cast<unreal::TUTObjectClassTexture&>(object);
        if (texture.CompMipMapCount() > 0) {
            texture.SaveCompMipMap(0, outFile);
        } else {
            texture.SaveMipMap(0, outFile);
        }
    } else {
        object.SaveRawData(outFile);
    }
}

// True only when the whole file was written.
bool ExtractObject(const std::string& outFile, int32_t exportIndex) {
    unreal::TUTExportTableObjectData* row = Unreal().package->GetExport(exportIndex);
    if (!row) {
        SetFailureReason("the package has no object " + std::to_string(exportIndex));
        return false;
    }
    unreal::TUTObject& object = row->GetObject();
    const std::string which = "object " + std::to_string(exportIndex) + " (" + row->GetObjectName() + "." +
                              row->GetClassName() + ")";
    bool written = false;
    try {
        object.ReadObject(true);
        WriteObject(object, row->GetClassName(), outFile);
        written = true;
    } catch (const unreal::TUTWriteError& e) {
        SetFailureReason(e.Detail().empty() ? e.what() : e.Detail());
    } catch (const unreal::TUTError& e) {
        SetFailureReason(which + " does not decode: " + (e.Detail().empty() ? e.what() : e.Detail()));
    } catch (const std::exception& e) {
        SetFailureReason(which + " does not decode: " + e.what());
    } catch (...) {
        SetFailureReason(which + " does not decode");
    }
    object.ReleaseObject();
    return written;
}

}  // namespace

QRX_EXPORT_RECORDS()

QRX_EXPORT int32_t QRX_CALL GetNumVersion() { return 1; }

QRX_EXPORT void QRX_CALL GetDriverInfo(DriverInfo* info) {
    qrx::GuardVoid([&] {
        qrx::FillDriverInfo(info, {"Unreal Tournament Driver", "The qrx developers", "1.0.2 Beta (UTP v1.8)",
                                   "Read/Extract from Unreal Tournament packages. "
                                   "Package reading code written by the qrx developers.",
                                   kFormats});
    });
}

QRX_EXPORT uint8_t QRX_CALL IsFormat(const uint8_t* fileName, uint8_t deep) {
    return qrx::Guard<uint8_t>(0, [&] { return Accepts(qrx::FromCounted(fileName), deep != 0) ? 1 : 0; });
}

QRX_EXPORT int32_t QRX_CALL ReadFormat(const uint8_t* fileName, PercentCallback /*percent*/, uint8_t deep) {
    return qrx::Guard<int32_t>(kWrongContent, [&] { return ListPackage(qrx::FromCounted(fileName), deep != 0); });
}

QRX_EXPORT void QRX_CALL GetEntry(FormatEntry* entry) {
    qrx::GuardVoid([&] { NextEntry(entry); });
}

QRX_EXPORT void QRX_CALL CloseFormat() {
    qrx::GuardVoid([] {
        qrx::CloseArchive();
        Unreal().Reset();
    });
}

QRX_EXPORT uint8_t QRX_CALL ExtractFile(const uint8_t* outFile, const uint8_t* /*entryName*/, int64_t /*offset*/,
                                        int64_t /*size*/, int32_t dataX, int32_t /*dataY*/, int32_t /*unused*/) {
    return qrx::RunExtractFile([&] { return ExtractObject(qrx::FromCounted(outFile), dataX); });
}
