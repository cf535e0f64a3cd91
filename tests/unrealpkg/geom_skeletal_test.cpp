// Skeletal meshes and animations: the skeletal part after a whole LOD mesh,
// motion chunks and their tracks, and counts that cannot fit.
#include <gtest/gtest.h>

#include "unreal_geom_fixtures.h"
#include "ut_errors.h"
#include "ut_geom_skeletal.h"

namespace {

using namespace qrx::test::unreal;
using geom::MeshOptions;
using geom::Names;
using geom::SingleObject;

// The skeletal part has no layout of its own for the mesh before it: all of the mesh and LOD
// fields must be consumed first, whatever the length of the fourth list.
TEST(SkeletalMesh, ReadsAllOfItsPartAfterTheLodMesh) {
    // An empty fourth list of the LOD part must not stop the skeletal part.
    for (int32_t fourthListCount : {0, 3}) {
        MeshOptions m;
        m.fourthListCount = fourthListCount;
        SingleObject one(66, "SkeletalMesh",
                         [m](Bytes& w, const Names& n, int64_t at) { geom::SkeletalMeshData(w, 66, n, m, at); });
        const auto& mesh = one.Read<qrx::unreal::TUTObjectClassSkeletalMesh>();
        SCOPED_TRACE(fourthListCount);

        // Belongs to the LOD part and confirms that it was read through before the bones and
        // points are checked.
        EXPECT_EQ(mesh.LastValue(), 4242);
        ASSERT_EQ(mesh.Points().size(), 1u);
        EXPECT_EQ(mesh.Points()[0].Z, 3.0f);
        ASSERT_EQ(mesh.Bones().size(), 1u);
        const qrx::unreal::TUT_Struct_Bone& bone = mesh.Bones()[0];
        // The bone holds a name index, resolved through the package of the object.
        EXPECT_EQ(one.Object().Package().GetName(bone.Name), "Hip");
        EXPECT_EQ(bone.Flags, 0x1u);
        EXPECT_EQ(bone.Orientation.W, 1.0f);
        EXPECT_EQ(bone.Position.Y, 5.0f);
        EXPECT_EQ(bone.Extra[3], 4.0f);
        EXPECT_EQ(bone.ChildCount, 0);
        // The only bone has no parent, and this is kept as -1 instead of an index.
        EXPECT_EQ(bone.ParentBone, -1);
        EXPECT_EQ(mesh.JoinedPairs(), std::vector<uint32_t>{131073});  // 1 + 2 * 65536
        EXPECT_EQ(mesh.KeptValue(), 31);
        EXPECT_EQ(mesh.DefaultAnimation(), -2);
        EXPECT_EQ(mesh.WeaponBone(), 2);
        EXPECT_EQ(mesh.WeaponAdjust().Origin.Y, 0.5f);
        EXPECT_EQ(mesh.WeaponAdjust().ZAxis.X, 3.0f);
        // X and Z of this axis differ by a quarter, so reading one float too early or too late
        // changes the result.
        EXPECT_EQ(mesh.WeaponAdjust().ZAxis.Z, 3.25f);
    }
}

// The root track is stored apart from the list of bone tracks, so an empty list must not make the
// reader skip it.
TEST(Animation, MotionChunkWithoutBoneTracksStillHasItsRootTrack) {
    SingleObject one(69, "Animation", [](Bytes& w, const Names& n, int64_t) { geom::AnimationData(w, n); });
    const auto& animation = one.Read<qrx::unreal::TUTObjectClassAnimation>();

    ASSERT_EQ(animation.AnimBones().size(), 1u);
    EXPECT_EQ(one.Object().Package().GetName(animation.AnimBones()[0].Name), "Hip");
    EXPECT_EQ(animation.AnimBones()[0].Flags, 0x2u);
    EXPECT_EQ(animation.AnimBones()[0].ParentBone, -1);

    ASSERT_EQ(animation.MotionChunks().size(), 1u);
    const qrx::unreal::TUT_Struct_MotionChunk& chunk = animation.MotionChunks()[0];
    EXPECT_EQ(chunk.RootSpeed.X, 0.5f);
    EXPECT_EQ(chunk.TrackTime, 2.5f);
    EXPECT_EQ(chunk.Flags, 0x4u);
    // Bone numbers and bone tracks are counted separately: one number here goes with no tracks at
    // all.
    EXPECT_EQ(chunk.BoneNumbers, std::vector<int32_t>{0});
    EXPECT_TRUE(chunk.BoneTracks.empty());
    // Differs from the chunk's own flags of 0x4, so the two cannot be mistaken for each other.
    EXPECT_EQ(chunk.RootTrack.Flags, 0x10u);
    EXPECT_TRUE(chunk.RootTrack.OrientationKeys.empty());
    EXPECT_TRUE(chunk.RootTrack.KeyTimes.empty());

    // The sequences come after the motion chunks, so a root track left unread would spoil this
    // count.
    ASSERT_EQ(animation.AnimSequences().size(), 1u);
    EXPECT_EQ(animation.AnimSequences()[0].Rate, 15.0f);
}

TEST(Animation, CountThatCannotFitFailsTheRead) {
    // 1 << 20 claims 1048576 chunks that the data cannot hold. The negative count must fail as
    // well, not be treated as an empty list.
    for (int32_t chunks : {1 << 20, -3}) {
        SingleObject one(69, "Animation",
                         [chunks](Bytes& w, const Names& n, int64_t) { geom::AnimationData(w, n, chunks); });
        EXPECT_THROW(one.Read<qrx::unreal::TUTObjectClassAnimation>(), qrx::unreal::TUTStreamReadError) << chunks;
    }
}

}  // namespace
