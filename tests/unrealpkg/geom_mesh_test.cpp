// Vertex meshes and LOD meshes: the two packed vertex forms, the choice
// between them, the version rules of the mesh layout, and damaged meshes.
#include <gtest/gtest.h>

#include "unreal_geom_fixtures.h"
#include "ut_errors.h"
#include "ut_geom_mesh.h"
#include "ut_geom_vertex.h"

namespace {

using namespace qrx::test::unreal;
using geom::MeshOptions;
using geom::Names;
using geom::SingleObject;

// In the 4-byte form X and Y have 11 bits each in eighths and Z has 10 bits in quarters; the
// 8-byte form has 16 bits per coordinate in 1/256 steps. In both, a result above 128 has 256
// subtracted.
TEST(PackedVertex, DecodesBothForms) {
    struct Case {
        int size;
        uint64_t packed;
        qrx::unreal::TUTVector expected;
    };
    // Worked values: 1025 / 8 = 128.125, less 256 gives -127.875. 513 / 4 = 128.25 gives -127.75.
    // 32769 / 256 = 128.00390625 gives -127.99609375. With all 32 bits set, X is 2047 / 8 - 256 =
    // -0.125 and Z is 1023 / 4 - 256 = -0.25.
    const Case cases[] = {
        {4, 8, {1.0f, 0, 0}},
        {4, 1024, {128.0f, 0, 0}},              // 128 itself stays positive
        {4, 1025, {-127.875f, 0, 0}},           // 128.125 is above 128
        {4, 1025u << 11, {0, -127.875f, 0}},
        {4, 513u << 22, {0, 0, -127.75f}},      // Z has 10 bits in quarters
        {4, 0xFFFFFFFFu, {-0.125f, -0.125f, -0.25f}},
        {8, 256, {1.0f, 0, 0}},
        {8, 32768, {128.0f, 0, 0}},
        {8, 32769, {-127.99609375f, 0, 0}},
        {8, uint64_t{32769} << 16, {0, -127.99609375f, 0}},
        {8, uint64_t{32769} << 32, {0, 0, -127.99609375f}},
        {8, 0xFFFF000000000100ull, {1.0f, 0, 0}},  // the top 16 bits are not used
    };
    for (const Case& c : cases) {
        const qrx::unreal::TUTVector v = c.size == 4 ? qrx::unreal::DecodePackedVertex4(static_cast<uint32_t>(c.packed))
                                            : qrx::unreal::DecodePackedVertex8(c.packed);
        // Exact comparison is fine here, since all expected values are multiples of 1/256 or
        // coarser and fit a float without rounding.
        EXPECT_EQ(v.X, c.expected.X) << c.size << " bytes, " << c.packed;
        EXPECT_EQ(v.Y, c.expected.Y) << c.size << " bytes, " << c.packed;
        EXPECT_EQ(v.Z, c.expected.Z) << c.size << " bytes, " << c.packed;
    }
}

// Any class name other than "Mesh" selects the LOD layout. The version goes both into the package
// and to the writer, so header and data agree.
SingleObject MeshObject(int version, const MeshOptions& m, std::string_view className = "Mesh") {
    // The name is reduced to a bool in the capture, so the stored function does not keep a
    // string_view whose text may be gone when it runs.
    return SingleObject(static_cast<uint16_t>(version), className,
                        [version, m, lod = className != "Mesh"](Bytes& w, const Names& n, int64_t at) {
                            if (lod) geom::LodMeshData(w, version, n, m, at);
                            else geom::MeshData(w, version, n, m, at);
                        });
}

// From version 62 the spacing is the distance to the recorded end of the vertices divided by their
// count. A spacing of 8 selects the 8-byte form, and the other cases here use the 4-byte form.
TEST(MeshVertices, FormFollowsTheRecordedSpacing) {
    struct Case {
        const char* what;
        int version;
        int storedSize;
        // Added to the recorded end only to alter the spacing the reader works out; the stored
        // size of a vertex stays as given above.
        int64_t slack;
        std::vector<uint64_t> packed;
        std::vector<float> expectedX;
    };
    // With two vertices, one extra byte gives 17 / 2 = 8, still the 8-byte form. Ten extra bytes
    // on 4-byte vertices give 18 / 2 = 9, which must fall back to the 4-byte form rather than
    // count as "8 or more".
    const Case cases[] = {
        {"8 bytes apart", 62, 8, 0, {32768, 32769}, {128.0f, -127.99609375f}},
        {"8 bytes apart, one byte over (integer division)", 64, 8, 1, {256, 512}, {1.0f, 2.0f}},
        {"4 bytes apart", 62, 4, 0, {1025, 8}, {-127.875f, 1.0f}},
        {"9 bytes apart", 66, 4, 10, {1025, 8}, {-127.875f, 1.0f}},
        {"no recorded end before 62", 61, 4, 0, {1025, 16}, {-127.875f, 2.0f}},
    };
    for (const Case& c : cases) {
        MeshOptions m;
        m.packedVertices = c.packed;
        m.vertexSize = c.storedSize;
        m.vertexEndSlack = c.slack;
        SingleObject one = MeshObject(c.version, m);
        const auto& mesh = one.Read<qrx::unreal::TUTObjectClassMesh>();
        ASSERT_EQ(mesh.Vertices().size(), c.expectedX.size()) << c.what;
        for (std::size_t i = 0; i < c.expectedX.size(); ++i) EXPECT_EQ(mesh.Vertices()[i].X, c.expectedX[i]) << c.what;
        // The triangles follow the vertices, so choosing the wrong form would leave the reader at
        // the wrong place for their count.
        EXPECT_EQ(mesh.Triangles().size(), 1u) << c.what;
    }
}

TEST(MeshVersions, LayoutOfVersions61To66) {
    struct Case {
        int version;
        std::vector<float> textureLodValues;
    };
    // Texture LOD values are absent up to 64, a single float at 65, and a list at 66.
    const Case cases[] = {{61, {}}, {62, {}}, {64, {}}, {65, {0.25f}}, {66, {0.25f, 0.75f}}};
    for (const Case& c : cases) {
        SingleObject one = MeshObject(c.version, {});
        const auto& mesh = one.Read<qrx::unreal::TUTObjectClassMesh>();
        // Spheres store a radius from version 62 on. Before that only the centre is there, and the
        // radius is reported as -1 for the object's sphere, the mesh's sphere and the listed ones
        // alike.
        const float radius = c.version >= 62 ? 13.0f : -1.0f;
        SCOPED_TRACE(c.version);

        EXPECT_EQ(mesh.BoundingBox().Max.Z, 6.0f);
        EXPECT_EQ(mesh.BoundingSphere().Radius, radius);
        ASSERT_EQ(mesh.Vertices().size(), 1u);
        EXPECT_EQ(mesh.Vertices()[0].X, -127.875f);
        ASSERT_EQ(mesh.Triangles().size(), 1u);
        EXPECT_EQ(mesh.Triangles()[0].Vertices[2], 2);
        EXPECT_EQ(mesh.Triangles()[0].TexCoords[5], 15);
        EXPECT_EQ(mesh.Triangles()[0].Flags, 0x20u);
        EXPECT_EQ(mesh.Triangles()[0].TextureNumber, 2);
        ASSERT_EQ(mesh.AnimSequences().size(), 1u);
        const qrx::unreal::TUT_Struct_AnimSeq& seq = mesh.AnimSequences()[0];
        // Names are kept as indexes and have to be looked up in the package that the object came
        // from.
        EXPECT_EQ(one.Object().Package().GetName(seq.Name), "Walk");
        EXPECT_EQ(one.Object().Package().GetName(seq.Group), "Moves");
        EXPECT_EQ(seq.FirstFrame, 3);
        EXPECT_EQ(seq.FrameCount, 8);
        ASSERT_EQ(seq.Notifications.size(), 1u);
        EXPECT_EQ(seq.Notifications[0].Time, 0.5f);
        EXPECT_EQ(one.Object().Package().GetName(seq.Notifications[0].FunctionName), "Footstep");
        EXPECT_EQ(seq.Rate, 15.0f);
        ASSERT_EQ(mesh.Connections().size(), 1u);
        EXPECT_EQ(mesh.Connections()[0].Values[1], 7);
        // The boxes and spheres carry different numbers, with radii of 13, 33 and 53, so reading
        // one in place of another cannot pass.
        EXPECT_EQ(mesh.MeshBoundingBox().Min.X, 20.0f);
        EXPECT_EQ(mesh.MeshBoundingSphere().Radius, c.version >= 62 ? 33.0f : -1.0f);
        EXPECT_EQ(mesh.LinkIndexes(), std::vector<int32_t>{9});
        // References are returned as raw signed numbers, so a negative one has to come through
        // unchanged.
        EXPECT_EQ(mesh.Textures(), std::vector<int32_t>{-1});
        ASSERT_EQ(mesh.BoundingBoxes().size(), 1u);
        EXPECT_EQ(mesh.BoundingBoxes()[0].Min.X, 40.0f);
        ASSERT_EQ(mesh.BoundingSpheres().size(), 1u);
        EXPECT_EQ(mesh.BoundingSpheres()[0].Center.X, 50.0f);
        EXPECT_EQ(mesh.BoundingSpheres()[0].Radius, c.version >= 62 ? 53.0f : -1.0f);
        EXPECT_EQ(mesh.FrameVertexCount(), 1);
        EXPECT_EQ(mesh.FrameCount(), 1);
        EXPECT_EQ(mesh.Scale().Y, 2.0f);
        EXPECT_EQ(mesh.Origin().Z, -3.0f);
        EXPECT_EQ(mesh.Rotation().Pitch, 16384);
        // The negative yaw makes sure that rotation parts are read as signed.
        EXPECT_EQ(mesh.Rotation().Yaw, -16384);
        EXPECT_EQ(mesh.TextureLodValues(), c.textureLodValues);
    }
}

// The LOD part has no start of its own to jump to in this check: its values come out right only if
// the mesh before it was consumed to the exact byte, in an old layout and in a new one.
TEST(LodMesh, ReadsItsPartAfterTheMesh) {
    for (int version : {61, 66}) {
        SingleObject one = MeshObject(version, {}, "LodMesh");
        const auto& lod = one.Read<qrx::unreal::TUTObjectClassLodMesh>();
        SCOPED_TRACE(version);
        // Only 61 and 66 are run, so this condition says nothing about 65, which has one value.
        EXPECT_EQ(lod.TextureLodValues().size(), version >= 66 ? 2u : 0u);
        ASSERT_EQ(lod.Faces().size(), 1u);
        EXPECT_EQ(lod.Faces()[0].Wedges[1], 1);
        EXPECT_EQ(lod.Faces()[0].MaterialNumber, 1);
        ASSERT_EQ(lod.Wedges().size(), 1u);
        EXPECT_EQ(lod.Wedges()[0].VertexNumber, 5);
        EXPECT_EQ(lod.Wedges()[0].U, 64);
        EXPECT_EQ(lod.Wedges()[0].V, 128);
        ASSERT_EQ(lod.Materials().size(), 1u);
        EXPECT_EQ(lod.Materials()[0].Flags, 0x8u);
        EXPECT_EQ(lod.Materials()[0].TextureNumber, -2);
        ASSERT_EQ(lod.SpecialFaces().size(), 1u);
        EXPECT_EQ(lod.SpecialFaces()[0].Wedges[2], 5);
        EXPECT_EQ(lod.ModelVertexCount(), 12);
        EXPECT_EQ(lod.SpecialVertexCount(), 3);
        EXPECT_EQ(lod.LodParameters().Hysteresis, 0.5f);
        EXPECT_EQ(lod.LodParameters().Strength, 1.5f);
        EXPECT_EQ(lod.LodParameters().MinVertices, 10.0f);
        EXPECT_EQ(lod.LodParameters().Morph, 0.25f);
        EXPECT_EQ(lod.LodParameters().ZDisplacement, 0.125f);
        // Checked last because a wrong width in an earlier LOD field would shift this number.
        EXPECT_EQ(lod.LastValue(), 4242);
    }
}

TEST(MeshDamage, CountsAndShortDataFailTheRead) {
    // Far more triangles than the object's bytes could hold, and a negative count.
    for (int32_t badCount : {1 << 26, INT32_MAX, -1}) {
        MeshOptions m;
        m.triangleCount = badCount;
        SingleObject one = MeshObject(66, m);
        // The exact error type matters: a reader that reserved memory for INT32_MAX triangles
        // before checking the count could end in an allocation failure instead.
        EXPECT_THROW(one.Read<qrx::unreal::TUTObjectClassMesh>(), qrx::unreal::TUTStreamReadError) << badCount;
        // A failed read must not leave the object marked as decoded, or callers could use
        // half-filled lists.
        EXPECT_FALSE(one.Object().IsInterpreted());
    }
    // Here all counts are valid and just the final byte is missing, so the read has to fail at the
    // very end of the LOD part.
    SingleObject cut(66, "LodMesh", [](Bytes& w, const Names& n, int64_t at) {
        geom::LodMeshData(w, 66, n, {}, at);
        std::vector<uint8_t> bytes = w.bytes();
        bytes.pop_back();
        // The body returns its result through w, so the shortened bytes replace what was written
        // there.
        w = Bytes().raw(bytes);
    });
    EXPECT_THROW(cut.Read<qrx::unreal::TUTObjectClassLodMesh>(), qrx::unreal::TUTStreamReadError);
}

}  // namespace
