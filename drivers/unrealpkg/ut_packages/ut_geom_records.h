// Records of the geometry classes (meshes, skeletal meshes, animations,
// polygons, levels) and the readers of those that more than one class reads.
// Every reader consumes the record exactly as stored; counted parts are
// checked against the bytes left before anything is allocated for them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ut_structs.h"

namespace qrx::unreal {

class TUTObject;

// Fewest bytes a stored record can take, so that a count can be checked
// against the data before it is used (a compact index takes at least 1).
constexpr int64_t kCompactMinSize = 1;
constexpr int64_t kInt32Size = 4;
constexpr int64_t kWordSize = 2;
constexpr int64_t kVectorSize = 12;
constexpr int64_t kQuaternionSize = 16;
constexpr int64_t kBoxSize = 25;
constexpr int64_t kSphereSizeWithRadius = 16;
constexpr int64_t kSphereSizeWithoutRadius = 12;
constexpr int64_t kTriangleSize = 20;
constexpr int64_t kConnectionSize = 8;
constexpr int64_t kWedgeSize = 4;
constexpr int64_t kFaceSize = 8;
constexpr int64_t kMaterialSize = 8;
constexpr int64_t kNotificationMinSize = 4 + kCompactMinSize;
constexpr int64_t kAnimSeqMinSize = 2 * kCompactMinSize + 8 + kCompactMinSize + 4;
constexpr int64_t kIndexedTextMinSize = kCompactMinSize;

struct TUTQuaternion {
    float X = 0;
    float Y = 0;
    float Z = 0;
    float W = 0;
};

struct TUT_Struct_Triangle {
    std::array<uint16_t, 3> Vertices{};
    std::array<uint8_t, 6> TexCoords{};  // U and V of the first, second and third vertex
    uint32_t Flags = 0;
    int32_t TextureNumber = 0;
};

struct TUT_Struct_AnimNotify {
    float Time = 0;
    int32_t FunctionName = 0;  // name index
};

struct TUT_Struct_AnimSeq {
    int32_t Name = 0;   // name index
    int32_t Group = 0;  // name index
    int32_t FirstFrame = 0;
    int32_t FrameCount = 0;
    std::vector<TUT_Struct_AnimNotify> Notifications;
    float Rate = 0;
};

struct TUT_Struct_Connection {
    std::array<int32_t, 2> Values{};
};

struct TUT_Struct_Wedge {
    uint16_t VertexNumber = 0;
    uint8_t U = 0;
    uint8_t V = 0;
};

// For a special face the three numbers are vertex numbers, not wedge numbers.
struct TUT_Struct_Face {
    std::array<uint16_t, 3> Wedges{};
    uint16_t MaterialNumber = 0;
};

struct TUT_Struct_Material {
    uint32_t Flags = 0;
    int32_t TextureNumber = 0;
};

struct TUTLodParameters {
    float Unused = 0;
    float Hysteresis = 0;
    float Strength = 0;
    float MinVertices = 0;  // stored as a 32-bit integer
    float Morph = 0;
    float ZDisplacement = 0;
};

struct TUT_Struct_Bone {
    int32_t Name = 0;  // name index
    uint32_t Flags = 0;
    TUTQuaternion Orientation;
    TUTVector Position;
    std::array<float, 4> Extra{};
    int32_t ChildCount = 0;
    int32_t ParentBone = 0;
};

struct TUT_Struct_AnimBone {
    int32_t Name = 0;  // name index
    uint32_t Flags = 0;
    int32_t ParentBone = 0;
};

struct TUT_Struct_AnalogTrack {
    uint32_t Flags = 0;
    std::vector<TUTQuaternion> OrientationKeys;
    std::vector<TUTVector> PositionKeys;
    std::vector<float> KeyTimes;
};

struct TUT_Struct_MotionChunk {
    TUTVector RootSpeed;
    float TrackTime = 0;
    int32_t FirstBone = 0;
    uint32_t Flags = 0;
    std::vector<int32_t> BoneNumbers;
    std::vector<TUT_Struct_AnalogTrack> BoneTracks;
    TUT_Struct_AnalogTrack RootTrack;
};

struct TUT_Struct_Polygon {
    TUTVector Base;
    TUTVector Normal;
    TUTVector TextureU;
    TUTVector TextureV;
    std::vector<TUTVector> Vertices;
    uint32_t Flags = 0;
    std::array<int32_t, 5> References{};  // raw object references
    int32_t PanU = 0;
    int32_t PanV = 0;
};

struct TUT_Struct_URL {
    std::string Protocol;
    std::string Host;
    int32_t Port = 0;
    std::string Map;
    std::vector<std::string> Options;
    std::string Portal;
    bool Valid = false;
};

// Readers of the shared records, on the object's memory copy.
TUT_Struct_AnimSeq ReadAnimSeq(TUTObject& object);
std::vector<TUT_Struct_AnimSeq> ReadAnimSeqList(TUTObject& object);
TUTQuaternion ReadQuaternion(TUTObject& object);

// Reads a compact count and checks that many records of at least minSize
// bytes fit in the data left.
int32_t ReadCheckedCount(TUTObject& object, int64_t minSize);
// The same for a count stored as a 32-bit integer.
int32_t ReadCheckedInt32Count(TUTObject& object, int64_t minSize);

// A compact count, then that many records read by read(); kept.
template <typename Read>
auto ReadCountedList(TUTObject& object, int64_t minSize, Read read) {
    const int32_t count = ReadCheckedCount(object, minSize);
    std::vector<decltype(read())> list;
    list.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) list.push_back(read());
    return list;
}

// A compact count, then that many records consumed by read() and dropped.
template <typename Read>
void SkipCountedList(TUTObject& object, int64_t minSize, Read read) {
    const int32_t count = ReadCheckedCount(object, minSize);
    for (int32_t i = 0; i < count; ++i) read();
}

// Bytes a stored sphere takes in this package.
int64_t SphereSize(const TUTObject& object);

}  // namespace qrx::unreal
