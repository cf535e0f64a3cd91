// TUTObject: the object behind one export row, base of every object class.
//
// An object copies its stored bytes out of the package file into a memory
// copy on ReadObject and frees them on the last ReleaseObject; its class
// decodes that copy. To write an object class:
//
//   class TUTObjectClassThing : public TUTObject {
//   public:
//       using TUTObject::TUTObject;                 // slot 4, construction
//       void InitializeObject() override;           // slot 0: base first, then reset own fields
//       void InterpretObject() override;            // slot 1: base first, then read own fields
//       void DoReleaseObject() override;            // slot 2: reset own fields, then base last
//       int32_t GetCount() { CheckRead(); return count_; }  // every accessor checks first
//   };
//
// InterpretObject reads with the forwarding readers below (ReadCompactIndex,
// ReadInt32, ...), which work on the memory copy after what the base class
// consumed (state frame, property block). Before allocating or looping for a
// stored count, call CheckCount(count, bytes per record): a count the data
// cannot hold throws the stream read error instead of allocating for it.
// Absolute file offsets stored in the data are turned into positions of the
// memory copy by subtracting DataStart(). Register the class in
// ut_registry.cpp; further virtual slots of a class come after these.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ut_packages.h"
#include "ut_properties.h"
#include "ut_streams.h"

namespace qrx::unreal {

constexpr uint32_t kObjectFlagHasStack = 0x02000000;  // the data starts with a state frame

// Empties a container and gives its memory back: clear() alone keeps the
// capacity, so every object a session ever released would stay allocated.
template <typename Container>
void ReleaseStorage(Container& container) {
    Container().swap(container);
}

class TUTObject {
public:
    // Slot 4: objects are made only by the export row's GetObject.
    TUTObject(TUTPackage& package, int32_t exportIndex);
    virtual ~TUTObject();
    TUTObject(const TUTObject&) = delete;
    TUTObject& operator=(const TUTObject&) = delete;

    virtual void InitializeObject();  // slot 0
    virtual void InterpretObject();   // slot 1
    virtual void DoReleaseObject();   // slot 2
    virtual void ReadProperties();    // slot 3

    // Makes the data available (and decoded when interpret is true); every
    // call is matched by one ReleaseObject, also when it throws.
    void ReadObject(bool interpret = true);
    void ReleaseObject();
    // Throws when the object holds no memory copy.
    void CheckRead() const;

    bool IsLoaded() const { return loaded_; }
    bool IsInterpreted() const { return interpreted_; }
    int UseCount() const { return useCount_; }

    // Forwarded to the export row; no read needed.
    TUTPackage& Package() const { return *package_; }
    int32_t ExportIndex() const { return exportIndex_; }
    TUTExportTableObjectData& ExportRow() const;
    std::string GetClassName() const;
    std::string GetObjectName() const;
    std::string GetFullName() const;  // dotted path including the object's own name
    int32_t ClassReference() const;
    int32_t SuperReference() const;
    uint32_t ObjectFlags() const;
    int32_t DataOffset() const;
    int32_t DataSize() const;

    // File offset of the data, noted when it was loaded.
    int64_t DataStart() const { return dataStart_; }
    TUTPropertyList& GetProperties();
    // Writes the memory copy, exactly as stored, to a new file.
    void SaveRawData(const std::string& fileName);

    // The memory copy (CheckRead first).
    TUTMemoryStream& Data();

    // Readers of the memory copy, at its current position.
    void ReadBytes(void* buffer, std::size_t count) { package_->ReadBytes(Data(), buffer, count); }
    std::vector<uint8_t> ReadBytes(int64_t count);
    int32_t ReadInt32() { return package_->ReadInt32(Data()); }
    uint16_t ReadWord() { return package_->ReadWord(Data()); }
    uint8_t ReadByte() { return package_->ReadByte(Data()); }
    float ReadFloat() { return package_->ReadFloat(Data()); }
    int32_t ReadCompactIndex() { return package_->ReadCompactIndex(Data()); }
    int64_t ReadInt64() { return package_->ReadInt64(Data()); }
    TUTGuid ReadGuid() { return package_->ReadGuid(Data()); }
    std::string ReadNulString() { return package_->ReadNulString(Data()); }
    std::string ReadNameText() { return package_->ReadNameText(Data()); }
    std::string ReadIndexedString() { return package_->ReadIndexedString(Data()); }
    std::string ReadIndexedText() { return package_->ReadIndexedText(Data()); }
    TUTVector ReadVector() { return package_->ReadVector(Data()); }
    TUTRotator ReadRotator() { return package_->ReadRotator(Data()); }
    TUTPlane ReadPlane() { return package_->ReadPlane(Data()); }
    TUTBox ReadBox() { return package_->ReadBox(Data()); }
    TUTSphere ReadSphere() { return package_->ReadSphere(Data()); }
    TUTCoords ReadCoords() { return package_->ReadCoords(Data()); }

    int64_t Position() { return Data().Position(); }
    void Seek(int64_t position) { Data().Seek(position); }
    void Skip(int64_t count) { Data().Skip(count); }
    int64_t BytesLeft() { return Data().BytesLeft(); }
    // Throws the stream read error unless count records of recordSize bytes
    // each (count >= 0) fit in what is left of the data.
    void CheckCount(int64_t count, int64_t recordSize);

protected:
    // The property list without CheckRead, for the data steps themselves.
    TUTPropertyList& Properties() { return *properties_; }

private:
    TUTPackage* package_;
    int32_t exportIndex_;
    int64_t dataStart_ = 0;
    std::unique_ptr<TUTMemoryStream> memory_;
    bool loaded_ = false;
    bool interpreted_ = false;
    int useCount_ = 0;
    std::unique_ptr<TUTPropertyList> properties_;
};

}  // namespace qrx::unreal
