/*
 * Decodes three layers of geometry object, each of which reads its base class's fields first and
 * then its own from where that reading stopped. The data is sequential, so values that are not
 * kept must still be read or skipped in place, or all later fields would be taken from the wrong
 * position. The package version decides whether extra words, a vertex end offset and texture
 * level-of-detail values are present. Initialising and releasing follow the same class chain, with
 * each layer clearing its own members through its Reset.
 */
#include "ut_geom_mesh.h"

#include "ut_geom_vertex.h"

namespace qrx::unreal {

namespace {

// From this version meshes record where their vertex list ends and carry a
// 32-bit word in front of several lists.
constexpr int kVersionMeshListWords = 62;
// Texture level-of-detail values: one float from 65, a counted list from 66.
constexpr int kVersionTextureLodSingle = 65;
constexpr int kVersionTextureLodList = 66;

bool HasListWords(const TUTObject& object) { return object.Package().Version() >= kVersionMeshListWords; }

// Reads the fields in stored order. Flags are read as a signed 32-bit value and cast, which keeps
// the bit pattern.
TUT_Struct_Triangle ReadTriangle(TUTObject& o) {
    TUT_Struct_Triangle t;
    for (uint16_t& v : t.Vertices) v = o.ReadWord();
    for (uint8_t& c : t.TexCoords) c = o.ReadByte();
    t.Flags = static_cast<uint32_t>(o.ReadInt32());
    t.TextureNumber = o.ReadInt32();
    return t;
}

TUT_Struct_Face ReadFace(TUTObject& o) {
    TUT_Struct_Face f;
    for (uint16_t& w : f.Wedges) w = o.ReadWord();
    f.MaterialNumber = o.ReadWord();
    return f;
}

// Steps over a counted list of words whose contents are not kept. The count is widened to 64 bits
// before the multiplication so that the byte total cannot overflow 32 bits.
void SkipWordList(TUTObject& o) {
    const int32_t count = ReadCheckedCount(o, kWordSize);
    o.Skip(int64_t{count} * kWordSize);
}

}  // namespace

// --- Primitive ---

void TUTObjectClassPrimitive::Reset() {
    // Only this layer's two volumes are cleared; derived classes clear theirs in their own Reset.
    boundingBox_ = {};
    boundingSphere_ = {};
}

void TUTObjectClassPrimitive::InitializeObject() {
    TUTObject::InitializeObject();
    Reset();
}

void TUTObjectClassPrimitive::InterpretObject() {
    TUTObject::InterpretObject();
    boundingBox_ = ReadBox();
    boundingSphere_ = ReadSphere();
}

void TUTObjectClassPrimitive::DoReleaseObject() {
    Reset();
    TUTObject::DoReleaseObject();
}

// --- Mesh ---

void TUTObjectClassMesh::Reset() {
    ReleaseStorage(vertices_);
    ReleaseStorage(triangles_);
    ReleaseStorage(animSequences_);
    ReleaseStorage(connections_);
    meshBoundingBox_ = {};
    meshBoundingSphere_ = {};
    ReleaseStorage(linkIndexes_);
    ReleaseStorage(textures_);
    ReleaseStorage(boundingBoxes_);
    ReleaseStorage(boundingSpheres_);
    frameVertexCount_ = 0;
    frameCount_ = 0;
    scale_ = {};
    origin_ = {};
    rotation_ = {};
    ReleaseStorage(textureLodValues_);
}

// The base class goes first here and last in DoReleaseObject, so a layer's own members are cleared
// while its base is still in place.
void TUTObjectClassMesh::InitializeObject() {
    TUTObjectClassPrimitive::InitializeObject();
    Reset();
}

// Reads the vertices of all frames into one flat list. Two packed forms exist, and the size of one
// entry has to be worked out before the count can be checked.
void TUTObjectClassMesh::ReadVertices() {
    // The end is stored as a file offset; make it a position in the data.
    const int64_t vertexEnd = HasListWords(*this) ? int64_t{ReadInt32()} - DataStart() : 0;
    const int32_t count = ReadCompactIndex();
    // Position() is taken after the count has been read, so it is where the first vertex starts;
    // reading anything in between would falsify the distance to vertexEnd.
    const int64_t vertexSize = PackedVertexSize(count, vertexEnd, Position());
    CheckCount(count, vertexSize);
    vertices_.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // The unpacked form has the same type either way, so users of vertices_ need not know
        // which packing was stored.
        if (vertexSize == kPackedVertexSize8) {
            vertices_.push_back(DecodePackedVertex8(static_cast<uint64_t>(ReadInt64())));
        } else {
            vertices_.push_back(DecodePackedVertex4(static_cast<uint32_t>(ReadInt32())));
        }
    }
}

void TUTObjectClassMesh::InterpretObject() {
    TUTObjectClassPrimitive::InterpretObject();
    const bool listWords = HasListWords(*this);
    ReadVertices();

    // The word in front of a list is consumed and dropped. Leaving it unread would make the list's
    // count come from the wrong bytes.
    if (listWords) ReadInt32();
    triangles_ = ReadCountedList(*this, kTriangleSize, [this] { return ReadTriangle(*this); });

    // No list word is read before the animation sequences, unlike the triangles and connections.
    animSequences_ = ReadAnimSeqList(*this);

    if (listWords) ReadInt32();
    connections_ = ReadCountedList(*this, kConnectionSize, [this] {
        TUT_Struct_Connection c;
        for (int32_t& v : c.Values) v = ReadInt32();
        return c;
    });

    // This is a second pair of volumes, stored in addition to the one the primitive layer has
    // already read.
    meshBoundingBox_ = ReadBox();
    meshBoundingSphere_ = ReadSphere();

    if (listWords) ReadInt32();
    linkIndexes_ = ReadCountedList(*this, kInt32Size, [this] { return ReadInt32(); });
    textures_ = ReadCountedList(*this, kCompactMinSize, [this] { return ReadCompactIndex(); });
    boundingBoxes_ = ReadCountedList(*this, kBoxSize, [this] { return ReadBox(); });
    boundingSpheres_ = ReadCountedList(*this, SphereSize(*this), [this] { return ReadSphere(); });

    frameVertexCount_ = ReadInt32();
    frameCount_ = ReadInt32();
    ReadInt32();  // two values nothing uses
    ReadInt32();
    scale_ = ReadVector();
    origin_ = ReadVector();
    rotation_ = ReadRotator();
    ReadInt32();  // two values nothing uses
    ReadInt32();

    const int version = Package().Version();
    // Version 66 and later store a counted list, 65 exactly one float without a count, and earlier
    // versions nothing. The single float becomes a list of one, so callers see the same type in
    // each case.
    if (version >= kVersionTextureLodList) {
        textureLodValues_ = ReadCountedList(*this, kInt32Size, [this] { return ReadFloat(); });
    } else if (version == kVersionTextureLodSingle) {
        textureLodValues_.push_back(ReadFloat());
    }
}

void TUTObjectClassMesh::DoReleaseObject() {
    Reset();
    TUTObjectClassPrimitive::DoReleaseObject();
}

// --- LOD mesh ---

void TUTObjectClassLodMesh::Reset() {
    ReleaseStorage(faces_);
    ReleaseStorage(wedges_);
    ReleaseStorage(materials_);
    ReleaseStorage(specialFaces_);
    modelVertexCount_ = 0;
    specialVertexCount_ = 0;
    lodParameters_ = {};
    lastValue_ = 0;
}

void TUTObjectClassLodMesh::InitializeObject() {
    TUTObjectClassMesh::InitializeObject();
    Reset();
}

void TUTObjectClassLodMesh::InterpretObject() {
    TUTObjectClassMesh::InterpretObject();
    // Two word lists precede the faces and a third follows them; all three are passed over to
    // reach the next kept list.
    SkipWordList(*this);
    SkipWordList(*this);
    faces_ = ReadCountedList(*this, kFaceSize, [this] { return ReadFace(*this); });
    SkipWordList(*this);
    wedges_ = ReadCountedList(*this, kWedgeSize, [this] {
        TUT_Struct_Wedge w;
        w.VertexNumber = ReadWord();
        w.U = ReadByte();
        w.V = ReadByte();
        return w;
    });
    materials_ = ReadCountedList(*this, kMaterialSize, [this] {
        TUT_Struct_Material m;
        m.Flags = static_cast<uint32_t>(ReadInt32());
        m.TextureNumber = ReadInt32();
        return m;
    });
    specialFaces_ = ReadCountedList(*this, kFaceSize, [this] { return ReadFace(*this); });
    modelVertexCount_ = ReadInt32();
    specialVertexCount_ = ReadInt32();

    lodParameters_.Unused = ReadFloat();
    lodParameters_.Hysteresis = ReadFloat();
    lodParameters_.Strength = ReadFloat();
    // This parameter is stored as an integer between floats. Reading it with ReadFloat would
    // reinterpret its bits instead of converting the number.
    lodParameters_.MinVertices = static_cast<float>(ReadInt32());
    lodParameters_.Morph = ReadFloat();
    lodParameters_.ZDisplacement = ReadFloat();

    // One more word list lies between the parameters and the closing value.
    SkipWordList(*this);
    lastValue_ = ReadInt32();
}

void TUTObjectClassLodMesh::DoReleaseObject() {
    Reset();
    TUTObjectClassMesh::DoReleaseObject();
}

}  // namespace qrx::unreal
