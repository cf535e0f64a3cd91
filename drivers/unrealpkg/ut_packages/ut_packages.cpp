/*
 * Reads an Unreal package's header and its name, export, import and heritage tables, and answers
 * lookups on them. ReadTables opens the stream, checks each table's count and offset against the
 * file size, fills the rows in order and closes the stream again. Names and paths are not stored
 * in the rows: a row keeps indexes and references, which GetName and GetObjectPath resolve on
 * demand. The stream is counted, so nested users share one open file, and the primitive readers
 * work on whatever stream they are handed, be it the file or an object's memory copy.
 */
#include "ut_packages.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "ut_errors.h"
#include "ut_objects.h"
#include "ut_registry.h"
#include "ut_text.h"

namespace qrx::unreal {

namespace {

constexpr int kProgressStart = 100;  // the total reported before the tables are counted

// Smallest stored rows, used to refuse counts the file cannot hold before
// anything is allocated for them.
constexpr int64_t kMinNameSize = 5;     // an empty text (00 or a length byte) and the flags
// The data offset is not counted, because a row whose data size is 0 does not store one.
constexpr int64_t kMinExportSize = 12;  // four one-byte compact indexes and two 32-bit fields
constexpr int64_t kMinImportSize = 7;   // three one-byte compact indexes and a 32-bit field
constexpr int64_t kGenerationSize = 8;
constexpr int64_t kGuidSize = 16;

constexpr uint8_t kCompactSign = 0x80;
constexpr uint8_t kCompactMoreFirst = 0x40;
constexpr uint8_t kCompactFirstBits = 0x3F;
constexpr uint8_t kCompactMore = 0x80;
constexpr uint8_t kCompactBits = 0x7F;
// The first byte carries 6 value bits, the next three 7 each and the fifth 8, which is enough to
// cover 32 bits.
constexpr int kCompactMaxBytes = 5;

// Fails the load when count rows of at least rowSize bytes cannot start at offset.
void CheckTable(const TUTStream& s, std::string_view table, int64_t count, int64_t offset, int64_t rowSize) {
    const std::string name(table);
    if (count < 0) throw TUTStreamReadError(name + " count " + std::to_string(count) + " is negative");
    if (offset < 0 || offset > s.Size()) {
        throw TUTStreamReadError(name + " at " + std::to_string(offset) + " lies outside the file (" +
                                 std::to_string(s.Size()) + " bytes)");
    }
    // Dividing keeps a huge count from overflowing. In a file of 1000 bytes, a table at 940 with
    // rows of at least 12 bytes can hold 5 rows, so a count of 6 is refused.
    if (count > (s.Size() - offset) / rowSize) {
        throw TUTStreamReadError(name + " count " + std::to_string(count) + " exceeds what the " +
                                 std::to_string(s.Size() - offset) + " bytes from " + std::to_string(offset) +
                                 " can hold");
    }
}

}  // namespace

// ---------------------------------------------------------------- rows

TUTExportTableObjectData::TUTExportTableObjectData(TUTPackage& package, int32_t rowIndex)
    : package_(&package), rowIndex_(rowIndex) {}

TUTExportTableObjectData::~TUTExportTableObjectData() = default;

// Depth 1 keeps just the class's own name, without the package it lies in.
std::string TUTExportTableObjectData::GetClassName() const { return package_->GetObjectPath(1, ClassReference); }
std::string TUTExportTableObjectData::GetObjectName() const { return package_->GetName(ObjectName); }
std::string TUTExportTableObjectData::GetPackagePath() const { return package_->GetObjectPath(-1, OuterReference); }

TUTObject& TUTExportTableObjectData::GetObject() {
    // The object is made on the first request and kept by the row, so later calls return the same
    // one. The class name picks the maker.
    if (!object_) object_ = GetObjectClass(GetClassName())(*package_, rowIndex_);
    return *object_;
}

std::string TUTImportTableObjectData::GetClassName() const { return package_->GetName(ClassName); }
std::string TUTImportTableObjectData::GetObjectName() const { return package_->GetName(ObjectName); }
std::string TUTImportTableObjectData::GetPackagePath() const { return package_->GetObjectPath(-1, OuterReference); }

// ---------------------------------------------------------------- package

TUTPackage::TUTPackage(std::string fileName, uint8_t gameVariant) : gameVariant_(gameVariant) {
    // An empty file name makes a package with no tables, to be filled later through LoadPackage.
    if (!fileName.empty()) {
        fileName_ = std::move(fileName);
        ReadTables();
    }
}

TUTPackage::~TUTPackage() {
    CloseStream();
    // Objects may still refer to the tables while they go, so rows go first.
    exports_.clear();
    imports_.clear();
}

void TUTPackage::Clear() {
    names_.clear();
    exports_.clear();
    imports_.clear();
    heritage_.clear();
    generations_.clear();
    EnumCache.clear();
}

void TUTPackage::LoadPackage(std::string fileName, uint8_t gameVariant) {
    // Objects are released while their rows still exist, because ReleaseObject may run code that
    // looks things up in the tables Clear is about to empty.
    ReleaseAllObjects();
    CloseStream();
    Clear();
    gameVariant_ = gameVariant;
    fileName_ = std::move(fileName);
    ReadTables();
}

void TUTPackage::OpenStream() {
    if (openCount_ == 0) {
        if (OnLocateFile && !qrx::FileExists(fileName_)) OnLocateFile(fileName_);
        qrx::File file = qrx::File::OpenRead(fileName_);
        if (!file.IsOpen()) {
            // errno is saved at once, since building the message strings may change it.
            const int error = errno;
            throw TUTError("Cannot open file \"" + fileName_ + "\". " + std::strerror(error),
                           std::string("the file cannot be opened (") + std::strerror(error) + ")");
        }
        stream_ = std::make_unique<TUTFileStream>(qrx::FileReader(std::move(file)));
    }
    // The count rises only after the file is open, so a failed open leaves it unchanged and
    // ReadObject need not close anything in that case.
    ++openCount_;
}

void TUTPackage::CloseStream() {
    // ReadTables closes after any failure, including one in OpenStream itself, where the count may
    // still be 0. Without this guard it would turn negative and the next OpenStream would skip
    // opening the file.
    if (openCount_ <= 0) return;
    if (--openCount_ == 0) stream_.reset();
}

TUTStream& TUTPackage::Stream() {
    if (!stream_) throw TUTError("The package file " + fileName_ + " is not open");
    return *stream_;
}

void TUTPackage::ReadAt(int64_t offset, void* buffer, std::size_t count) {
    if (!stream_) throw TUTError("The package file " + fileName_ + " is not open");
    // A short read counts as a failure, so the caller's buffer is either filled completely or an
    // error is thrown.
    if (stream_->ReadAt(offset, buffer, count) != count) throw TUTStreamReadError();
}

void TUTPackage::SeekTo(int64_t offset) { Stream().Seek(offset); }

int64_t TUTPackage::Position() const { return stream_ ? stream_->Position() : 0; }

// ---------------------------------------------------------------- primitive readers

void TUTPackage::ReadBytes(TUTStream& s, void* buffer, std::size_t count) {
    if (count == 0) return;  // an empty list may hand in no buffer at all
    // Bytes that the read does not deliver are 0 instead of leftovers in the caller's buffer.
    std::memset(buffer, 0, count);
    s.Read(buffer, count);
}

int32_t TUTPackage::ReadInt32(TUTStream& s) {
    uint8_t b[4];
    s.Read(b, sizeof b);
    // The lowest byte is stored first: 78 56 34 12 gives 0x12345678 whatever the byte order of the
    // host. The bytes are widened to unsigned before shifting, so setting the top bit is well
    // defined.
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
}

uint16_t TUTPackage::ReadWord(TUTStream& s) {
    uint8_t b[2];
    s.Read(b, sizeof b);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint8_t TUTPackage::ReadByte(TUTStream& s) {
    uint8_t b;
    s.Read(&b, 1);
    return b;
}

float TUTPackage::ReadFloat(TUTStream& s) {
    const uint32_t bits = static_cast<uint32_t>(ReadInt32(s));
    float f;
    // Copies the bit pattern unchanged; a cast of the integer would convert its numeric value
    // instead.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Decodes a signed integer of one to five bytes. The first byte holds the sign (0x80), a
// continuation flag (0x40) and the lowest 6 bits; later bytes add higher bits. For 6C 04, the
// first byte gives 0x2C = 44 and says more follows, the second adds 4 << 6 = 256, and the result
// is 300. EC 04 has the sign bit as well and gives -300.
int32_t TUTPackage::ReadCompactIndex(TUTStream& s) {
    const uint8_t first = ReadByte(s);
    uint64_t magnitude = first & kCompactFirstBits;
    bool more = (first & kCompactMoreFirst) != 0;
    int shift = 6;
    for (int i = 1; more && i < kCompactMaxBytes; ++i) {
        const uint8_t b = ReadByte(s);
        if (i == kCompactMaxBytes - 1) {
            // The shift is 27 here, so the byte reaches beyond bit 31; the 64-bit magnitude takes
            // it without loss and the cast below keeps the low 32 bits.
            magnitude |= uint64_t{b} << shift;  // the fifth byte uses all its bits
            more = false;
        } else {
            magnitude |= uint64_t{static_cast<uint8_t>(b & kCompactBits)} << shift;
            more = (b & kCompactMore) != 0;
            shift += 7;
        }
    }
    uint32_t value = static_cast<uint32_t>(magnitude);
    // Negating as unsigned is defined for each magnitude, including 0x80000000, where negating an
    // int32_t would overflow.
    if (first & kCompactSign) value = 0u - value;
    return static_cast<int32_t>(value);
}

int64_t TUTPackage::ReadInt64(TUTStream& s) {
    // The low half is stored first. Two separate statements fix the order of the reads, which the
    // operands of a single expression would not.
    const uint32_t low = static_cast<uint32_t>(ReadInt32(s));
    const uint32_t high = static_cast<uint32_t>(ReadInt32(s));
    return static_cast<int64_t>(uint64_t{high} << 32 | low);
}

TUTGuid TUTPackage::ReadGuid(TUTStream& s) {
    TUTGuid guid{};
    s.Read(guid.data(), guid.size());
    return guid;
}

std::string TUTPackage::ReadNulString(TUTStream& s) {
    std::string text;
    for (;;) {
        const uint8_t b = ReadByte(s);
        if (b == 0) return text;
        text.push_back(static_cast<char>(b));
    }
}

std::string TUTPackage::ReadNameText(TUTStream& s) {
    // Older packages end a name with a 00 byte; from kVersionNameLengthByte on, a length byte
    // comes first. That length includes the terminator, so a four-letter name is stored with
    // length 5.
    if (version_ < kVersionNameLengthByte) return ReadNulString(s);
    const uint8_t length = ReadByte(s);
    std::string text(length, '\0');
    if (length > 0) s.Read(text.data(), length);
    if (!text.empty()) text.pop_back();  // the stored terminating 00
    return text;
}

std::string TUTPackage::ReadIndexedString(TUTStream& s) {
    const int32_t length = ReadCompactIndex(s);
    if (length <= 0) return {};
    // Checked before the string is allocated, so a damaged length cannot ask for up to 2 GB.
    if (length > s.BytesLeft()) throw TUTStreamReadError(s.PastTheEnd(length));
    std::string text(static_cast<std::size_t>(length), '\0');
    s.Read(text.data(), text.size());
    return text;
}

std::string TUTPackage::ReadIndexedText(TUTStream& s) {
    std::string text = ReadIndexedString(s);
    // The last stored character is the terminator, which ReadIndexedString leaves in the text.
    if (!text.empty()) text.pop_back();
    return text;
}

TUTVector TUTPackage::ReadVector(TUTStream& s) {
    TUTVector v;
    v.X = ReadFloat(s);
    v.Y = ReadFloat(s);
    v.Z = ReadFloat(s);
    return v;
}

TUTRotator TUTPackage::ReadRotator(TUTStream& s) {
    TUTRotator r;
    r.Pitch = ReadInt32(s);
    r.Yaw = ReadInt32(s);
    r.Roll = ReadInt32(s);
    return r;
}

TUTPlane TUTPackage::ReadPlane(TUTStream& s) {
    TUTPlane p;
    p.X = ReadFloat(s);
    p.Y = ReadFloat(s);
    p.Z = ReadFloat(s);
    p.W = ReadFloat(s);
    return p;
}

TUTBox TUTPackage::ReadBox(TUTStream& s) {
    TUTBox b;
    b.Min = ReadVector(s);
    b.Max = ReadVector(s);
    b.IsValid = ReadByte(s);
    return b;
}

TUTSphere TUTPackage::ReadSphere(TUTStream& s) {
    TUTSphere sphere;
    sphere.Center = ReadVector(s);
    // Versions before kVersionSphereRadius store no radius. Nothing is read for them, and -1 marks
    // it as absent.
    sphere.Radius = version_ >= kVersionSphereRadius ? ReadFloat(s) : -1.0f;
    return sphere;
}

TUTCoords TUTPackage::ReadCoords(TUTStream& s) {
    TUTCoords c;
    c.Origin = ReadVector(s);
    c.XAxis = ReadVector(s);
    c.YAxis = ReadVector(s);
    c.ZAxis = ReadVector(s);
    return c;
}

// ---------------------------------------------------------------- tables

void TUTPackage::ReadTables() {
    // The total is handed on by reference, so that once the rows are counted, the closing report
    // on either path uses the real total and comes out as 100 percent.
    int64_t total = kProgressStart;
    ReportProgress(0, total);
    try {
        ReadTablesUnguarded(total);
    } catch (const std::exception& e) {
        CloseStream();
        ReportProgress(total, total);
        // The reason stays the innermost one; a failure without a detail is its own reason.
        const auto* failure = dynamic_cast<const TUTError*>(&e);
        // The new message wraps the old one with the file name, while the detail is passed on
        // unwrapped, so callers can still show the bare cause.
        throw TUTError("Exception processing package " + fileName_ + "\r\n" + e.what(),
                       failure && !failure->Detail().empty() ? failure->Detail() : std::string(e.what()));
    }
    CloseStream();
    ReportProgress(total, total);
}

void TUTPackage::ReadTablesUnguarded(int64_t& total) {
    OpenStream();
    TUTStream& s = Stream();
    if (static_cast<uint32_t>(ReadInt32(s)) != kPackageSignature) {
        throw TUTError("ERROR! This isn't an Unreal package", "the file does not start with the package tag");
    }
    version_ = ReadWord(s);
    licenseeVersion_ = ReadWord(s);
    packageFlags_ = static_cast<uint32_t>(ReadInt32(s));
    names_.clear();
    imports_.clear();
    exports_.clear();

    // The 32-bit fields are widened to 64 bits, so the sum of the counts below and the arithmetic
    // in CheckTable cannot overflow.
    const int64_t nameCount = ReadInt32(s);
    const int64_t nameOffset = ReadInt32(s);
    const int64_t exportCount = ReadInt32(s);
    const int64_t exportOffset = ReadInt32(s);
    const int64_t importCount = ReadInt32(s);
    const int64_t importOffset = ReadInt32(s);
    heritage_.clear();
    // With this flag the load ends here, successfully and with empty tables; the offsets read
    // above are not used or checked.
    if (packageFlags_ & kPackageFlagNoTables) return;

    int64_t heritageCount = 0;
    int64_t heritageOffset = 0;
    if (version_ >= kVersionHeaderGuid) {
        // Newer packages hold one GUID in the header instead of a heritage table. It is treated as
        // a table of one row at this position: ReadGuid only steps over it now, and the heritage
        // loop at the end comes back for it.
        heritageCount = 1;
        heritageOffset = s.Position();
        ReadGuid(s);
        const int64_t generationCount = ReadInt32(s);
        CheckTable(s, "generation table", generationCount, s.Position(), kGenerationSize);
        generations_.clear();
        generations_.reserve(static_cast<std::size_t>(generationCount));
        for (int64_t i = 0; i < generationCount; ++i) {
            TUTGeneration g;
            g.ExportCount = ReadInt32(s);
            g.NameCount = ReadInt32(s);
            generations_.push_back(g);
        }
    } else {
        heritageCount = ReadInt32(s);
        heritageOffset = ReadInt32(s);
    }
    // All four checks come before the first of the table reserves below, so a bad count in the
    // last table is refused before rows of the first are read.
    CheckTable(s, "name table", nameCount, nameOffset, kMinNameSize);
    CheckTable(s, "export table", exportCount, exportOffset, kMinExportSize);
    CheckTable(s, "import table", importCount, importOffset, kMinImportSize);
    CheckTable(s, "heritage table", heritageCount, heritageOffset, kGuidSize);

    total = nameCount + exportCount + importCount + heritageCount;
    int64_t counter = 0;
    auto rowDone = [&] { ReportProgress(++counter, total); };

    SeekTo(nameOffset);
    names_.reserve(static_cast<std::size_t>(nameCount));
    for (int64_t i = 0; i < nameCount; ++i) {
        TUTName name;
        name.Text = ReadNameText(s);
        name.Flags = ReadInt32(s);
        names_.push_back(std::move(name));
        rowDone();
    }

    SeekTo(exportOffset);
    exports_.reserve(static_cast<std::size_t>(exportCount));
    for (int64_t i = 0; i < exportCount; ++i) {
        auto row = std::make_unique<TUTExportTableObjectData>(*this, static_cast<int32_t>(i));
        // The fields must be read in stored order. Compact indexes vary in length, so a row's
        // start is known only once the row before it has been read in full.
        row->ClassReference = ReadCompactIndex(s);
        row->SuperReference = ReadCompactIndex(s);
        row->OuterReference = ReadInt32(s);
        row->ObjectName = ReadCompactIndex(s);
        row->ObjectFlags = static_cast<uint32_t>(ReadInt32(s));
        row->DataSize = ReadCompactIndex(s);
        // The offset is stored only when there is data. Reading it regardless would take the first
        // byte of the next row and shift all that follow.
        row->DataOffset = row->DataSize > 0 ? ReadCompactIndex(s) : 0;
        exports_.push_back(std::move(row));
        rowDone();
    }

    SeekTo(importOffset);
    imports_.reserve(static_cast<std::size_t>(importCount));
    for (int64_t i = 0; i < importCount; ++i) {
        auto row = std::make_unique<TUTImportTableObjectData>(*this);
        row->ClassPackage = ReadCompactIndex(s);
        row->ClassName = ReadCompactIndex(s);
        row->OuterReference = ReadInt32(s);
        row->ObjectName = ReadCompactIndex(s);
        imports_.push_back(std::move(row));
        rowDone();
    }

    SeekTo(heritageOffset);
    heritage_.reserve(static_cast<std::size_t>(heritageCount));
    for (int64_t i = 0; i < heritageCount; ++i) {
        heritage_.push_back(ReadGuid(s));
        rowDone();
    }
}

// ---------------------------------------------------------------- lookups

std::string TUTPackage::GetName(int32_t index) const { return HasName(index) ? names_[index].Text : std::string(); }

const TUTName* TUTPackage::GetNameEntry(int32_t index) const { return HasName(index) ? &names_[index] : nullptr; }

// Takes a row index counted from 0, not a reference: callers holding a positive reference subtract
// 1 first. An index outside the table gives null.
TUTExportTableObjectData* TUTPackage::GetExport(int32_t index) const {
    return index >= 0 && index < ExportCount() ? exports_[index].get() : nullptr;
}

TUTImportTableObjectData* TUTPackage::GetImport(int32_t index) const {
    return index >= 0 && index < ImportCount() ? imports_[index].get() : nullptr;
}

// Follows the outer references from an object up to the top and joins the names with dots,
// outermost first. A positive reference n is export row n - 1, a negative one is an import, and 0
// ends the chain. Depth limits the number of names; -1 takes the whole chain. For an object C in B
// in A, depth 1 gives "C" and -1 gives "A.B.C". A reference to a row that does not exist empties
// the whole result.
std::string TUTPackage::GetObjectPath(int depth, int32_t reference) const {
    std::string path;
    // A chain longer than both tables together must loop; it counts as broken.
    int64_t steps = int64_t{ExportCount()} + ImportCount() + 1;
    while (depth != 0 && reference != 0) {
        if (--steps < 0) return {};
        std::string name;
        if (reference > 0) {
            const TUTExportTableObjectData* row = GetExport(reference - 1);
            if (!row) return {};
            name = GetName(row->ObjectName);
            reference = row->OuterReference;
        } else {
            const TUTImportTableObjectData* row = GetImport(ImportIndex(reference));
            if (!row) return {};
            name = GetName(row->ObjectName);
            reference = row->OuterReference;
        }
        path.insert(0, name + ".");
        // Only a positive depth counts down, so a negative one never reaches 0 and leaves the end
        // to the reference.
        if (depth > 0) --depth;
    }
    if (!path.empty() && path.back() == '.') path.pop_back();
    return path;
}

std::string TUTPackage::GetReferenceClassName(int32_t reference) const {
    if (reference > 0) {
        const TUTExportTableObjectData* row = GetExport(reference - 1);
        return row ? row->GetClassName() : std::string();
    }
    if (reference < 0) {
        const TUTImportTableObjectData* row = GetImport(ImportIndex(reference));
        return row ? row->GetClassName() : std::string();
    }
    return {};
}

// Returns the first row from start on that meets each criterion chosen in flags, or -1. Criteria
// left out of flags are ignored, and comparisons ignore case. To find further matches, pass the
// last result plus 1 as start. The name table looks at objectName alone, whatever the flags say.
int32_t TUTPackage::FindObject(int table, int flags, std::string_view packagePath, std::string_view objectName,
                               std::string_view className, int32_t start) const {
    if (start < 0) start = 0;
    auto matches = [&](const auto& row) {
        // The object name is tested first: it is a single name lookup, while a package path is
        // built by walking the outer chain for each row.
        if ((flags & kMatchObjectName) && !EqualsIgnoreCase(row.GetObjectName(), objectName)) return false;
        if ((flags & kMatchClassName) && !EqualsIgnoreCase(row.GetClassName(), className)) return false;
        if ((flags & kMatchPackagePath) && !EqualsIgnoreCase(row.GetPackagePath(), packagePath)) return false;
        return true;
    };
    switch (table) {
        case kFindNames:
            for (int32_t i = start; i < NameCount(); ++i) {
                if (EqualsIgnoreCase(names_[i].Text, objectName)) return i;
            }
            break;
        case kFindExports:
            for (int32_t i = start; i < ExportCount(); ++i) {
                if (matches(*exports_[i])) return i;
            }
            break;
        case kFindImports:
            for (int32_t i = start; i < ImportCount(); ++i) {
                if (matches(*imports_[i])) return i;
            }
            break;
        default:
            break;
    }
    return -1;
}

void TUTPackage::ReleaseAllObjects() {
    for (auto& row : exports_) {
        TUTObject* object = row->ExistingObject();
        // Skipping objects that are not loaded keeps their use count from dropping below 0, which
        // would upset the pairing of later ReadObject and ReleaseObject calls.
        if (object && object->IsLoaded()) object->ReleaseObject();
    }
}

void TUTPackage::ReportProgress(int64_t current, int64_t total) {
    if (!OnProgress) return;
    // A package with no rows has total 0 and reports 0 instead of dividing by it. Multiplying
    // first keeps the fraction: 50 of 200 gives 25, where 50 / 200 would already be 0.
    OnProgress(*this, total == 0 ? 0 : static_cast<int>(current * 100 / total));
}

std::string TUTPackage::QuoteString(const std::string& text) const {
    if (OnQuoteString) return OnQuoteString(text);
    return "\"" + text + "\"";
}

std::string TUTPackage::QuoteWideString(const std::u16string& text) const {
    if (OnQuoteWideString) return OnQuoteWideString(text);
    std::string narrow;
    narrow.reserve(text.size());
    // Code units below 0x100 keep their value as one byte, so U+00E9 becomes E9. Others turn into
    // a question mark, and a character stored as a surrogate pair gives two.
    for (char16_t c : text) narrow.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    return "\"" + narrow + "\"";
}

}  // namespace qrx::unreal
