/*
 * Loads, decodes and frees the data of one export row. ReadObject copies the row's bytes into
 * memory while the package stream is open, then runs the virtual steps InitializeObject and
 * InterpretObject on that copy, so later access needs no file. A use count ties ReadObject to
 * ReleaseObject, and the copy goes when the count returns to 0.
 */
#include "ut_objects.h"

#include "ut_errors.h"
#include "ut_output.h"

namespace qrx::unreal {

TUTObject::TUTObject(TUTPackage& package, int32_t exportIndex)
    : package_(&package), exportIndex_(exportIndex), properties_(std::make_unique<TUTPropertyList>()) {
    // Runs the base step only: the fields of a subclass start reset by their own initialisers.
    TUTObject::InitializeObject();
}

TUTObject::~TUTObject() { ReleaseObject(); }

void TUTObject::InitializeObject() { properties_->Clear(); }

void TUTObject::InterpretObject() {
    // The frame's values are dropped but must still be read, because the property block starts
    // right after them. The code offset is stored only when the node is not 0.
    if (ObjectFlags() & kObjectFlagHasStack) {
        const int32_t node = ReadCompactIndex();
        ReadCompactIndex();  // state node
        ReadInt64();         // probe mask
        ReadInt32();         // latent action
        if (node != 0) ReadCompactIndex();  // code offset
    }
    // A class reads its property block itself, at the end of its data.
    if (ClassReference() != 0) ReadProperties();
}

void TUTObject::DoReleaseObject() {
    memory_.reset();
    properties_->Clear();
}

void TUTObject::ReadProperties() {
    TUTMemoryStream& data = Data();
    for (;;) {
        TUTProperty& property = properties_->AddProperty();
        property.Owner = this;
        if (!package_->ReadProperty(property, data)) break;
    }
    properties_->FixArrayIndexes();
}

void TUTObject::ReadObject(bool interpret) {
    ++useCount_;
    // An object loaded raw goes on to be interpreted if this call asks for it; the bytes are not
    // copied again.
    if (loaded_ && (!interpret || interpreted_)) return;
    package_->OpenStream();
    try {
        if (!loaded_) {
            auto memory = std::make_unique<TUTMemoryStream>();
            const int64_t offset = DataOffset();
            const int64_t size = DataSize();
            const TUTStream& file = package_->Stream();
            // The size is compared with file.Size() - offset rather than added to the offset, so
            // no sum can run past the range.
            if (size > 0) {
                // The copy is bounded by the file: a row claiming more fails here.
                if (offset < 0 || offset > file.Size() || size > file.Size() - offset) throw TUTStreamReadError();
                memory->Bytes().resize(static_cast<std::size_t>(size));
                package_->ReadAt(offset, memory->Bytes().data(), memory->Bytes().size());
            }
            dataStart_ = offset;
            memory->Seek(0);
            memory_ = std::move(memory);
            loaded_ = true;
        }
        if (interpret && memory_->Size() > 0) {
            InitializeObject();
            InterpretObject();
            // Interpreting leaves the position after the decoded data; callers get the copy back
            // at its first byte.
            memory_->Seek(0);
            interpreted_ = true;
        }
    } catch (...) {
        package_->CloseStream();
        throw;
    }
    package_->CloseStream();
}

void TUTObject::ReleaseObject() {
    --useCount_;
    // Uses still open keep the data. From the destructor, the DoReleaseObject call below reaches
    // only the base version, as the subclass part is already gone.
    if (useCount_ != 0) return;
    if (loaded_) DoReleaseObject();
    loaded_ = false;
    interpreted_ = false;
}

void TUTObject::CheckRead() const {
    if (!memory_) throw TUTAssertionError(GetObjectName() + ": ReadObject was not called for this object!");
}

TUTExportTableObjectData& TUTObject::ExportRow() const { return *package_->GetExport(exportIndex_); }
std::string TUTObject::GetClassName() const { return ExportRow().GetClassName(); }
std::string TUTObject::GetObjectName() const { return ExportRow().GetObjectName(); }
// References count export rows from 1, so row 0 is reference 1.
std::string TUTObject::GetFullName() const { return package_->GetObjectPath(-1, exportIndex_ + 1); }
int32_t TUTObject::ClassReference() const { return ExportRow().ClassReference; }
int32_t TUTObject::SuperReference() const { return ExportRow().SuperReference; }
uint32_t TUTObject::ObjectFlags() const { return ExportRow().ObjectFlags; }
int32_t TUTObject::DataOffset() const { return ExportRow().DataOffset; }
int32_t TUTObject::DataSize() const { return ExportRow().DataSize; }

TUTPropertyList& TUTObject::GetProperties() {
    CheckRead();
    return *properties_;
}

void TUTObject::SaveRawData(const std::string& fileName) {
    CheckRead();
    SaveBytes(fileName, memory_->Data());
}

TUTMemoryStream& TUTObject::Data() {
    CheckRead();
    return *memory_;
}

std::vector<uint8_t> TUTObject::ReadBytes(int64_t count) {
    CheckCount(count, 1);
    // Copied straight out of the memory copy, with no zero fill before it.
    const std::span<const uint8_t> rest = Data().Rest().first(static_cast<std::size_t>(count));
    std::vector<uint8_t> bytes(rest.begin(), rest.end());
    Data().Advance(count);
    return bytes;
}

void TUTObject::CheckCount(int64_t count, int64_t recordSize) {
    // Dividing avoids an overflowing product: with 100 bytes left and 12-byte records, a count of
    // 8 passes and 9 throws.
    if (count < 0 || (recordSize > 0 && count > BytesLeft() / recordSize)) throw TUTStreamReadError();
}

}  // namespace qrx::unreal
