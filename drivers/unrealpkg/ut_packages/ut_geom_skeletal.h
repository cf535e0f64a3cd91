// Skeletal geometry: the skeletal mesh (a level-of-detail mesh plus points,
// bones and weights) and the animation (bone tracks and sequences). Both are
// decoded only to check them before their bytes are extracted.
#pragma once

#include <cstdint>
#include <vector>

#include "ut_geom_mesh.h"
#include "ut_geom_records.h"
#include "ut_objects.h"

namespace qrx::unreal {

class TUTObjectClassSkeletalMesh : public TUTObjectClassLodMesh {
public:
    using TUTObjectClassLodMesh::TUTObjectClassLodMesh;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    const std::vector<TUTVector>& Points() const { CheckRead(); return points_; }
    const std::vector<TUT_Struct_Bone>& Bones() const { CheckRead(); return bones_; }
    // Each value joins two stored 16-bit numbers, the first as the low half.
    const std::vector<uint32_t>& JoinedPairs() const { CheckRead(); return joinedPairs_; }
    int32_t KeptValue() const { CheckRead(); return keptValue_; }
    int32_t DefaultAnimation() const { CheckRead(); return defaultAnimation_; }  // raw object reference
    int32_t WeaponBone() const { CheckRead(); return weaponBone_; }
    const TUTCoords& WeaponAdjust() const { CheckRead(); return weaponAdjust_; }

private:
    void Reset();

    std::vector<TUTVector> points_;
    std::vector<TUT_Struct_Bone> bones_;
    std::vector<uint32_t> joinedPairs_;
    int32_t keptValue_ = 0;
    int32_t defaultAnimation_ = 0;
    int32_t weaponBone_ = 0;
    TUTCoords weaponAdjust_;
};

class TUTObjectClassAnimation : public TUTObject {
public:
    using TUTObject::TUTObject;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    const std::vector<TUT_Struct_AnimBone>& AnimBones() const { CheckRead(); return animBones_; }
    const std::vector<TUT_Struct_MotionChunk>& MotionChunks() const { CheckRead(); return motionChunks_; }
    const std::vector<TUT_Struct_AnimSeq>& AnimSequences() const { CheckRead(); return animSequences_; }

private:
    void Reset();

    std::vector<TUT_Struct_AnimBone> animBones_;
    std::vector<TUT_Struct_MotionChunk> motionChunks_;
    std::vector<TUT_Struct_AnimSeq> animSequences_;
};

}  // namespace qrx::unreal
