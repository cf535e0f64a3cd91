/*
 * Reads counts and small shared records from the object's current position, in stored order, so
 * each call leaves the position at the next field.
 */
#include "ut_geom_records.h"

#include "ut_objects.h"

namespace qrx::unreal {

int32_t ReadCheckedCount(TUTObject& object, int64_t minSize) {
    const int32_t count = object.ReadCompactIndex();
    // The check comes before the count is returned because the list readers cast it to an unsigned
    // size and reserve memory with it.
    object.CheckCount(count, minSize);
    return count;
}

int32_t ReadCheckedInt32Count(TUTObject& object, int64_t minSize) {
    const int32_t count = object.ReadInt32();
    object.CheckCount(count, minSize);
    return count;
}

TUTQuaternion ReadQuaternion(TUTObject& object) {
    TUTQuaternion q;
    // Separate statements keep the four reads in stored order; as arguments of one call their
    // order would be unspecified.
    q.X = object.ReadFloat();
    q.Y = object.ReadFloat();
    q.Z = object.ReadFloat();
    q.W = object.ReadFloat();
    return q;
}

TUT_Struct_AnimSeq ReadAnimSeq(TUTObject& object) {
    TUT_Struct_AnimSeq seq;
    seq.Name = object.ReadCompactIndex();
    seq.Group = object.ReadCompactIndex();
    seq.FirstFrame = object.ReadInt32();
    seq.FrameCount = object.ReadInt32();
    // The list sits between the frame count and the rate, so the rate's position depends on how
    // many notifications were read.
    seq.Notifications = ReadCountedList(object, kNotificationMinSize, [&object] {
        TUT_Struct_AnimNotify notify;
        notify.Time = object.ReadFloat();
        notify.FunctionName = object.ReadCompactIndex();
        return notify;
    });
    seq.Rate = object.ReadFloat();
    return seq;
}

std::vector<TUT_Struct_AnimSeq> ReadAnimSeqList(TUTObject& object) {
    return ReadCountedList(object, kAnimSeqMinSize, [&object] { return ReadAnimSeq(object); });
}

int64_t SphereSize(const TUTObject& object) {
    return object.Package().Version() >= kVersionSphereRadius ? kSphereSizeWithRadius : kSphereSizeWithoutRadius;
}

}  // namespace qrx::unreal
