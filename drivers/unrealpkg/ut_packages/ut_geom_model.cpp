/*
 * Walks through polygon lists, BSP models and levels, keeping a few values and stepping over the
 * rest. Skipped records are still parsed field by field where they contain compact indexes,
 * because their length is known only once they are read; lists of fixed-size items are passed in
 * one jump. The smallest possible record size is given with each count so that the count can be
 * checked before its items are read. Package versions 62 and 63 switch individual sections on or
 * off.
 */
#include "ut_geom_model.h"

namespace qrx::unreal {

namespace {

// Models carry their BSP lists and zones from this version on.
constexpr int kVersionModelBsp = 62;
// Zones lose their trailing float from this version on.
constexpr int kVersionZoneNoFloat = 63;
// Levels end with a list of map text pairs from this version on.
constexpr int kVersionLevelMaps = 63;

constexpr int64_t kInt64Size = 8;
constexpr int64_t kPlaneSize = 16;
// The minimum sizes follow the field order of the reading functions below and must change along
// with them. This one leaves out the vertices, whose number varies and is checked separately.
constexpr int64_t kPolygonMinSize = kCompactMinSize + 4 * kVectorSize + 4 + 5 * kCompactMinSize + 2 * kWordSize;
// The terms match SkipNode: plane, 64-bit value, byte, seven compact indexes, three bytes and two
// 32-bit values, or 36 bytes plus seven compact indexes at their shortest.
constexpr int64_t kNodeMinSize = kPlaneSize + kInt64Size + 1 + 7 * kCompactMinSize + 3 + 2 * 4;
constexpr int64_t kSurfaceMinSize = kCompactMinSize + 4 + 6 * kCompactMinSize + 2 * kWordSize + kCompactMinSize;
constexpr int64_t kModelVertexMinSize = 2 * kCompactMinSize;
constexpr int64_t kZoneMinSize = kCompactMinSize + 2 * kInt64Size;
constexpr int64_t kLightMapMinSize = 4 + kVectorSize + 2 * kCompactMinSize + 2 * 4 + 4;
constexpr int64_t kLeafMinSize = 3 * kCompactMinSize + kInt64Size;
constexpr int64_t kReachRecordMinSize = 4 + 2 * kCompactMinSize + 3 * 4 + 1;
constexpr int64_t kMapPairMinSize = 2 * kIndexedTextMinSize;

// Pan values are stored unsigned; above this they stand for negative pans.
constexpr int32_t kPanSignedLimit = 32768;
constexpr int32_t kPanRange = 65536;

// A stored 65535 becomes -1 and 32769 becomes -32767, while 32768 itself stays positive. The
// result needs 32 bits for that reason.
int32_t SignedPan(uint16_t stored) {
    const int32_t value = stored;
    return value > kPanSignedLimit ? value - kPanRange : value;
}

TUT_Struct_Polygon ReadPolygon(TUTObject& o) {
    TUT_Struct_Polygon p;
    // The count comes first, but the vertices lie behind the four vectors, so it is held back and
    // checked only once the position has reached them.
    const int32_t vertexCount = o.ReadCompactIndex();
    p.Base = o.ReadVector();
    p.Normal = o.ReadVector();
    p.TextureU = o.ReadVector();
    p.TextureV = o.ReadVector();
    o.CheckCount(vertexCount, kVectorSize);
    p.Vertices.reserve(static_cast<std::size_t>(vertexCount));
    for (int32_t i = 0; i < vertexCount; ++i) p.Vertices.push_back(o.ReadVector());
    p.Flags = static_cast<uint32_t>(o.ReadInt32());
    for (int32_t& r : p.References) r = o.ReadCompactIndex();
    p.PanU = SignedPan(o.ReadWord());
    p.PanV = SignedPan(o.ReadWord());
    return p;
}

// Compact indexes have no fixed length, so each has to be read to find where the next begins.
void SkipCompacts(TUTObject& o, int count) {
    for (int i = 0; i < count; ++i) o.ReadCompactIndex();
}

void SkipNode(TUTObject& o) {
    o.ReadPlane();
    o.ReadInt64();
    o.ReadByte();
    SkipCompacts(o, 7);
    o.Skip(3);
    o.Skip(2 * 4);
}

void SkipSurface(TUTObject& o) {
    o.ReadCompactIndex();
    o.ReadInt32();  // flags
    SkipCompacts(o, 6);
    o.Skip(2 * kWordSize);
    o.ReadCompactIndex();
}

void SkipLightMap(TUTObject& o) {
    o.ReadInt32();
    o.ReadVector();
    SkipCompacts(o, 2);
    o.Skip(2 * 4);
    o.ReadInt32();
}

void SkipLeaf(TUTObject& o) {
    SkipCompacts(o, 3);
    o.ReadInt64();
}

void SkipReachRecord(TUTObject& o) {
    o.ReadInt32();
    SkipCompacts(o, 2);
    o.Skip(3 * 4);
    o.ReadByte();
}

}  // namespace

// --- Polys ---

void TUTObjectClassPolys::Reset() { ReleaseStorage(polygons_); }

void TUTObjectClassPolys::InitializeObject() {
    TUTObject::InitializeObject();
    Reset();
}

void TUTObjectClassPolys::InterpretObject() {
    TUTObject::InterpretObject();
    ReadInt32();  // not used
    // This count is a plain 32-bit value, unlike the compact vertex count inside each polygon.
    const int32_t count = ReadCheckedInt32Count(*this, kPolygonMinSize);
    polygons_.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) polygons_.push_back(ReadPolygon(*this));
}

void TUTObjectClassPolys::DoReleaseObject() {
    Reset();
    TUTObject::DoReleaseObject();
}

// --- Model ---

void TUTObjectClassModel::Reset() {
    // The zero values also serve packages without BSP lists, for which keptValue_ and zoneCount_
    // are never read.
    keptValue_ = 0;
    zoneCount_ = 0;
    polysReference_ = 0;
    firstFlag_ = false;
    secondFlag_ = false;
}

void TUTObjectClassModel::InitializeObject() {
    TUTObjectClassPrimitive::InitializeObject();
    Reset();
}

// Passes the two vector lists, nodes, surfaces and vertices, and keeps only the value after them
// and the number of zones. It must end exactly behind the last zone, where InterpretObject reads
// the polygon reference.
void TUTObjectClassModel::ReadBspLists() {
    Skip(int64_t{ReadCheckedCount(*this, kVectorSize)} * kVectorSize);
    Skip(int64_t{ReadCheckedCount(*this, kVectorSize)} * kVectorSize);
    SkipCountedList(*this, kNodeMinSize, [this] { SkipNode(*this); });
    SkipCountedList(*this, kSurfaceMinSize, [this] { SkipSurface(*this); });
    SkipCountedList(*this, kModelVertexMinSize, [this] { SkipCompacts(*this, 2); });
    keptValue_ = ReadInt32();

    // As this method runs only from version 62 on, the trailing float occurs in version 62 alone.
    // The minimum size grows by its 4 bytes to match.
    const bool zoneFloat = Package().Version() < kVersionZoneNoFloat;
    zoneCount_ = ReadCheckedInt32Count(*this, zoneFloat ? kZoneMinSize + 4 : kZoneMinSize);
    for (int32_t i = 0; i < zoneCount_; ++i) {
        ReadCompactIndex();
        ReadInt64();
        ReadInt64();
        if (zoneFloat) ReadFloat();
    }
}

void TUTObjectClassModel::InterpretObject() {
    TUTObjectClassPrimitive::InterpretObject();
    if (Package().Version() >= kVersionModelBsp) ReadBspLists();
    // Present in every version: directly after the primitive's fields in old packages, behind the
    // zones in newer ones.
    polysReference_ = ReadCompactIndex();
    SkipCountedList(*this, kLightMapMinSize, [this] { SkipLightMap(*this); });
    // The items are single bytes, so the count is itself the distance to skip.
    Skip(ReadCheckedCount(*this, 1));
    Skip(int64_t{ReadCheckedCount(*this, kBoxSize)} * kBoxSize);
    Skip(int64_t{ReadCheckedCount(*this, kInt32Size)} * kInt32Size);
    // Leaves and the list of compact indexes after them vary in length, so a single jump as for
    // the boxes above would not work.
    SkipCountedList(*this, kLeafMinSize, [this] { SkipLeaf(*this); });
    SkipCountedList(*this, kCompactMinSize, [this] { ReadCompactIndex(); });
    firstFlag_ = ReadInt32() != 0;
    secondFlag_ = ReadInt32() != 0;
}

void TUTObjectClassModel::DoReleaseObject() {
    Reset();
    TUTObjectClassPrimitive::DoReleaseObject();
}

// --- Level base ---

void TUTObjectClassLevelBase::Reset() {
    // The actor list gives up its storage, while assigning an empty value to url_ clears its
    // texts, options and numbers together.
    ReleaseStorage(actors_);
    url_ = {};
}

void TUTObjectClassLevelBase::InitializeObject() {
    TUTObject::InitializeObject();
    Reset();
}

void TUTObjectClassLevelBase::InterpretObject() {
    TUTObject::InterpretObject();
    ReadInt32();  // not used
    const int32_t count = ReadCheckedInt32Count(*this, kCompactMinSize);
    actors_.reserve(static_cast<std::size_t>(count));
    // The references are kept as read and in stored order; nothing is resolved or left out here.
    for (int32_t i = 0; i < count; ++i) actors_.push_back(ReadCompactIndex());

    // These assignments follow the stored order, with the options as a counted list between map
    // and portal, and must not be rearranged.
    url_.Protocol = ReadIndexedText();
    url_.Host = ReadIndexedText();
    url_.Map = ReadIndexedText();
    url_.Options = ReadCountedList(*this, kIndexedTextMinSize, [this] { return ReadIndexedText(); });
    url_.Portal = ReadIndexedText();
    url_.Port = ReadInt32();
    url_.Valid = ReadInt32() != 0;
}

void TUTObjectClassLevelBase::DoReleaseObject() {
    Reset();
    TUTObject::DoReleaseObject();
}

// --- Level ---

void TUTObjectClassLevel::Reset() {
    modelReference_ = 0;
    reference_ = 0;
    fixedReferences_ = {};
    ReleaseStorage(maps_);
}

void TUTObjectClassLevel::InitializeObject() {
    TUTObjectClassLevelBase::InitializeObject();
    Reset();
}

void TUTObjectClassLevel::InterpretObject() {
    // The base reads the actors and the address first; the level's own fields follow directly.
    TUTObjectClassLevelBase::InterpretObject();
    modelReference_ = ReadCompactIndex();
    // The records are not kept, but must be passed to reach the references behind them.
    SkipCountedList(*this, kReachRecordMinSize, [this] { SkipReachRecord(*this); });
    ReadFloat();  // not used
    reference_ = ReadCompactIndex();
    // This group has no stored count: the size of the member array decides how many are read.
    for (int32_t& r : fixedReferences_) r = ReadCompactIndex();
    // Older levels end before this list, and maps_ then stays empty. Each pair is two texts, key
    // first.
    if (Package().Version() >= kVersionLevelMaps) {
        maps_ = ReadCountedList(*this, kMapPairMinSize, [this] {
            TUT_Struct_Map pair;
            pair.Key = ReadIndexedText();
            pair.Value = ReadIndexedText();
            return pair;
        });
    }
}

void TUTObjectClassLevel::DoReleaseObject() {
    Reset();
    TUTObjectClassLevelBase::DoReleaseObject();
}

}  // namespace qrx::unreal
