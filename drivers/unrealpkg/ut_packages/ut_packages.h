// One opened Unreal-engine package: header, name, import and export tables,
// the primitive readers every object class decodes its data with, and the
// lookups that turn object references into names and dotted paths.
//
// Object references: 0 is none, r > 0 is export row r - 1, r < 0 is import
// row -r - 1. The file is open only while the open count is above 0
// (OpenStream/CloseStream pair up), so many packages may exist at once.
//
// Every primitive reader takes the stream to read from; object classes use
// the forwarding readers of TUTObject, which read the object's memory copy.
// A read that finds fewer bytes than it needs throws TUTStreamReadError.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ut_streams.h"
#include "ut_structs.h"

namespace qrx::unreal {

class TUTObject;
class TUTPackage;
class TUTProperty;

constexpr uint32_t kPackageSignature = 0x9E2A83C1;
constexpr uint32_t kPackageFlagNoTables = 0x20;  // the package carries no names, imports or exports
constexpr int kVersionNameLengthByte = 64;       // names carry a length byte from this version on
constexpr int kVersionHeaderGuid = 68;           // GUID and generations replace the heritage table
constexpr int kVersionSphereRadius = 62;

// Which game's packages these are; only the sound reader looks at it.
enum TUTGameVariant : uint8_t { kGameDefault = 0, kGameUndying = 1 };

// Tables of FindObject.
enum TUTFindTable : int { kFindNames = 0, kFindExports = 1, kFindImports = 2 };
// Tests of FindObject, combined with "|".
enum TUTFindFlags : int { kMatchObjectName = 1, kMatchPackagePath = 2, kMatchClassName = 4 };

struct TUTName {
    std::string Text;
    int32_t Flags = 0;
};

struct TUTGeneration {
    int32_t ExportCount = 0;
    int32_t NameCount = 0;
};

// One export row; it owns the object made for it.
class TUTExportTableObjectData {
public:
    TUTExportTableObjectData(TUTPackage& package, int32_t rowIndex);
    ~TUTExportTableObjectData();
    TUTExportTableObjectData(const TUTExportTableObjectData&) = delete;
    TUTExportTableObjectData& operator=(const TUTExportTableObjectData&) = delete;

    int32_t ClassReference = 0;  // 0: the object is itself a class
    int32_t SuperReference = 0;
    int32_t OuterReference = 0;  // 0 at the top of the package
    int32_t ObjectName = 0;      // name index
    uint32_t ObjectFlags = 0;
    int32_t DataSize = 0;
    int32_t DataOffset = 0;

    TUTPackage& Package() const { return *package_; }
    int32_t RowIndex() const { return rowIndex_; }

    std::string GetClassName() const;    // empty for a class object
    std::string GetObjectName() const;
    std::string GetPackagePath() const;  // dotted path of the outer chain
    // The row's object, made through the class registry on first request.
    TUTObject& GetObject();
    TUTObject* ExistingObject() const { return object_.get(); }

private:
    TUTPackage* package_;
    int32_t rowIndex_;
    std::unique_ptr<TUTObject> object_;
};

class TUTImportTableObjectData {
public:
    explicit TUTImportTableObjectData(TUTPackage& package) : package_(&package) {}

    int32_t ObjectName = 0;    // name index
    int32_t ClassPackage = 0;  // name index
    int32_t ClassName = 0;     // name index
    int32_t OuterReference = 0;

    TUTPackage& Package() const { return *package_; }
    std::string GetClassName() const;
    std::string GetObjectName() const;
    std::string GetPackagePath() const;

private:
    TUTPackage* package_;
};

class TUTPackage {
public:
    using ProgressCallback = std::function<void(TUTPackage&, int percent)>;
    using QuoteCallback = std::function<std::string(const std::string&)>;
    using QuoteWideCallback = std::function<std::string(const std::u16string&)>;
    using LocateCallback = std::function<void(std::string& fileName)>;

    explicit TUTPackage(std::string fileName = {}, uint8_t gameVariant = kGameDefault);
    ~TUTPackage();
    TUTPackage(const TUTPackage&) = delete;
    TUTPackage& operator=(const TUTPackage&) = delete;

    // Frees every object and row of the package loaded before, then reads fileName.
    void LoadPackage(std::string fileName, uint8_t gameVariant);

    // File access.
    void OpenStream();
    void CloseStream();
    bool StreamOpen() const { return stream_ != nullptr; }
    int OpenCount() const { return openCount_; }
    void SeekTo(int64_t offset);
    int64_t Position() const;
    TUTStream& Stream();  // the open file; fails when it is not open
    // Fills buffer with count bytes at offset of the open file in one read
    // sized to them, past the stream's buffer and position; fails with a
    // stream read error when they are not all there.
    void ReadAt(int64_t offset, void* buffer, std::size_t count);

    // Primitive readers.
    void ReadBytes(TUTStream& s, void* buffer, std::size_t count);
    int32_t ReadInt32(TUTStream& s);
    uint16_t ReadWord(TUTStream& s);
    uint8_t ReadByte(TUTStream& s);
    float ReadFloat(TUTStream& s);
    int32_t ReadCompactIndex(TUTStream& s);
    int64_t ReadInt64(TUTStream& s);  // low word first
    TUTGuid ReadGuid(TUTStream& s);
    std::string ReadNulString(TUTStream& s);
    std::string ReadNameText(TUTStream& s);
    std::string ReadIndexedString(TUTStream& s);
    std::string ReadIndexedText(TUTStream& s);
    // Engine value readers.
    TUTVector ReadVector(TUTStream& s);
    TUTRotator ReadRotator(TUTStream& s);
    TUTPlane ReadPlane(TUTStream& s);
    TUTBox ReadBox(TUTStream& s);
    TUTSphere ReadSphere(TUTStream& s);
    TUTCoords ReadCoords(TUTStream& s);

    // Reads one property tag; false when it was the closing "None".
    bool ReadProperty(TUTProperty& property, TUTStream& s);

    // Header.
    const std::string& FileName() const { return fileName_; }
    int Version() const { return version_; }
    int LicenseeVersion() const { return licenseeVersion_; }
    uint32_t PackageFlags() const { return packageFlags_; }
    uint8_t GameVariant() const { return gameVariant_; }
    const std::vector<TUTGuid>& Heritage() const { return heritage_; }
    const std::vector<TUTGeneration>& Generations() const { return generations_; }

    // Tables.
    int32_t NameCount() const { return static_cast<int32_t>(names_.size()); }
    int32_t ExportCount() const { return static_cast<int32_t>(exports_.size()); }
    int32_t ImportCount() const { return static_cast<int32_t>(imports_.size()); }
    std::string GetName(int32_t index) const;  // empty when out of range
    bool HasName(int32_t index) const { return index >= 0 && index < NameCount(); }
    const TUTName* GetNameEntry(int32_t index) const;
    TUTExportTableObjectData* GetExport(int32_t index) const;  // none when out of range
    TUTImportTableObjectData* GetImport(int32_t index) const;

    // Row indexes behind a reference (r > 0: export r - 1; r < 0: import -r - 1).
    static int32_t ExportIndex(int32_t reference) { return reference - 1; }
    static int32_t ImportIndex(int32_t reference) { return static_cast<int32_t>(-int64_t{reference} - 1); }

    // Dotted path of a referenced object, depth levels deep (-1: all).
    std::string GetObjectPath(int depth, int32_t reference) const;
    // Class name of a referenced row (export or import), empty for none.
    std::string GetReferenceClassName(int32_t reference) const;
    // Index of the first matching row at or after start, or -1.
    int32_t FindObject(int table, int flags, std::string_view packagePath, std::string_view objectName,
                       std::string_view className, int32_t start = 0) const;

    void ReleaseAllObjects();
    void ReportProgress(int64_t current, int64_t total);
    std::string QuoteString(const std::string& text) const;
    std::string QuoteWideString(const std::u16string& text) const;

    // Whether the property reader may open sibling package files of this folder.
    uint8_t OtherPackages = 1;
    // Entries "name=value0 value1 ..." found by the property reader.
    std::vector<std::string> EnumCache;

    ProgressCallback OnProgress;
    QuoteCallback OnQuoteString;
    QuoteWideCallback OnQuoteWideString;
    LocateCallback OnLocateFile;

private:
    void ReadTables();
    void ReadTablesUnguarded(int64_t& total);
    void Clear();

    std::string fileName_;
    std::unique_ptr<TUTFileStream> stream_;
    int openCount_ = 0;
    int version_ = 0;
    int licenseeVersion_ = 0;
    uint32_t packageFlags_ = 0;
    uint8_t gameVariant_ = kGameDefault;
    std::vector<TUTName> names_;
    std::vector<std::unique_ptr<TUTImportTableObjectData>> imports_;
    std::vector<std::unique_ptr<TUTExportTableObjectData>> exports_;
    std::vector<TUTGuid> heritage_;
    std::vector<TUTGeneration> generations_;
};

}  // namespace qrx::unreal
