/*
 * Decodes skeletal meshes and animations by reading their fields strictly in stored order, since
 * no field records its own position. InterpretObject lets the base class read its part first, then
 * fills the lists through the counted readers and the small record readers above it. Lists that
 * are not kept are still counted and skipped, or every later field would be read from the wrong
 * place. Each class's Reset serves both initialization and release.
 */
#include "ut_geom_skeletal.h"

namespace qrx::unreal {

namespace {

constexpr int64_t kPointWeightSize = 2 * kWordSize + 2 * 4;  // two 16-bit numbers, two floats
// Adds up to 57 bytes with a one-byte name index. A longer index makes the record larger, so this
// serves only to check a count, not to step over bones.
constexpr int64_t kBoneMinSize = kCompactMinSize + 4 + kQuaternionSize + kVectorSize + 4 * 4 + 4 + 4;
constexpr int64_t kWordQuadSize = 4 * kWordSize;
constexpr int64_t kWordPairSize = 2 * kWordSize;
constexpr int64_t kAnimBoneMinSize = kCompactMinSize + 4 + 4;
constexpr int64_t kAnalogTrackMinSize = 4 + 3 * kCompactMinSize;
// A chunk whose lists are all empty: 12 + 12 + 2 + 7 = 33 bytes, the 7 being a root track of flags
// and three one-byte counts.
constexpr int64_t kMotionChunkMinSize = kVectorSize + 4 + 4 + 4 + 2 * kCompactMinSize + kAnalogTrackMinSize;
constexpr uint32_t kHighHalfShift = 16;

TUT_Struct_Bone ReadBone(TUTObject& o) {
    TUT_Struct_Bone b;
    b.Name = o.ReadCompactIndex();
    b.Flags = static_cast<uint32_t>(o.ReadInt32());
    b.Orientation = ReadQuaternion(o);
    b.Position = o.ReadVector();
    for (float& f : b.Extra) f = o.ReadFloat();
    b.ChildCount = o.ReadInt32();
    b.ParentBone = o.ReadInt32();
    return b;
}

TUT_Struct_AnalogTrack ReadAnalogTrack(TUTObject& o) {
    TUT_Struct_AnalogTrack t;
    t.Flags = static_cast<uint32_t>(o.ReadInt32());
    t.OrientationKeys = ReadCountedList(o, kQuaternionSize, [&o] { return ReadQuaternion(o); });
    t.PositionKeys = ReadCountedList(o, kVectorSize, [&o] { return o.ReadVector(); });
    t.KeyTimes = ReadCountedList(o, kInt32Size, [&o] { return o.ReadFloat(); });
    return t;
}

TUT_Struct_MotionChunk ReadMotionChunk(TUTObject& o) {
    TUT_Struct_MotionChunk c;
    c.RootSpeed = o.ReadVector();
    c.TrackTime = o.ReadFloat();
    c.FirstBone = o.ReadInt32();
    c.Flags = static_cast<uint32_t>(o.ReadInt32());
    c.BoneNumbers = ReadCountedList(o, kInt32Size, [&o] { return o.ReadInt32(); });
    c.BoneTracks = ReadCountedList(o, kAnalogTrackMinSize, [&o] { return ReadAnalogTrack(o); });
    // The root track is stored once after the counted bone tracks, without a count of its own.
    c.RootTrack = ReadAnalogTrack(o);
    return c;
}

}  // namespace

// --- Skeletal mesh ---

void TUTObjectClassSkeletalMesh::Reset() {
    ReleaseStorage(points_);
    ReleaseStorage(bones_);
    ReleaseStorage(joinedPairs_);
    keptValue_ = 0;
    defaultAnimation_ = 0;
    weaponBone_ = 0;
    weaponAdjust_ = {};
}

void TUTObjectClassSkeletalMesh::InitializeObject() {
    TUTObjectClassLodMesh::InitializeObject();
    Reset();
}

void TUTObjectClassSkeletalMesh::InterpretObject() {
    TUTObjectClassLodMesh::InterpretObject();
    // The count is widened to 64 bits before multiplying, so the byte total cannot overflow 32
    // bits. With 3 entries of 12 bytes, 36 bytes are skipped.
    Skip(int64_t{ReadCheckedCount(*this, kPointWeightSize)} * kPointWeightSize);
    points_ = ReadCountedList(*this, kVectorSize, [this] { return ReadVector(); });
    bones_ = ReadCountedList(*this, kBoneMinSize, [this] { return ReadBone(*this); });
    Skip(int64_t{ReadCheckedCount(*this, kWordQuadSize)} * kWordQuadSize);
    joinedPairs_ = ReadCountedList(*this, kWordPairSize, [this] {
        // Two statements fix which word is read first; within one expression the order of the
        // reads would be unspecified.
        const uint32_t low = ReadWord();
        const uint32_t high = ReadWord();
        // The shift binds tighter than the or: low 0x1234 and high 0xABCD give 0xABCD1234.
        return low | high << kHighHalfShift;
    });
    Skip(int64_t{ReadCheckedCount(*this, kVectorSize)} * kVectorSize);
    keptValue_ = ReadInt32();
    defaultAnimation_ = ReadCompactIndex();
    weaponBone_ = ReadInt32();
    weaponAdjust_ = ReadCoords();
}

void TUTObjectClassSkeletalMesh::DoReleaseObject() {
    // Own fields go first and the base class last, the reverse of initialization.
    Reset();
    TUTObjectClassLodMesh::DoReleaseObject();
}

// --- Animation ---

void TUTObjectClassAnimation::Reset() {
    ReleaseStorage(animBones_);
    ReleaseStorage(motionChunks_);
    ReleaseStorage(animSequences_);
}

void TUTObjectClassAnimation::InitializeObject() {
    TUTObject::InitializeObject();
    Reset();
}

void TUTObjectClassAnimation::InterpretObject() {
    TUTObject::InterpretObject();
    animBones_ = ReadCountedList(*this, kAnimBoneMinSize, [this] {
        TUT_Struct_AnimBone b;
        b.Name = ReadCompactIndex();
        b.Flags = static_cast<uint32_t>(ReadInt32());
        b.ParentBone = ReadInt32();
        return b;
    });
    motionChunks_ = ReadCountedList(*this, kMotionChunkMinSize, [this] { return ReadMotionChunk(*this); });
    animSequences_ = ReadAnimSeqList(*this);
}

void TUTObjectClassAnimation::DoReleaseObject() {
    Reset();
    TUTObject::DoReleaseObject();
}

}  // namespace qrx::unreal
