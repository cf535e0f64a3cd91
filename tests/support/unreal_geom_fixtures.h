// Object data of the geometry classes for tests: meshes, LOD and skeletal
// meshes, animations, polygon lists, models and levels, written field by
// field with recognisable values, and a package holding one such object.
//
//   geom::SingleObject one(64, "Mesh", [&](PackageBuilder& p, const geom::Names& n, int64_t at) {
//       Bytes w; geom::MeshData(w, 64, n, {}, at); return w.bytes(); });
//   auto& mesh = one.Read<qrx::unreal::TUTObjectClassMesh>();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "unreal_fixtures.h"
#include "ut_objects.h"
#include "ut_packages.h"

namespace qrx::test::unreal::geom {

// Name indexes the object data refers to; made before the package is built.
struct Names {
    int32_t none = 0;
    int32_t sequence = 0;
    int32_t group = 0;
    int32_t notify = 0;
    int32_t bone = 0;
};

inline Names AddNames(PackageBuilder& p) {
    return {p.Name("None"), p.Name("Walk"), p.Name("Moves"), p.Name("Footstep"), p.Name("Hip")};
}

inline Bytes& Vec(Bytes& w, float x, float y, float z) { return w.f32(x).f32(y).f32(z); }

// Minimum base, base + 1 ..., maximum base + 3 ..., valid.
inline Bytes& Box(Bytes& w, float base) {
    Vec(w, base, base + 1, base + 2);
    Vec(w, base + 3, base + 4, base + 5);
    return w.u8(1);
}

// Centre base ...; the radius base + 3 is stored from version 62 on.
inline Bytes& Sphere(Bytes& w, int version, float base) {
    Vec(w, base, base + 1, base + 2);
    if (version >= 62) w.f32(base + 3);
    return w;
}

inline void Skip32(Bytes& w, int version) {
    if (version >= 62) w.u32(0xDEADBEEF);  // the word in front of some mesh lists
}

struct MeshOptions {
    std::vector<uint64_t> packedVertices = {1025};
    int vertexSize = 4;           // bytes each packed vertex is stored in
    int64_t vertexEndSlack = 0;   // added to the recorded end of the vertex list
    std::vector<float> textureLodValues = {0.25f, 0.75f};  // all from 66 on, the first at 65
    int32_t triangleCount = 1;    // a count the data cannot hold makes a damaged mesh
    int32_t fourthListCount = 1;  // of the LOD part
};

// Property block of a plain object: just the closing name.
inline Bytes& NoProperties(Bytes& w, const Names& n) { return Compact(w, n.none); }

inline void PrimitivePart(Bytes& w, int version) {
    Box(w, 1);
    Sphere(w, version, 10);
}

inline void AnimSeq(Bytes& w, const Names& n) {
    Compact(w, n.sequence);
    Compact(w, n.group);
    w.i32(3).i32(8);  // first frame, frame count
    Compact(w, 1);    // notifications
    w.f32(0.5f);
    Compact(w, n.notify);
    w.f32(15.0f);     // rate
}

// The mesh's own part; dataOffset is where the object's data lies in the file.
inline void MeshPart(Bytes& w, int version, const Names& n, const MeshOptions& m, int64_t dataOffset) {
    std::size_t endField = 0;
    if (version >= 62) {
        endField = w.size();
        w.u32(0);  // vertex end, patched below
    }
    Compact(w, static_cast<int32_t>(m.packedVertices.size()));
    const int64_t listStart = static_cast<int64_t>(w.size());
    for (uint64_t v : m.packedVertices) {
        if (m.vertexSize == 8) w.u64(v);
        else w.u32(static_cast<uint32_t>(v));
    }
    if (version >= 62) {
        const int64_t end = dataOffset + listStart + static_cast<int64_t>(m.packedVertices.size()) * m.vertexSize +
                            m.vertexEndSlack;
        w.patch32(endField, static_cast<uint32_t>(end));
    }

    Skip32(w, version);
    Compact(w, m.triangleCount);
    if (m.triangleCount == 1) w.u16(0).u16(1).u16(2).raw({10, 11, 12, 13, 14, 15}).u32(0x20).i32(2);

    Compact(w, 1);
    AnimSeq(w, n);

    Skip32(w, version);
    Compact(w, 1);
    w.i32(3).i32(7);  // connection

    Box(w, 20);
    Sphere(w, version, 30);

    Skip32(w, version);
    Compact(w, 1);
    w.i32(9);              // link index
    Compact(w, 1);
    Compact(w, -1);        // texture: the first import
    Compact(w, 1);
    Box(w, 40);            // per-frame boxes
    Compact(w, 1);
    Sphere(w, version, 50);  // per-frame spheres

    w.i32(1).i32(1).i32(77).i32(78);  // frame vertex count, frame count, two unused
    Vec(w, 2, 2, 2);                  // scale
    Vec(w, -1, -2, -3);               // origin
    w.i32(16384).i32(-16384).i32(0);  // rotation
    w.i32(5).i32(6);                  // two unused

    if (version >= 66) {
        Compact(w, static_cast<int32_t>(m.textureLodValues.size()));
        for (float f : m.textureLodValues) w.f32(f);
    } else if (version == 65) {
        w.f32(m.textureLodValues.at(0));
    }
}

inline void LodPart(Bytes& w, const MeshOptions& m) {
    Compact(w, 1).u16(100);            // first unused list
    Compact(w, 2).u16(101).u16(102);   // second unused list
    Compact(w, 1).u16(0).u16(1).u16(2).u16(1);  // face: wedges 0 1 2, material 1
    Compact(w, 1).u16(103);            // third unused list
    Compact(w, 1).u16(5).u8(64).u8(128);        // wedge: vertex 5, U 64, V 128
    Compact(w, 1).u32(0x8).i32(-2);    // material: flags, texture
    Compact(w, 1).u16(3).u16(4).u16(5).u16(0);  // special face
    w.i32(12).i32(3);                  // model vertex count, special vertex count
    w.f32(0.0f).f32(0.5f).f32(1.5f).i32(10).f32(0.25f).f32(0.125f);  // LOD parameters
    Compact(w, m.fourthListCount);
    for (int32_t i = 0; i < m.fourthListCount; ++i) w.u16(104);
    w.i32(4242);                       // final value
}

// The skeletal mesh's own part; the pair list holds the 16-bit pair 1, 2.
inline void SkeletalPart(Bytes& w, const Names& n) {
    Compact(w, 1).u16(1).u16(2).f32(0.5f).f32(0.5f);  // unused 12-byte records
    Compact(w, 1);
    Vec(w, 1, 2, 3);                                  // point
    Compact(w, 1);                                    // bone
    Compact(w, n.bone);
    w.u32(0x1).f32(0).f32(0).f32(0).f32(1);            // flags, orientation
    Vec(w, 4, 5, 6);                                  // position
    w.f32(1).f32(2).f32(3).f32(4).i32(0).i32(-1);     // four floats, child count, parent
    Compact(w, 1).u16(1).u16(2).u16(3).u16(4);        // unused records of four numbers
    Compact(w, 1).u16(1).u16(2);                      // pair list
    Compact(w, 1);
    Vec(w, 7, 8, 9);                                  // unused vectors
    w.i32(31);                                        // kept value
    Compact(w, -2);                                   // default animation
    w.i32(2);                                         // weapon bone
    for (int i = 0; i < 4; ++i) Vec(w, float(i), float(i) + 0.5f, float(i) + 0.25f);  // weapon adjust
}

inline void MeshData(Bytes& w, int version, const Names& n, const MeshOptions& m, int64_t dataOffset) {
    NoProperties(w, n);
    PrimitivePart(w, version);
    MeshPart(w, version, n, m, dataOffset);
}

inline void LodMeshData(Bytes& w, int version, const Names& n, const MeshOptions& m, int64_t dataOffset) {
    MeshData(w, version, n, m, dataOffset);
    LodPart(w, m);
}

inline void SkeletalMeshData(Bytes& w, int version, const Names& n, const MeshOptions& m, int64_t dataOffset) {
    LodMeshData(w, version, n, m, dataOffset);
    SkeletalPart(w, n);
}

// An analog track with one key of each kind, or with none.
inline void AnalogTrack(Bytes& w, uint32_t flags, bool keys) {
    w.u32(flags);
    Compact(w, keys ? 1 : 0);
    if (keys) w.f32(0).f32(0).f32(0).f32(1);
    Compact(w, keys ? 1 : 0);
    if (keys) Vec(w, 1, 1, 1);
    Compact(w, keys ? 1 : 0);
    if (keys) w.f32(0.75f);
}

// One bone, one motion chunk without bone tracks (but with its root track), one sequence.
inline void AnimationData(Bytes& w, const Names& n, int32_t chunkCount = 1) {
    NoProperties(w, n);
    Compact(w, 1);
    Compact(w, n.bone);
    w.u32(0x2).i32(-1);
    Compact(w, chunkCount);
    if (chunkCount == 1) {
        Vec(w, 0.5f, 0, 0);  // root speed
        w.f32(2.5f).i32(0).u32(0x4);  // track time, first bone, flags
        Compact(w, 1).i32(0);         // bone numbers
        Compact(w, 0);                // no bone tracks
        AnalogTrack(w, 0x10, false);  // root track: 4 + 1 + 1 + 1 bytes
    }
    Compact(w, 1);
    AnimSeq(w, n);
}

// One polygon with two vertices and the given pan values.
inline void PolysData(Bytes& w, const Names& n, uint16_t panU, uint16_t panV, uint32_t count = 1) {
    NoProperties(w, n);
    w.u32(0).u32(count);
    if (count != 1) return;
    Compact(w, 2);
    Vec(w, 0, 0, 0);  // base
    Vec(w, 0, 0, 1);  // normal
    Vec(w, 1, 0, 0);  // texture U
    Vec(w, 0, 1, 0);  // texture V
    Vec(w, 1, 2, 3);
    Vec(w, 4, 5, 6);
    w.u32(0x40);
    for (int32_t r : {1, -1, 0, 2, 0}) Compact(w, r);
    w.u16(panU).u16(panV);
}

// A model with one record in every list; the zone's float only before 63.
inline void ModelData(Bytes& w, int version, const Names& n) {
    NoProperties(w, n);
    PrimitivePart(w, version);
    if (version >= 62) {
        Compact(w, 1);
        Vec(w, 1, 1, 1);  // vectors
        Compact(w, 1);
        Vec(w, 2, 2, 2);  // second vectors
        Compact(w, 1);    // node
        w.f32(0).f32(0).f32(1).f32(5).u64(0xFFFF).u8(1);
        for (int i = 0; i < 7; ++i) Compact(w, i);
        w.u8(0).u8(1).u8(2).i32(-1).i32(-1);
        Compact(w, 1);    // surface
        Compact(w, -1);
        w.u32(0x100);
        for (int i = 0; i < 6; ++i) Compact(w, i);
        w.u16(0x8000).u16(0x10);
        Compact(w, 0);
        Compact(w, 1);    // vertex
        Compact(w, 0);
        Compact(w, 0);
        w.i32(123);       // kept value
        w.u32(1);         // zone count
        Compact(w, 3);
        w.u64(1).u64(2);
        if (version < 63) w.f32(9.5f);
    }
    Compact(w, 5);        // polys reference
    Compact(w, 1);        // light map
    w.i32(0);
    Vec(w, 0, 0, 0);
    Compact(w, 1);
    Compact(w, 2);
    w.f32(1).f32(1).i32(0);
    Compact(w, 3).raw({1, 2, 3});  // bytes
    Compact(w, 1);
    Box(w, 60);                    // boxes
    Compact(w, 1).i32(7);          // 32-bit integers
    Compact(w, 1);                 // leaf
    Compact(w, 0);
    Compact(w, 1);
    Compact(w, 2);
    w.u64(0);
    Compact(w, 2);                 // references
    Compact(w, 1);
    Compact(w, -1);
    w.u32(1).u32(0);               // two flags
}

inline void LevelBaseData(Bytes& w, const Names& n) {
    NoProperties(w, n);
    w.u32(0).u32(2);               // unused, actor count
    Compact(w, 0);
    Compact(w, 3);
    for (std::string_view text : {"unreal", "", "DM-Test"}) {
        Compact(w, static_cast<int32_t>(text.size() + 1));
        w.cstr(text);
    }
    Compact(w, 1);                 // options
    Compact(w, 5);
    w.cstr("Game");
    Compact(w, 1);
    w.u8(0);                       // portal, empty
    w.i32(7777).u32(1);            // port, valid
}

inline void LevelData(Bytes& w, int version, const Names& n) {
    LevelBaseData(w, n);
    Compact(w, 4);                 // model reference
    Compact(w, 1);                 // one 28-byte record
    w.i32(100);
    Compact(w, 1);
    Compact(w, 2);
    w.i32(20).i32(40).i32(1).u8(0);
    w.f32(3.5f);                   // unused float
    Compact(w, 6);                 // reference
    for (int i = 0; i < 16; ++i) Compact(w, i == 15 ? -1 : 0);
    if (version >= 63) {
        Compact(w, 1);
        Compact(w, 2);
        w.cstr("a");
        Compact(w, 2);
        w.cstr("b");
    }
}

// A package of the given version with one export of class className, whose
// data body() writes; the package is read and its object can be decoded.
class SingleObject {
public:
    using Body = std::function<void(Bytes& w, const Names& n, int64_t dataOffset)>;

    SingleObject(uint16_t version, std::string_view className, Body body, uint32_t objectFlags = 0) {
        PackageBuilder p(version);
        const Names names = AddNames(p);
        const int32_t cls = p.ImportClass("Engine", className);
        p.Export(
            cls, "Thing",
            [names, body](int64_t at) {
                Bytes w;
                body(w, names, at);
                return w.bytes();
            },
            ExportOptions{0, 0, objectFlags});
        path_ = dir_ / "Thing.unr";
        WriteFile(path_, p.Build());
        package_ = std::make_unique<qrx::unreal::TUTPackage>(path_);
    }
    ~SingleObject() {
        if (read_) package_->GetExport(0)->GetObject().ReleaseObject();
    }

    const std::string& path() const { return path_; }
    qrx::unreal::TUTObject& Object() { return package_->GetExport(0)->GetObject(); }

    // Decodes the object (released when this fixture ends) and returns it as T.
    template <typename T>
    T& Read() {
        qrx::unreal::TUTObject& object = Object();
        read_ = true;
        object.ReadObject(true);
        return dynamic_cast<T&>(object);
    }

private:
    TempDir dir_;
    std::string path_;
    std::unique_ptr<qrx::unreal::TUTPackage> package_;
    bool read_ = false;
};

}  // namespace qrx::test::unreal::geom
