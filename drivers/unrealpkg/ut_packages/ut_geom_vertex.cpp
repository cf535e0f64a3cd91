/*
 * Unpacks fixed-point vertex positions and picks the stored vertex size, which tells a caller
 * which of the two decoders fits.
 */
#include "ut_geom_vertex.h"

namespace qrx::unreal {

namespace {

// Above this the unsigned fixed-point value stands for a negative coordinate.
constexpr float kSignedLimit = 128.0f;
constexpr float kSignedRange = 256.0f;

float MakeSigned(float value) {
    // For example, the 11-bit field 0x7FF gives 255.875, which becomes -0.125.
    return value > kSignedLimit ? value - kSignedRange : value;
}

}  // namespace

TUTVector DecodePackedVertex4(uint32_t packed) {
    TUTVector v;
    v.X = MakeSigned(static_cast<float>(packed & 0x7FF) / 8.0f);
    v.Y = MakeSigned(static_cast<float>((packed >> 11) & 0x7FF) / 8.0f);
    // Z has one bit less than X and Y, so dividing by 4 instead of 8 keeps the same range in
    // coarser steps.
    v.Z = MakeSigned(static_cast<float>((packed >> 22) & 0x3FF) / 4.0f);
    return v;
}

TUTVector DecodePackedVertex8(uint64_t packed) {
    TUTVector v;
    v.X = MakeSigned(static_cast<float>(packed & 0xFFFF) / 256.0f);
    v.Y = MakeSigned(static_cast<float>((packed >> 16) & 0xFFFF) / 256.0f);
    v.Z = MakeSigned(static_cast<float>((packed >> 32) & 0xFFFF) / 256.0f);
    return v;
}

int64_t PackedVertexSize(int32_t count, int64_t vertexEnd, int64_t listStart) {
    // Testing the count first prevents a division by zero. Ten vertices spanning 80 bytes give 8.
    if (count != 0 && vertexEnd > 0 && (vertexEnd - listStart) / count == kPackedVertexSize8) {
        return kPackedVertexSize8;
    }
    return kPackedVertexSize4;
}

}  // namespace qrx::unreal
